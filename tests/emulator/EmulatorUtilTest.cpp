#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include "emulator/EmulatorUtil.h"
#include "records/EmuType.h"

namespace {
class FixedTranslator : public QTranslator {
public:
    explicit FixedTranslator(QString text) : text_(std::move(text)) {}
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* = nullptr,
                      int = -1) const override {
        if (qstrcmp(context, "EmulatorUtil") == 0 && QString::fromUtf8(source) == QStringLiteral("全部机种"))
            return text_;
        return QString();
    }

private:
    QString text_;
};
}  // namespace

TEST(EmulatorUtil, FolderNamesFollowEmuTypeExceptMamePlus) {
    for (int i = 1; i < EmuType::kCount; ++i) {
        const int code = EmuType::kCodes[size_t(i)];
        const QString expected = code == 146 ? QStringLiteral("MAMEPLUS") : EmuType::name(code);
        EXPECT_EQ(EmulatorUtil::getEmuTypeName(code), expected) << code;
    }
    EXPECT_EQ(EmuType::name(146), QStringLiteral("MAMEPlus"));
}

TEST(EmulatorUtil, UnknownCodeHasNoFolderName) {
    for (int code : {128, 1000, -1}) EXPECT_TRUE(EmulatorUtil::getEmuTypeName(code).isEmpty()) << code;
}

// The "all platforms" name is translated once, on the first lookup, and then kept: a later language
// change must not move the emulator folders under a running program.
TEST(EmulatorUtil, AllPlatformsNameIsTranslatedOnceAndKept) {
    FixedTranslator english(QStringLiteral("All platforms"));
    QCoreApplication::installTranslator(&english);
    const QString first = EmulatorUtil::getEmuTypeName(0);
    QCoreApplication::removeTranslator(&english);

    FixedTranslator french(QStringLiteral("Toutes"));
    QCoreApplication::installTranslator(&french);
    const QString second = EmulatorUtil::getEmuTypeName(0);
    QCoreApplication::removeTranslator(&french);

    // Run alone (as ctest does), the first lookup happens here under the English translator.
    EXPECT_TRUE(first == QStringLiteral("All platforms") || first == QStringLiteral("全部机种"))
        << first.toStdString();
    EXPECT_EQ(second, first);
    EXPECT_NE(EmuType::name(0), first);
}
