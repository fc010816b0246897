#include <gtest/gtest.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "standin/StandIn.h"
#include "support/HardwareFixture.h"
#include "support/LogCapture.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/Logging.h"
#include "download/ZipUtil.h"
#include "webapi/ZQHttpStandIn.h"

using standin::Endpoint;
using standin::Fault;
using testenv::HardwareFixture;
using testenv::LogCapture;

namespace {

using testenv::readFile;
using testenv::writeFile;

const QString BIOS = QStringLiteral("/sys/class/dmi/id/product_serial");
const QString UUID = QStringLiteral("/sys/class/dmi/id/product_uuid");

// Text lines and line ends of several kinds, so a conversion anywhere would show.
QByteArray logBytes(int size) {
    const QByteArray line = QByteArrayLiteral("05-01 10:00:00.000 I | 日志行\r\nplain\n");
    QByteArray out;
    while (out.size() < size) out += line + QByteArray::number(out.size());
    out.truncate(size);
    return out;
}

bool contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// A private application folder (APP_DIR, TMP_DIR, DUMP_PATH, the settings and a log file being
// written to) for one test, the stand-in service behind the client, and fixed hardware. Everything
// process-wide it replaces is put back afterwards.
class ZqUtilReport : public ::testing::Test {
protected:
    void SetUp() override {
        const QString app = testenv::freshDir(QStringLiteral("report-app"));
        m_paths.emplace_back(APP_DIR, app);
        m_paths.emplace_back(TMP_DIR, app + QStringLiteral("/tmp"));
        m_paths.emplace_back(DUMP_PATH, app + QStringLiteral("/Zoqari.dmp"));
        QDir().mkpath(TMP_DIR);
        m_configSeam.emplace(AppConfig::instance, std::make_unique<AppConfig>(configPath()));
        // A stored disk serial: the fixture has no disk to read.
        AppConfig::instance->update([](AppConfig::Values& v) { v.DiskDriveSN = QStringLiteral("DISK-1"); });

        m_hardware = std::make_unique<HardwareFixture>();
        setMachine("SERIAL-A");

        m_scope = std::make_unique<zqhttptest::Scope>();
    }

    void TearDown() override {
        m_scope.reset();
        m_hardware.reset();
        m_sinkSeam.reset();
        m_configSeam.reset();
        while (!m_paths.empty()) m_paths.pop_back();
    }

    QString configPath() const { return APP_DIR + QStringLiteral("/zoqari.cfg"); }
    QString logPath() const { return APP_DIR + QStringLiteral("/logs/zoqari.log"); }
    static standin::StandIn& service() { return zqhttptest::service(); }

    // The machine as the hardware readers see it; an empty serial makes it unreadable.
    void setMachine(const QByteArray& serial) const {
        if (serial.isEmpty()) {
            m_hardware->remove(BIOS);
        } else {
            m_hardware->write(BIOS, serial + '\n');
        }
        m_hardware->write(UUID, "4c4c4544-0042-3510-ab\n");
    }

    // The log as the program writes it: a rotating file sink over a file holding these bytes.
    void startLog(const QByteArray& content) {
        writeFile(logPath(), content);
        m_sinkSeam.reset();
        m_sinkSeam.emplace(LOG_SINK, std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                                         logPath().toStdString(), 1048576, 2, false));
    }

    // LastDeviceId as the settings file holds it.
    QString savedDeviceId() const { return AppConfig(configPath()).get().LastDeviceId; }

    // The files of the archive that a feedback entry points to, by name.
    std::map<QString, QByteArray> attachment(const standin::RecordedRequest& feedback) const {
        std::map<QString, QByteArray> out;
        const std::string attach = feedback.field("attach");
        const std::string base = service().baseUrl();
        EXPECT_EQ(attach.rfind(base, 0), 0u) << attach;
        const std::optional<std::string> zip = service().uploaded(attach.substr(base.size()));
        if (!zip) {
            ADD_FAILURE() << "nothing uploaded at " << attach;
            return out;
        }
        const QString dir = testenv::freshDir(QStringLiteral("attachment"));
        const QString archive = dir + QStringLiteral("/a.zip");
        writeFile(archive, QByteArray::fromStdString(*zip));
        const QString unpacked = dir + QStringLiteral("/files");
        EXPECT_TRUE(ZipUtil::extract(archive, unpacked));
        for (const QString& name : QDir(unpacked).entryList(QDir::Files | QDir::Hidden))
            out[name] = readFile(unpacked + QLatin1Char('/') + name);
        return out;
    }

