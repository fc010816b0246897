#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "support/TestEnv.h"
#include "base/Log.h"
#include "base/Logging.h"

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
