// The slot every replaceable service keeps, and the scoped replacement the tests use on it.

#include <gtest/gtest.h>

#include <QString>
#include <memory>

#include "support/ScopedSeam.h"
#include "base/Seam.h"

namespace {

struct Service {
    explicit Service(int made) : made(made) {}
    virtual ~Service() = default;
    const int made;
};

// Counts the objects alive, to see the scope delete what it owns.
struct Counted {
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};

}  // namespace

TEST(Seam, DefaultIsMadeOnFirstUseAndKeptUntilSomethingIsInstalled) {
    int makes = 0;
    using Slot = Seam<std::shared_ptr<Service>>;
    Slot slot(Slot::MadeOnFirstUse{}, [&] { return std::make_shared<Service>(++makes); });
    EXPECT_EQ(makes, 0);
    const auto first = slot.get();
    EXPECT_EQ(slot.get(), first);
    EXPECT_EQ(makes, 1);
    // A fresh default for a scope that wants it made now is not kept.
    EXPECT_EQ(slot.makeDefault()->made, 2);
    EXPECT_EQ(slot.get(), first);

    const auto installed = std::make_shared<Service>(0);
    slot.install(installed);
    EXPECT_EQ(slot.get(), installed);

    Seam<QString> none;
    EXPECT_TRUE(none.get().isNull());
}

TEST(Seam, ScopesPutBackWhatWasInForceInReverseOrder) {
    using Slot = Seam<std::shared_ptr<Service>>;
    Slot slot(Slot::MadeOnFirstUse{}, [] { return std::make_shared<Service>(1); });
    const auto installed = std::make_shared<Service>(2);
    slot.install(installed);
    QString path = QStringLiteral("/app");
    {
        ScopedSeam outer(slot, std::make_shared<Service>(3));
        ScopedSeam changed(path, QStringLiteral("/test"));
        {
            ScopedSeam inner(slot);  // the default
            ScopedSeam emptied(path);
            EXPECT_EQ(slot.get()->made, 1);
            EXPECT_TRUE(path.isEmpty());
        }
        EXPECT_EQ(slot.get()->made, 3);
        EXPECT_EQ(path, QStringLiteral("/test"));
    }
    EXPECT_EQ(slot.get(), installed);
    EXPECT_EQ(path, QStringLiteral("/app"));
}

TEST(Seam, AnOwnedReplacementIsDeletedAfterThePointerIsBack) {
    Counted before;
    Counted* global = &before;  // stands for AppConfig::instance and its kind
    [&] {
        ScopedSeam owned(global, std::make_unique<Counted>());
        EXPECT_EQ(Counted::alive, 2);
        ASSERT_NE(global, &before);
        return;  // an early end of the test body restores as well
    }();
    EXPECT_EQ(global, &before);
    EXPECT_EQ(Counted::alive, 1);
}