    QStringList tempEntries() const {
        return QDir(TMP_DIR).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<HardwareFixture> m_hardware;

private:
    std::vector<ScopedSeam> m_paths;  // APP_DIR, TMP_DIR, DUMP_PATH; put back in reverse order
    std::optional<ScopedSeam> m_configSeam, m_sinkSeam;
    std::unique_ptr<zqhttptest::Scope> m_scope;
};

TEST_F(ZqUtilReport, CropFileCopiesTheTailByteForByte) {
    const struct {
        const char* what;
        int size;
        int kept;
    } cases[] = {
        {"empty", 0, 0},
        {"small", 100, 100},
        {"exactly the limit", 262144, 262144},
        {"one byte over", 262145, 262144},
        {"1 MiB", 1048576, 262144},
    };
    for (const auto& c : cases) {
        const QByteArray content = logBytes(c.size);
        const QString source = APP_DIR + QStringLiteral("/logs/zoqari.log");
        writeFile(source, content);
        const QString copy = ZqUtil::cropFile(source);
        EXPECT_EQ(copy, TMP_DIR + QStringLiteral("/zoqari.log")) << c.what;
        EXPECT_EQ(readFile(copy), content.right(c.kept)) << c.what;
        EXPECT_EQ(readFile(source), content) << c.what;  // the source is left alone
    }

    LogCapture log;
    EXPECT_EQ(ZqUtil::cropFile(APP_DIR + QStringLiteral("/missing.log")), QString());
    EXPECT_EQ(ZqUtil::cropFile(QString()), QString());
    EXPECT_EQ(log.lines("debug"), (std::vector<std::string>{"open file error", "open file error"}));

    // Without a temporary folder the copy would land in the file system's root.
    const QString source = APP_DIR + QStringLiteral("/logs/zoqari.log");
    TMP_DIR.clear();
    EXPECT_EQ(ZqUtil::cropFile(source), QString());
}

TEST_F(ZqUtilReport, WithoutADumpTheCrashReportDoesNothing) {
    startLog("some lines\n");
    LogCapture log;
    ZqUtil::uploadCrashFile();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(service().requests().empty());
    EXPECT_TRUE(tempEntries().isEmpty());
}

TEST_F(ZqUtilReport, CrashReportSendsDumpAndLogTailThenDeletesTheDump) {
    const QByteArray dump = "crashed!\nsignal: 11 (SIGSEGV)\n";
    writeFile(DUMP_PATH, dump);
    const QByteArray lines = logBytes(300000);
    startLog(lines);
    LogCapture log;

    ZqUtil::uploadCrashFile();

    EXPECT_FALSE(QFile::exists(DUMP_PATH));
    EXPECT_TRUE(tempEntries().isEmpty()) << tempEntries().join(' ').toStdString();
    ASSERT_EQ(service().requests(Endpoint::Upload).size(), 1u);
    EXPECT_EQ(service().requests(Endpoint::Upload)[0].parts.at(0).filename, "Zoqari.zip");
    const auto feedback = service().requests(Endpoint::Feedback);
    ASSERT_EQ(feedback.size(), 1u);
    EXPECT_EQ(feedback[0].field("desc"), "崩溃文件-748351v");
    EXPECT_FALSE(feedback[0].hasField("qq"));
    EXPECT_FALSE(feedback[0].hasField("mobile"));
    EXPECT_FALSE(feedback[0].hasField("img_url"));

    const auto files = attachment(feedback[0]);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at(QStringLiteral("Zoqari.dmp")), dump);
    EXPECT_EQ(files.at(QStringLiteral("zoqari.log")), lines.right(262144));

    EXPECT_TRUE(contains(log.lines("info"), "upload dump."));
    EXPECT_TRUE(contains(log.lines("info"), "upload dump file success. " + DUMP_PATH.toStdString()));
    EXPECT_TRUE(log.lines("warning").empty());
}

TEST_F(ZqUtilReport, CrashReportWithoutALogFileSendsTheDumpAlone) {
    writeFile(DUMP_PATH, "crashed!\n");
    startLog("x\n");
    QFile::remove(logPath());  // the log's file went away while the log still points to it

    ZqUtil::uploadCrashFile();

    EXPECT_FALSE(QFile::exists(DUMP_PATH));
    const auto feedback = service().requests(Endpoint::Feedback);
    ASSERT_EQ(feedback.size(), 1u);
    const auto files = attachment(feedback[0]);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.count(QStringLiteral("Zoqari.dmp")), 1u);
}

