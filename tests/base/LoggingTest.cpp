#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <string>
#include <vector>

#include "base/AppConfig.h"
#include "base/Log.h"
#include "base/LogMask.h"
#include "base/Logging.h"
#include "support/LogFile.h"
#include "support/TestEnv.h"

namespace {
QStringList logLines(const QString& path) {
    spdlog::default_logger()->flush();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Qt's handler is process-wide: give it back whatever the test replaced.
struct QtHandlerGuard {
    QtMessageHandler previous = qInstallMessageHandler(outputMessage);
    ~QtHandlerGuard() { qInstallMessageHandler(previous); }
};

// What the process writes to its standard output (the console sink) goes into a file while this
// lives. Nothing else may print meanwhile: a failing check prints, so checks come after.
class StdoutToFile {
public:
    explicit StdoutToFile(const QString& path) : m_path(path) {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
        if (file) {
            ::dup2(::fileno(file), STDOUT_FILENO);
            std::fclose(file);
        }
    }
    ~StdoutToFile() { restore(); }
    // Puts the standard output back and gives what was written meanwhile.
    QByteArray restore() {
        if (m_saved >= 0) {
            std::fflush(stdout);
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
        return testenv::readFile(m_path);
    }

private:
    QString m_path;
    int m_saved = -1;
};

// The values a run learns, forgotten again when the test ends.
struct ForgetSecrets {
    ~ForgetSecrets() { LogMask::forgetAll(); }
};

std::string base64(const std::string& text, bool urlSafe) {
    const QByteArray bytes = QByteArray::fromStdString(text);
    return (urlSafe ? bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                    : bytes.toBase64())
        .toStdString();
}
}  // namespace

TEST(Logging, LinesFollowThePatternWithCrLfAndDropDebug) {
    const QString path = testenv::freshDir(QStringLiteral("log")) + QStringLiteral("/logs/zoqari.log");
    logInit(path);
    ASSERT_TRUE(LOG_SINK);
    EXPECT_EQ(QString::fromStdString(LOG_SINK->filename()), path);
    EXPECT_EQ(spdlog::default_logger()->name(), "multi_sink");
    LOG_DEBUG("hidden {}", 1);
    LOG_INFO("hello {}", QStringLiteral("佐卡"));
    LOG_WARN("careful");
    LOG_ERROR("broken {}", 42);

    const QStringList lines = logLines(path);
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('|')).toStdString();
    const QRegularExpression re(QStringLiteral(R"(^\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d ([A-Z]) \| (.*)\r$)"));
    const QStringList expected{QStringLiteral("I|----------------------------------"),
                               QStringLiteral("I|hello 佐卡"), QStringLiteral("W|careful"),
                               QStringLiteral("E|broken 42")};
    for (int i = 0; i < lines.size(); ++i) {
        const auto m = re.match(lines[i]);
        ASSERT_TRUE(m.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(m.captured(1) + QLatin1Char('|') + m.captured(2), expected[i]);
    }
}

TEST(Logging, ReopeningAppendsToTheCurrentFile) {
    const QString path = testenv::freshDir(QStringLiteral("log")) + QStringLiteral("/zoqari.log");
    logInit(path);
    LOG_INFO("first run");
    logInit(path);
    LOG_INFO("second run");
    const QStringList lines = logLines(path);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("| first run\r")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("| ----------------------------------\r")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("| second run\r")));
}

TEST(Logging, RotatesAtOneMebibyteKeepingTwoOldFiles) {
    const QString dir = testenv::freshDir(QStringLiteral("log"));
    logInit(dir + QStringLiteral("/zoqari.log"));
    const std::string chunk(4000, 'x');
    for (int i = 0; i < 1000; ++i) LOG_INFO("{} {}", i, chunk);  // about 4 MB: more than three files' worth
    spdlog::default_logger()->flush();

    const QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{QStringLiteral("zoqari.1.log"), QStringLiteral("zoqari.2.log"),
                                  QStringLiteral("zoqari.log")}));
    for (const QString& f : files)
        EXPECT_LE(QFileInfo(dir + QLatin1Char('/') + f).size(), 1048576) << f.toStdString();
    // The newest lines are in the current file, the ones just before them in file 1.
    EXPECT_TRUE(logLines(dir + QStringLiteral("/zoqari.log")).last().contains(QStringLiteral("| 999 x")));
    EXPECT_GT(QFileInfo(dir + QStringLiteral("/zoqari.1.log")).size(), 1048576 - 5000);
}

TEST(Logging, QtMessagesAreRoutedWithTheirLevel) {
    const QString path = testenv::freshDir(QStringLiteral("log")) + QStringLiteral("/zoqari.log");
    logInit(path);
    {
        QtHandlerGuard guard;
        qDebug("dropped debug");
        qInfo("an info");
        qWarning("a warning %d", 7);
        qCritical("a critical");
    }
    QStringList tails;
    for (const QString& l : logLines(path).mid(1)) tails << l.mid(l.indexOf(QLatin1Char(' '), 6) + 1);
    EXPECT_EQ(tails,
              (QStringList{QStringLiteral("I | [QD] an info\r"), QStringLiteral("W | [QD] a warning 7\r"),
                           QStringLiteral("E | [QD] a critical\r")}));
}

