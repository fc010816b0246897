#include <gtest/gtest.h>

#include "platform/CurlLibrary.h"
#include "platform/linux/SharedLibrary.h"

using platform::CurlLibrary;

TEST(CurlLibrary, TheSystemLibraryLoadsOnceWithEveryFunction) {
    const Result<const CurlLibrary*> loaded = CurlLibrary::get();
    ASSERT_TRUE(loaded.ok()) << loaded.status().text().toStdString();
    const CurlLibrary* curl = loaded.value();
    EXPECT_EQ(CurlLibrary::get().value(), curl) << "loaded once for the process";
#define ZQ_CURL_CHECK(fn) EXPECT_NE(curl->fn, nullptr) << "curl_" #fn;
    ZQ_CURL_FUNCTIONS(ZQ_CURL_CHECK)
#undef ZQ_CURL_CHECK
    CURL* easy = curl->easy_init();
    ASSERT_NE(easy, nullptr);
    EXPECT_EQ(curl->easy_setopt(easy, CURLOPT_URL, "http://127.0.0.1/"), CURLE_OK);
    curl->easy_cleanup(easy);
}

TEST(CurlLibrary, AMissingOrWrongLibraryIsRefusedWithItsReason) {
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"libzq-no-such-library.so.4", "libzq-no-such-library.so.4 cannot be loaded"},
        {"libc.so.6", "libc.so.6 lacks curl_global_init, curl_easy_init"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Result<std::unique_ptr<CurlLibrary>> loaded = CurlLibrary::load(QString::fromLatin1(c.file));
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.status().code(), Status::Code::MissingLibrary);
        const QString why = loaded.status().logWords();
        EXPECT_TRUE(why.startsWith(QLatin1String(c.reason))) << why.toStdString();
    }
}

TEST(SharedLibrary, NamesTheFunctionsTheLibraryLacks) {
    platform::SharedLibrary library;
    const Status opened = library.open(QStringLiteral("libc.so.6"));
    ASSERT_TRUE(opened) << opened.logText().toStdString();
    size_t (*length)(const char*) = nullptr;
    void (*absent)() = nullptr;
    library.resolve("strlen", length);
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);
    EXPECT_TRUE(library.complete());
    library.resolve("zq_no_such_function", absent);
    EXPECT_EQ(absent, nullptr);
    const Status complete = library.complete();
    EXPECT_EQ(complete.code(), Status::Code::MissingLibrary);
    EXPECT_EQ(complete.args(), QStringList{QStringLiteral("libc.so.6")});
    EXPECT_EQ(complete.logWords(), QStringLiteral("libc.so.6 lacks zq_no_such_function"));
}
