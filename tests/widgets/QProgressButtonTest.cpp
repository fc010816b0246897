#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "support/ScopedPalette.h"
#include "support/Wait.h"
#include "widgets/QProgressButton.h"

namespace {

QImage shotAt(QProgressButton& button, float progress) {
    button.setProgress(progress);
    EXPECT_TRUE(testenv::waitFor([&] { return button.progress() == progress; }));
    return button.grab().toImage();
}

}  // namespace

TEST(QProgressButton, EmitsOnlyWhenTheRequestedValueChanges) {
    QProgressButton button;
    QSignalSpy spy(&button, &QProgressButton::progressChange);
    button.setProgress(0);  // differs from the initial request of -1
    button.setProgress(0);
    button.setProgress(12.5f);
    button.setProgress(12.5f);
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy.at(1).at(0).toFloat(), 12.5f);
    EXPECT_EQ(button.progress(), 0.0f);  // shown only once the queued call ran on the GUI thread
    EXPECT_TRUE(testenv::waitFor([&] { return button.progress() == 12.5f; }));
}

TEST(QProgressButton, ValuesFromManyThreadsEmitOncePerChangeAndArriveOnTheGuiThread) {
    QProgressButton button;
    std::atomic<int> emitted{0};
    QObject::connect(
        &button, &QProgressButton::progressChange, &button, [&](float) { ++emitted; }, Qt::DirectConnection);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 200; ++i) button.setProgress(42.0f);
        });
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(emitted.load(), 1);
    EXPECT_TRUE(testenv::waitFor([&] { return button.progress() == 42.0f; }));
}

TEST(QProgressButton, FillsTheDoneShareAndIsPlainAtTheEnds) {
    // The theme's two colours, as the button is made.
    const QColor track(QStringLiteral("#4A4A5C"));
    const QColor fill(QStringLiteral("#956BFF"));
    const testenv::ScopedPalette palette(
        {{QStringLiteral("progress-track"), track.name()}, {QStringLiteral("progress-fill"), fill.name()}});
    QProgressButton button;
    button.resize(200, 40);

    const QImage half = shotAt(button, 50);
    EXPECT_EQ(half.pixelColor(10, 20), fill);
    EXPECT_EQ(half.pixelColor(95, 20), fill);
    EXPECT_EQ(half.pixelColor(105, 20), track);
    EXPECT_EQ(half.pixelColor(190, 20), track);
    EXPECT_EQ(shotAt(button, 25).pixelColor(45, 20), fill);
    EXPECT_EQ(shotAt(button, 25).pixelColor(55, 20), track);
    for (const float plain : {0.0f, 100.0f}) {
        const QImage shot = shotAt(button, plain);
        for (const QColor& c : {track, fill}) {
            EXPECT_NE(shot.pixelColor(10, 20), c) << plain;
            EXPECT_NE(shot.pixelColor(190, 20), c) << plain;
        }
    }
}