TEST(Logging, UnopenableFileFallsBackToTheConsole) {
    const QString dir = testenv::freshDir(QStringLiteral("log"));
    QFile blocker(dir + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    logInit(dir + QStringLiteral("/blocker/logs/zoqari.log"));  // a folder can't be made below a file
    EXPECT_FALSE(LOG_SINK);
    ASSERT_TRUE(spdlog::default_logger());
    EXPECT_EQ(spdlog::default_logger()->name(), "multi_sink");
    EXPECT_EQ(spdlog::default_logger()->sinks().size(), 1u);
    EXPECT_NO_THROW(LOG_INFO("still logging"));
}

// Whatever a log call writes, and however it spells a secret, neither the log file nor the console
// holds it: the settings' ticket and uid from the moment the settings are read, a password the
// program sent, and every value that follows a secret's name.
TEST(Logging, NoSecretReachesTheFileOrTheConsoleInAnySpelling) {
    ForgetSecrets forget;
    LogMask::forgetAll();
    const std::string ticket = "TKT>>>?5ecretTicket77", uid = "80411999", password = "RegPa55wordQ";
    const QString settingsDir = testenv::freshDir(QStringLiteral("cfg"));
    testenv::writeFile(settingsDir + QStringLiteral("/zoqari.cfg"),
                       QByteArray("[User]\nUid=") + uid.c_str() + "\nTicket=" + ticket.c_str() + "\n");
    const AppConfig settings(settingsDir + QStringLiteral("/zoqari.cfg"));
    ASSERT_EQ(settings.get().Ticket.toStdString(), ticket);
    LogMask::remember(password);  // as the web client does with what it sends

    // Values the log cannot know: each stands after a secret's name.
    const std::vector<std::string> named = {"HDRXAUTH1",     "HDRAUTHZ2",   "HDRCOOKIE3", "HDRSETCOOKIE4",
                                            "HDRCHALLENGE5", "QRYTICKET6",  "QRYUID7",    "QRYSIGN8",
                                            "QRYPASSWORD9",  "ENCTICKET10", "ENCPASS11",  "ENTITY12",
                                            "ENTITY13",      "SPLIT14",     "QTMSG15",    "QTMSG16"};
    const QString consolePath = testenv::freshDir(QStringLiteral("console")) + QStringLiteral("/stdout.txt");
    QByteArray file, console;
    {
        StdoutToFile stdoutFile(consolePath);
        testenv::LogFile log;
        LOG_ERROR(
            "header: X-Auth-Token: HDRXAUTH1, Content-Type: text/html, Authorization: Bearer HDRAUTHZ2, "
            "Cookie: sid=HDRCOOKIE3, Set-Cookie: session=HDRSETCOOKIE4; Path=/; HttpOnly, "
            "WWW-Authenticate: Bearer realm=\"zq\", token=\"HDRCHALLENGE5\", Content-Length: 12, ");
        LOG_WARN("glide http request error. url: {}, reason: {}",
                 "http://img.example/pic/a.png?ticket=QRYTICKET6&uid=QRYUID7&sign=QRYSIGN8", "timeout");
        LOG_INFO("login http://h.example/login?user=x&password=QRYPASSWORD9");
        LOG_INFO("next {}", "https%3A%2F%2Fh.example%2Fp%3Fticket%3DENCTICKET10%26password%3DENCPASS11");
        LOG_INFO("save filepath /tmp/a.zip, url http://h.example/files/{}/a.zip", ticket);
        LOG_ERROR("download fail. http://h.example/a led to http://elsewhere.example/u/{}/b (redirect)", uid);
        LOG_INFO("form t&#105;cket=ENTITY12 &#117;id&#61;ENTITY13");
        LOG_INFO("form tic\r\nket=SPLIT14 done");
        LOG_INFO("cookie-less {} and {}", base64(ticket, false), base64(ticket, true));
        LOG_INFO("blob {}", base64("uid=" + uid + "&ticket=" + ticket, false));
        LOG_INFO("upper {} encoded {}", QString::fromStdString(password).toUpper(),
                 QByteArray::fromStdString(ticket).toPercentEncoding());
        {
            QtHandlerGuard guard;
            qWarning("reply {\"ticket\": \"QTMSG15\"}");
            qCritical("tok\nen=QTMSG16 for %s", uid.c_str());
        }
        file = log.text();
        console = stdoutFile.restore();
    }

    std::vector<std::string> secrets = named;
    for (const std::string& value : {ticket, uid, password}) {
        secrets.push_back(value);
        secrets.push_back(QByteArray::fromStdString(value).toUpper().toStdString());
        secrets.push_back(QByteArray::fromStdString(value).toPercentEncoding().toStdString());
        secrets.push_back(base64(value, false).substr(0, 8));
        secrets.push_back(base64(value, true).substr(0, 8));
    }
    secrets.push_back(base64("uid=" + uid + "&ticket=" + ticket, false).substr(4, 12));
    for (const auto& [what, text] :
         {std::pair<const char*, QByteArray>("file", file), {"console", console}}) {
        SCOPED_TRACE(what);
        for (const std::string& secret : secrets)
            EXPECT_FALSE(text.contains(secret.c_str())) << secret << " in:\n" << text.toStdString();
        // The lines themselves are there, masked.
        for (const char* kept :
             {"header: X-Auth-Token: ******, Content-Type: text/html", "Content-Length: 12",
              "?ticket=******&uid=******&sign=******, reason: timeout", "[QD] reply {\"ticket\": \"******\"}",
              "W | [QD]", "E | [QD]"})
            EXPECT_TRUE(text.contains(kept)) << kept << " not in:\n" << text.toStdString();
    }
}
