#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QThread>
#include <QThreadPool>
#include <vector>

#include "support/LogCapture.h"
#include "support/ScopedSeam.h"
#include "base/AppUtil2.h"
#include "base/Handler.h"

namespace {

void deliver() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

struct Shown {
    AppUtil2::Kind kind;
    QString text;
    QObject* parent;
    bool onGui;
};

// A handler and a recording presenter for one test; both are taken away again at the end.
struct Toasts {
    ~Toasts() { deliver(); }
    std::vector<Shown> shown;
    Handler handler;
    ScopedSeam handlerSeam{Handler::instance, &handler};
    ScopedSeam presenterSeam{
        AppUtil2::presenterSeam(), [this](AppUtil2::Kind kind, const QString& text, QObject* parent) {
            shown.push_back(
                {kind, text, parent, QThread::currentThread() == QCoreApplication::instance()->thread()});
        }};
};

}  // namespace

TEST(AppUtil2, LogsAtTheMatchingLevelAndShowsTheToast) {
    Toasts toasts;
    QObject parent;
    const struct {
        void (*fn)(const QString&, QObject*);
        AppUtil2::Kind kind;
        const char* level;
    } cases[] = {
        {&AppUtil2::info, AppUtil2::Kind::Info, "info"},
        {&AppUtil2::success, AppUtil2::Kind::Success, "info"},
        {&AppUtil2::warning, AppUtil2::Kind::Warning, "warning"},
        {&AppUtil2::error, AppUtil2::Kind::Error, "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        testenv::LogCapture log;
        toasts.shown.clear();
        c.fn(QStringLiteral("复制文件失败"), &parent);
        EXPECT_EQ(log.lines(c.level), std::vector<std::string>{"复制文件失败"});
        // On the GUI thread the toast is shown before the call returns.
        ASSERT_EQ(toasts.shown.size(), 1u);
        EXPECT_EQ(toasts.shown[0].kind, c.kind);
        EXPECT_EQ(toasts.shown[0].text, QStringLiteral("复制文件失败"));
        EXPECT_EQ(toasts.shown[0].parent, &parent);
    }
}

TEST(AppUtil2, FromAPoolThreadTheToastIsQueuedToTheGuiThread) {
    Toasts toasts;
    auto* closed = new QObject;
    QThreadPool pool;
    pool.start([&] {
        AppUtil2::warning(QStringLiteral("first"), nullptr);
        AppUtil2::error(QStringLiteral("second"), closed);
    });
    ASSERT_TRUE(pool.waitForDone(10000));
    EXPECT_TRUE(toasts.shown.empty());
    delete closed;  // the parent goes before the toast's turn comes
    deliver();
    ASSERT_EQ(toasts.shown.size(), 2u);
    EXPECT_EQ(toasts.shown[0].text, QStringLiteral("first"));
    EXPECT_EQ(toasts.shown[1].text, QStringLiteral("second"));
    EXPECT_EQ(toasts.shown[1].parent, nullptr) << "shown over the main window, never over a dead parent";
    EXPECT_TRUE(toasts.shown[0].onGui && toasts.shown[1].onGui);
}

TEST(AppUtil2, WithoutPresenterOrHandlerOnlyTheLogLineIsWritten) {
    {
        Handler handler;
        ScopedSeam handlerSeam(Handler::instance, &handler);
        ScopedSeam noPresenter(AppUtil2::presenterSeam());
        testenv::LogCapture log;
        AppUtil2::error(QStringLiteral("no presenter"));
        deliver();
        EXPECT_EQ(log.lines("error"), std::vector<std::string>{"no presenter"});
    }
    ScopedSeam noHandler(Handler::instance, nullptr);
    bool shown = false;
    ScopedSeam presenter(AppUtil2::presenterSeam(),
                         [&](AppUtil2::Kind, const QString&, QObject*) { shown = true; });
    testenv::LogCapture log;
    AppUtil2::warning(QStringLiteral("early"));
    deliver();
    EXPECT_FALSE(shown);
    EXPECT_EQ(log.lines("warning"), (std::vector<std::string>{"early", "not initialized."}));
}

TEST(AppUtil2, RoundedPixmapIsTwiceTheSizeWithTransparentCorners) {
    EXPECT_TRUE(AppUtil2::roundedPixmap(QPixmap(), QSize(70, 70), 8).isNull());

    QPixmap picture(50, 30);  // another aspect ratio than the target: stretched over all of it
    picture.fill(QColor(0, 0, 255));
    const QImage out = AppUtil2::roundedPixmap(picture, QSize(70, 70), 8).toImage();
    ASSERT_EQ(out.size(), QSize(140, 140));
    for (const QPoint corner : {QPoint(0, 0), QPoint(139, 0), QPoint(0, 139), QPoint(139, 139)})
        EXPECT_EQ(out.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
    // Inside the 16 px corner radius along the edges, and in the middle, the picture shows whole.
    for (const QPoint inside : {QPoint(70, 70), QPoint(70, 0), QPoint(0, 70), QPoint(139, 70),
                                QPoint(70, 139), QPoint(5, 5), QPoint(134, 134)})
        EXPECT_EQ(out.pixelColor(inside), QColor(0, 0, 255)) << inside.x() << "," << inside.y();
}

// The rounded picture has the picture scale's pixels: a plain screen's start-up sets 1 and keeps a
// quarter of the default's.
TEST(AppUtil2, RoundedPicturesFollowThePictureScale) {
    const qreal before = AppUtil2::pictureScale();
    EXPECT_EQ(before, 2.0);
    QImage picture(50, 30, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    const struct {
        qreal scale;
        QSize expected;
    } cases[] = {{1.0, QSize(70, 40)}, {1.5, QSize(105, 60)}, {2.0, QSize(140, 80)}};
    for (const auto& c : cases) {
        AppUtil2::setPictureScale(c.scale);
        const QImage out = AppUtil2::roundedImage(picture, QSize(70, 40), 8);
        EXPECT_EQ(out.size(), c.expected) << c.scale;
        EXPECT_EQ(out.pixelColor(0, 0).alpha(), 0) << c.scale;
        EXPECT_EQ(out.pixelColor(c.expected.width() / 2, c.expected.height() / 2), QColor(0, 0, 255))
            << c.scale;
    }
    AppUtil2::setPictureScale(before);
}
