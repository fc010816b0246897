// The stored form of the download history: a task's parts in the row's text, read back as written,
// and what a row of an older version (no parts) stands for.

#include <gtest/gtest.h>

#include <vector>

#include "download/DownloadHistory.h"

namespace {

bool same(const std::vector<DownloadPart>& a, const std::vector<DownloadPart>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].type != b[i].type || a[i].sourceId != b[i].sourceId || a[i].totalSize != b[i].totalSize ||
            a[i].finished != b[i].finished)
            return false;
    return true;
}

}  // namespace

TEST(DownloadHistory, PartsReadBackAsWrittenAndBadEntriesAreSkipped) {
    const std::vector<DownloadPart> parts = {
        {ITEM_GAME, 1000001, 17910, false}, {ITEM_EMULATOR, 7, 245000, true}, {ITEM_MODULE, 3, 0, false}};
    const QString text = DownloadHistory::encodeParts(parts);
    EXPECT_EQ(text, QStringLiteral("1:1000001:17910:0;2:7:245000:1;4:3:0:0"));
    EXPECT_TRUE(same(DownloadHistory::decodeParts(text), parts));
    EXPECT_TRUE(DownloadHistory::encodeParts({}).isEmpty());

    const struct {
        const char* text;
        std::vector<DownloadPart> parts;
    } cases[] = {
        {"", {}},
        {"1:5:10:1", {{1, 5, 10, true}}},
        // Pieces of any other shape, numbers that are none, a negative size or a flag beside 0 and 1.
        {"1:5:10;2:x:3:0;2:7:-1:0;2:7:3:2;;4:3:8:0", {{4, 3, 8, false}}},
        {"1:5:10:0:9;junk;4:3:8:1", {{4, 3, 8, true}}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(same(DownloadHistory::decodeParts(QString::fromLatin1(c.text)), c.parts)) << c.text;
}

TEST(DownloadHistory, ARowWithoutPartsStandsForItsRequestedItem) {
    db::DownloadTask row;
    row.id = 4;
    row.item_type = ITEM_GAME;
    row.tid = 1000001;
    row.total_size = 400;
    row.status = FINISHED;
    EXPECT_TRUE(same(DownloadHistory::partsOf(row), {{ITEM_GAME, 1000001, 400, true}}));
    row.parts = QStringLiteral("1:1000001:300:0;2:7:900:0");
    EXPECT_TRUE(same(DownloadHistory::partsOf(row),
                     {{ITEM_GAME, 1000001, 300, false}, {ITEM_EMULATOR, 7, 900, false}}));
    row.parts.clear();
    row.item_type = 0;
    EXPECT_TRUE(DownloadHistory::partsOf(row).empty());

    // A snapshot and its row: the bytes received and cached together, the parts kept.
    DownloadInfo info;
    info.id = 9;
    info.name = QStringLiteral("名字");
    info.downloadedSize = 30;
    info.cacheSize = 70;
    info.totalSize = 200;
    info.status = PAUSE;
    info.itemType = ITEM_GAME;
    info.sourceId = 1000001;
    info.parts = {{ITEM_GAME, 1000001, 200, false}};
    const db::DownloadTask stored = DownloadHistory::toRow(info);
    EXPECT_EQ(stored.downloaded_size, 100);
    EXPECT_EQ(stored.parts, QStringLiteral("1:1000001:200:0"));
    const DownloadInfo back = DownloadHistory::toInfo(stored);
    EXPECT_EQ(back.cacheSize, 100);
    EXPECT_EQ(back.downloadedSize, 0);
    EXPECT_EQ(back.title, QStringLiteral("名字"));
    EXPECT_TRUE(same(back.parts, info.parts));
}
