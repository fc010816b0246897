// A failure's text as an English user reads it: the cause is worded in the user's language, the
// arguments kept as they are. Here, not with the other Status tests, because the translations are
// built into the UI library.

#include <gtest/gtest.h>

#include "base/Status.h"
#include "base/WriteFailure.h"
#include "support/ScopedLanguage.h"

TEST(Status, TextReadsInTheUsersLanguage) {
    const testenv::ScopedLanguage english(2);
    ASSERT_TRUE(english.loaded());
    using Code = Status::Code;
    const struct {
        Status status;
        const char* text;
    } cases[] = {
        {Status::cause(Code::BadRecord, {QStringLiteral("77x")}),
         "The server sent a record that cannot be used (77x)"},
        {Status::cause(Code::MissingLibrary, {QStringLiteral("libarchive"), QStringLiteral("libarchive13")}),
         "The system lacks the libarchive library. Install the libarchive13 package and try again."},
        {Status::cause(Code::MissingVolume, {QStringLiteral("1.zip.002")}),
         "Incomplete split archive: volume 1.zip.002 is missing, so it cannot be extracted"},
        {Status::cause(Code::NoWrite, {QStringLiteral("/g"), QStringLiteral("0"), QStringLiteral("0")},
                       int(WriteFailure::Cause::NoSpace)),
         "Failed to write the file: no space left on the disk of /g"},
        {Status::cause(Code::No32BitWine),
         "This is a 32‑bit Windows program; it needs 32‑bit Wine (wine32:i386)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.status.text(), QString::fromUtf8(c.text));
    }
}