// The dump is the only memory of the crash: it stays until a report is accepted, and the next start
// tries again. The temporary files never outlive an attempt.
TEST_F(ZqUtilReport, FailedCrashReportKeepsTheDumpForTheNextStart) {
    Fault refused;
    refused.set = {{"/code", 3}, {"/msg", "内容太短"}};
    const struct {
        const char* what;
        Endpoint endpoint;
        Fault fault;
        std::size_t feedbacks;
        std::string warning;
    } cases[] = {
        {"upload refused by HTTP", Endpoint::Upload, Fault::status(500), 0,
         "upload crash file error. 网络错误(500)"},
        {"upload without an address", Endpoint::Upload, Fault::missingKey("/data"), 0,
         "upload crash file error. "},
        {"upload dropped", Endpoint::Upload, Fault::dropped(), 0, "upload crash file error. "},
        {"feedback refused", Endpoint::Feedback, refused, 1, "upload dump file fail. 内容太短"},
        {"feedback HTTP error", Endpoint::Feedback, Fault::status(502), 1,
         "upload dump file fail. 网络错误(502)"},
    };
    startLog("before the crash\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(DUMP_PATH, "crashed!\n");
        service().clearRequests();
        service().setFault(c.endpoint, c.fault);
        LogCapture log;

        ZqUtil::uploadCrashFile();

        EXPECT_EQ(readFile(DUMP_PATH), "crashed!\n");
        EXPECT_TRUE(tempEntries().isEmpty()) << tempEntries().join(' ').toStdString();
        EXPECT_EQ(service().requests(Endpoint::Upload).size(), 1u);
        EXPECT_EQ(service().requests(Endpoint::Feedback).size(), c.feedbacks);
        EXPECT_TRUE(contains(log.lines("warning"), c.warning));
        EXPECT_FALSE(contains(log.lines("info"), "success"));
        service().clearFaults();
    }

    // The next start, with the service answering again.
    ZqUtil::uploadCrashFile();
    EXPECT_FALSE(QFile::exists(DUMP_PATH));
    EXPECT_TRUE(tempEntries().isEmpty());
}

// LastDeviceId across starts: stored on the first, kept on the same hardware, reported once on a
// change (and emptied), stored again without a report, emptied when the hardware cannot be read.
TEST_F(ZqUtilReport, DeviceChangeIsReportedOnceOverStarts) {
    startLog(logBytes(5000));
    const struct {
        const char* what;
        QByteArray serial;
        bool reported;
        bool storedEmpty;
    } starts[] = {
        {"first start", "SERIAL-A", false, false},
        {"same hardware", "SERIAL-A", false, false},
        {"hardware changed", "SERIAL-B", true, true},
        {"changed again right after a report", "SERIAL-C", false, false},
        {"hardware unreadable", "", false, true},
        {"readable again", "SERIAL-C", false, false},
        {"same hardware again", "SERIAL-C", false, false},
    };
    QString previous;
    for (const auto& s : starts) {
        SCOPED_TRACE(s.what);
        setMachine(s.serial);
        service().clearRequests();
        LogCapture log;

        ZqUtil::uploadLogIfDeviceIdAbnormal();

        const QString stored = savedDeviceId();
        EXPECT_EQ(AppConfig::instance->get().LastDeviceId, stored);
        EXPECT_EQ(stored.isEmpty(), s.storedEmpty) << stored.toStdString();
        const auto feedback = service().requests(Endpoint::Feedback);
        EXPECT_EQ(feedback.size(), s.reported ? 1u : 0u);
        EXPECT_EQ(service().requests(Endpoint::Upload).size(), s.reported ? 1u : 0u);
        EXPECT_TRUE(tempEntries().isEmpty()) << tempEntries().join(' ').toStdString();
        if (s.reported && feedback.size() == 1) {
            EXPECT_EQ(feedback[0].field("desc"), "设备ID异常-748351v");
            const auto files = attachment(feedback[0]);
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(files.at(QStringLiteral("zoqari.log")), readFile(logPath()).right(262144));
            EXPECT_TRUE(contains(log.lines("warning"), "lastId " + previous.toStdString() + ", id "));
            EXPECT_TRUE(contains(log.lines("info"), "report success"));
        } else {
            EXPECT_TRUE(log.lines("warning").empty());
        }
        previous = stored;
    }
}

TEST_F(ZqUtilReport, FailedDeviceChangeReportIsNotRepeated) {
    const struct {
        const char* what;
        bool logFile;
        Endpoint endpoint;
        Fault fault;
        std::string warning;
    } cases[] = {
        {"upload fails", true, Endpoint::Upload, Fault::status(500), "upload zip file error. 网络错误(500)"},
        {"feedback fails", true, Endpoint::Feedback, Fault::status(503), "report fail. 网络错误(503)"},
        {"no log to send", false, Endpoint::Unknown, Fault(), "zip compress fail."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startLog("lines\n");
        if (!c.logFile) QFile::remove(logPath());
        AppConfig::instance->update([](AppConfig::Values& v) { v.LastDeviceId.clear(); });
        setMachine("SERIAL-A");
        ZqUtil::uploadLogIfDeviceIdAbnormal();
        setMachine("SERIAL-B");
        service().clearRequests();
        if (c.endpoint != Endpoint::Unknown) service().setFault(c.endpoint, c.fault);
        LogCapture log;

        ZqUtil::uploadLogIfDeviceIdAbnormal();

        EXPECT_TRUE(savedDeviceId().isEmpty());
        EXPECT_TRUE(tempEntries().isEmpty()) << tempEntries().join(' ').toStdString();
        EXPECT_TRUE(contains(log.lines("warning"), c.warning));
        service().clearFaults();

        // The next start stores the new text and sends nothing.
        service().clearRequests();
        ZqUtil::uploadLogIfDeviceIdAbnormal();
        EXPECT_FALSE(savedDeviceId().isEmpty());
        EXPECT_TRUE(service().requests().empty());
    }
}

}  // namespace
