#include <gtest/gtest.h>

#include "platform/ArchiveLibrary.h"

using platform::ArchiveLibrary;

TEST(ArchiveLibrary, TheSystemLibraryLoadsOnceWithEveryFunction) {
    const Result<const ArchiveLibrary*> loaded = ArchiveLibrary::get();
    ASSERT_TRUE(loaded.ok()) << loaded.status().text().toStdString();
    const ArchiveLibrary* archive = loaded.value();
    EXPECT_EQ(ArchiveLibrary::get().value(), archive) << "loaded once for the process";
#define ZQ_ARCHIVE_CHECK(fn) EXPECT_NE(archive->fn, nullptr) << "archive_" #fn;
    ZQ_ARCHIVE_FUNCTIONS(ZQ_ARCHIVE_CHECK)
#undef ZQ_ARCHIVE_CHECK
    EXPECT_NE(archive->errorNumber, nullptr) << "archive_errno";
    struct archive* reader = archive->read_new();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(archive->read_support_format_zip_seekable(reader), ARCHIVE_OK);
    EXPECT_EQ(archive->read_free(reader), ARCHIVE_OK);
}

TEST(ArchiveLibrary, AMissingOrWrongLibraryIsRefusedWithItsReason) {
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"libzq-no-such-library.so.13", "libzq-no-such-library.so.13 cannot be loaded"},
        {"libc.so.6", "libc.so.6 lacks archive_entry_atime, archive_entry_atime_is_set"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Result<std::unique_ptr<ArchiveLibrary>> loaded = ArchiveLibrary::load(QString::fromLatin1(c.file));
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.status().code(), Status::Code::MissingLibrary);
        const QString why = loaded.status().logWords();
        EXPECT_TRUE(why.startsWith(QLatin1String(c.reason))) << why.toStdString();
    }
}
