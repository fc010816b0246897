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
        QString why;
        EXPECT_EQ(CurlLibrary::load(QString::fromLatin1(c.file), why), nullptr);
        EXPECT_TRUE(why.startsWith(QLatin1String(c.reason))) << why.toStdString();
    }
}

TEST(SharedLibrary, NamesTheFunctionsTheLibraryLacks) {
    platform::SharedLibrary library;
    QString why;
    ASSERT_TRUE(library.open(QStringLiteral("libc.so.6"), why)) << why.toStdString();
    size_t (*length)(const char*) = nullptr;
    void (*absent)() = nullptr;
    library.resolve("strlen", length);
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("four"), 4u);
    EXPECT_TRUE(library.complete(why));
    library.resolve("zq_no_such_function", absent);
    EXPECT_EQ(absent, nullptr);
    EXPECT_FALSE(library.complete(why));
    EXPECT_EQ(why, QStringLiteral("libc.so.6 lacks zq_no_such_function"));
}
