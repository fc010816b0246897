// The update package's rules: the addresses it is fetched from and the name it is saved under.

#include <gtest/gtest.h>

#include <QUrl>

#include "ui/setting/UpdatePackage.h"
#include "webapi/ZQHttpStandIn.h"

// Packages come only from the configured service hosts, as given; their file name is the address's
// cleaned last segment.
TEST(UpdatePackage, AddressAndFileName) {
    zqhttptest::Scope http;
    const QString base = QString::fromStdString(zqhttptest::service().baseUrl());  // http://127.0.0.1:<port>
    const QUrl own(base);
    const QString port = QString::number(own.port());
    const struct {
        QString address;
        bool accepted;
    } addresses[] = {
        {base + QStringLiteral("/files/m1/update/zoqari-1.0.8.zip"), true},
        {QStringLiteral("https://127.0.0.1:") + port + QStringLiteral("/files/m1/update/a.zip"), true},
        {QStringLiteral("HTTP://127.0.0.1:") + port + QStringLiteral("/a.zip"), true},
        {QStringLiteral("http://127.0.0.2:") + port + QStringLiteral("/a.zip"), false},
        {QStringLiteral("http://127.0.0.1:1/a.zip"), false},
        {QStringLiteral("http://127.0.0.1/a.zip"), false},
        {QStringLiteral("http://evil.example/a.zip"), false},
        {QStringLiteral("http://user@127.0.0.1:") + port + QStringLiteral("/a.zip"), false},
        {QStringLiteral("ftp://127.0.0.1:") + port + QStringLiteral("/a.zip"), false},
        {QStringLiteral("file:///tmp/a.zip"), false},
        {QString(), false},
    };
    for (const auto& a : addresses)
        EXPECT_EQ(UpdatePackage::isAcceptedUrl(QUrl(a.address, QUrl::StrictMode)), a.accepted)
            << a.address.toStdString();

    const struct {
        const char* address;
        const char* name;
    } names[] = {
        {"http://h/files/zoqari-1.0.8.zip", "zoqari-1.0.8.zip"},
        {"http://h/files/Zoqari%20Setup.EXE?x=1#y", "Zoqari Setup.EXE"},
        {"http://h/files/a%2F..%2Fb.zip", "a_.._b.zip"},
        {"http://h/files/..%5Cx.zip", "_x.zip"},
        {"http://h/files/.hidden.zip", "hidden.zip"},
        {"http://h/files/%2E%2E", "fallback"},
        {"http://h/files/", "fallback"},
        {"http://h", "fallback"},
        {"http://h/files/a%3Ab%0A.exe", "a_b_.exe"},
    };
    for (const auto& n : names)
        EXPECT_EQ(UpdatePackage::fileName(QUrl(QString::fromUtf8(n.address)), QStringLiteral("fallback")),
                  QString::fromUtf8(n.name))
            << n.address;
}
