// The emulator rows of the settings dialog on a private application folder and database: what a
// row shows, reset and removal on disk, the folder guard, and the settings run of the emulator's
// own program (the fake emulator) off the GUI thread.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/AppUtil2.h"
#include "base/Handler.h"
#include "db/DbUtil.h"
#include "dialogs/MessageBox2.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTaskBuilder.h"
#include "emulator/EmulatorUtil.h"
#include "support/DownloadMgrProbe.h"
#include "support/FakeEmulatorRun.h"
#include "support/ModalDriver.h"
#include "support/RecordingOpener.h"
#include "support/ScopedLanguage.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "support/Wait.h"
#include "ui/UiResources.h"
#include "ui/common/SignalMgr.h"
#include "ui/gameitem/ProgressButton.h"
#include "ui/setting/EmuItemWidget.h"
#include "ui/setting/ModuleItemWidget.h"

namespace {

class EmuItemWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiResources::init();
        ASSERT_TRUE(
            DbUtil::init(testenv::freshDir(QStringLiteral("db")) + QStringLiteral("/zoqari.db")));
        m_settings.config().update([](AppConfig::Values& v) { v.ControlMode = 2; });
        m_manager.threadStarted = true;  // the list alone: no worker
    }
    void TearDown() override {
        // A settings run a failed test left waiting ends here, so the pool can be waited for.
        GAME_PROCESS.terminate();
        testenv::drainPool(THREAD_POOL);
        QCoreApplication::processEvents();
        fakeemu::reset();
    }

    // A stored emulator of the FC platform whose folder holds `files` (relative paths).
    db::Emulator stored(const std::string& name, bool installed, const QStringList& files = {}) {
        db::Emulator row;
        row.id = 1250001;
        row.name = name;
        row.version = "2.6.4";
        row.desc = "Famicom emulator";
        row.emu_type = 125;
        row.installed = installed;
        row.executes = {"emu"};
        EXPECT_TRUE(DbUtil::replace(row));
        for (const QString& f : files) testenv::writeFile(dirOf(row) + QLatin1Char('/') + f);
        return row;
    }
    static QString dirOf(const db::Emulator& row) {
        return EmulatorUtil::getEmulatorDir(int(row.emu_type), row.name);
    }
    template <typename T>
    static T* child(const QWidget& row, const char* name) {
        T* w = row.findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Clicks a tool of the row and lets the flow it hands over (a question, then its action) run.
    static void click(const QWidget& row, const char* tool) {
        child<QToolButton>(row, tool)->click();
        QCoreApplication::processEvents();
    }
    static QString text(const QWidget& row, const char* label) { return child<QLabel>(row, label)->text(); }
    static bool shows(const QWidget& row, const char* name) { return !child<QWidget>(row, name)->isHidden(); }
    bool toasted(AppUtil2::Kind kind, const QString& text) const {
        for (const auto& t : *m_toasts)
            if (t.first == kind && t.second == text) return true;
        return false;
    }

    ScopedSeam m_appDir{APP_DIR, testenv::freshDir(QStringLiteral("app"))};
    testenv::ScopedSettings m_settings;
    ScopedSeam m_handler{Handler::instance, std::make_unique<Handler>()};
    ScopedSeam m_pool{THREAD_POOL, testenv::makePool()};
    DownloadMgr m_manager;
    ScopedSeam m_managerSeam{DownloadMgr::instance, &m_manager};
    SignalMgr m_hub;
    ScopedSeam m_hubSeam{SignalMgr::instance, &m_hub};
    std::shared_ptr<std::vector<std::pair<AppUtil2::Kind, QString>>> m_toasts =
        std::make_shared<std::vector<std::pair<AppUtil2::Kind, QString>>>();
    ScopedSeam m_presenter{
        AppUtil2::presenterSeam(),
        AppUtil2::Presenter([list = m_toasts](AppUtil2::Kind kind, const QString& text, QObject*) {
            list->push_back({kind, text});
        })};
    // The confirmations asked, answered with `m_answer`.
    QMessageBox::StandardButton m_answer = QMessageBox::Ok;
    std::shared_ptr<QStringList> m_asked = std::make_shared<QStringList>();
    ScopedSeam m_responder{MessageBox2::responderSeam(),
                           MessageBox2::Responder([this](const MessageBox2::Request& r) {
                               m_asked->append(r.text);
                               EXPECT_EQ(r.defaultButton, QMessageBox::Cancel);
                               return m_answer;
                           })};
};

}  // namespace

// Name with platform (its brackets as the language writes them), version and installed state; an
// unknown platform reads "UNKNOW".
TEST_F(EmuItemWidgetTest, ShowsTheRowAndItsState) {
    const struct {
        int64_t emuType;
        bool installed;
        const char* name;
        const char* status;
        int lang;
    } cases[] = {
        {125, true, "FCEUX(FC)", "已安装", 1},       {125, false, "FCEUX(FC)", "未安装", 1},
        {146, true, "FCEUX(MAMEPlus)", "已安装", 1}, {999, false, "UNKNOW", "未安装", 1},
        {125, true, "FCEUX (FC)", "Installed", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testenv::ScopedLanguage language(c.lang);
        ASSERT_TRUE(language.loaded());
        db::Emulator row;
        row.id = 42;
        row.name = "FCEUX";
        row.version = "2.6.4";
        row.desc = "Famicom emulator";
        row.emu_type = c.emuType;
        row.installed = c.installed;
        EmuItemWidget w(nullptr, row);
        EXPECT_EQ(text(w, "lblName"), QString::fromUtf8(c.name));
        EXPECT_EQ(text(w, "lblVersion"), QStringLiteral("v2.6.4"));
        EXPECT_EQ(text(w, "lblDesc"), QStringLiteral("Famicom emulator"));
        EXPECT_EQ(text(w, "lblStatus"), QString::fromUtf8(c.status));
        for (const char* tool : {"tbReset", "tbRemove", "tbOpen", "tbSetting"})
            EXPECT_EQ(shows(w, tool), c.installed);
        EXPECT_EQ(shows(w, "btnDownload"), !c.installed);
        // The button follows every download of this emulator.
        EXPECT_EQ(w.downloadButton()->sourceId(), 42);
        EXPECT_EQ(w.downloadButton()->itemType(), ITEM_EMULATOR);
        if (!c.installed) {
            EXPECT_EQ(w.downloadButton()->text(), QStringLiteral("下载"));
        }
    }
}

// The tools of an installed row end where the download button of a row that offers one ends: the
// last icon's drawing reaches the button's right edge, in rows of one width; a component's button
// ends there too.
TEST_F(EmuItemWidgetTest, ToolsEndWhereTheDownloadButtonsEnd) {
    UiResources::init();
    db::Emulator row;
    row.id = 42;
    row.name = "FCEUX";
    row.emu_type = 125;
    row.installed = true;
    EmuItemWidget installed(nullptr, row);
    row.installed = false;
    EmuItemWidget offered(nullptr, row);
    for (QWidget* w : {static_cast<QWidget*>(&installed), static_cast<QWidget*>(&offered)}) {
        w->resize(600, 80);
        w->show();
    }
    QCoreApplication::processEvents();
    auto* last = installed.findChild<QToolButton*>(QStringLiteral("tbSetting"));
    auto* button = offered.findChild<QPushButton*>(QStringLiteral("btnDownload"));
    ASSERT_TRUE(last && button);
    const QImage image = last->grab().toImage();
    const QRgb background = image.pixel(0, 0);
    const auto differs = [background](QRgb c) {
        return std::abs(qRed(c) - qRed(background)) + std::abs(qGreen(c) - qGreen(background)) +
                   std::abs(qBlue(c) - qBlue(background)) >
               60;
    };
    int ink = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (differs(image.pixel(x, y))) ink = std::max(ink, x);
    ASSERT_GE(ink, 0);
    EXPECT_NEAR(last->mapTo(&installed, QPoint(ink, 0)).x(),
                button->mapTo(&offered, QPoint(button->width() - 1, 0)).x(), 1);

    // A component's button, on the next page of the settings, ends at the same x.
    apifox::Module module;
    module.id = 3;
    module.name = "VC++ 2010 x86";
    ModuleItemWidget component(nullptr, module);
    component.resize(600, 80);
    component.show();
    QCoreApplication::processEvents();
    auto* install = component.findChild<QPushButton*>(QStringLiteral("btnInstall"));
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(install->mapTo(&component, QPoint(install->width() - 1, 0)).x(),
              button->mapTo(&offered, QPoint(button->width() - 1, 0)).x());
}

// Removal: the row written not installed, the folder emptied but kept, the row offering its download,
// the listed package item to be fetched again, and the pages told.
TEST_F(EmuItemWidgetTest, RemoveEmptiesTheFolderAndTellsThePages) {
    const db::Emulator row = stored("FCEUX", true, {QStringLiteral("emu"), QStringLiteral("cfg/a.ini")});
    auto item = createEmulatorItem(row);
    item->finished = true;
    auto task = std::make_shared<DownloadTask>();
    task->id = 7;
    task->status = FINISHED;
    task->items.push_back(item);
    DownloadMgrProbe::list(m_manager, task);
    std::vector<uint64_t> removed;
    QObject::connect(&m_hub, &SignalMgr::emulatorRemoved, [&removed](uint64_t id) { removed.push_back(id); });

    EmuItemWidget w(nullptr, row);
    m_answer = QMessageBox::Cancel;
    click(w, "tbRemove");
    EXPECT_TRUE(QFile::exists(dirOf(row) + QStringLiteral("/emu")));
    EXPECT_TRUE(removed.empty());

    m_answer = QMessageBox::Ok;
    // The folder is emptied on the pool, never on the GUI thread: with every pool thread held, the
    // click comes back with the files still there.
    // Held means each thread's task has begun: a thread that is slow to start (a loaded machine)
    // would otherwise come to the gate after the removal, even after this test. The tasks share the
    // gate, so none outlives what it waits on.
    struct Gate {
        QSemaphore open;
        std::atomic<int> holding{0};
    };
    const auto gate = std::make_shared<Gate>();
    const int threads = THREAD_POOL->maxThreadCount();
    for (int i = 0; i < threads; ++i)
        THREAD_POOL->start([gate] {
            ++gate->holding;
            gate->open.acquire();
        });
    const bool held = testenv::waitFor([&gate, threads] { return gate->holding.load() == threads; });
    if (!held) gate->open.release(threads);
    ASSERT_TRUE(held) << gate->holding.load() << " of " << threads << " pool threads held";
    click(w, "tbRemove");
    EXPECT_TRUE(QFile::exists(dirOf(row) + QStringLiteral("/emu")));
    EXPECT_TRUE(removed.empty());
    gate->open.release(threads);
    ASSERT_TRUE(testenv::waitFor([&removed] { return !removed.empty(); }));
    EXPECT_EQ(*m_asked, QStringList(2, QStringLiteral("确认删除模拟器【FCEUX】?")));
    EXPECT_TRUE(QFileInfo(dirOf(row)).isDir());
    EXPECT_TRUE(QDir(dirOf(row)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    db::Emulator now;
    ASSERT_TRUE(DbUtil::getById(row.id, now));
    EXPECT_FALSE(now.installed);
    EXPECT_EQ(text(w, "lblStatus"), QStringLiteral("未安装"));
    EXPECT_TRUE(shows(w, "btnDownload"));
    EXPECT_FALSE(shows(w, "tbRemove"));
    EXPECT_FALSE(item->finished);
    EXPECT_EQ(removed, std::vector<uint64_t>{uint64_t(row.id)});
}

// The real question: it belongs to the settings window, not to the row, which the settings may
// rebuild while the question is open; the removal the user confirmed happens all the same.
TEST_F(EmuItemWidgetTest, RemoveAsksOverTheWindowAndOutlivesItsRow) {
    const db::Emulator row = stored("FCEUX", true, {QStringLiteral("emu")});
    ScopedSeam noResponder(MessageBox2::responderSeam(), MessageBox2::Responder());
    std::vector<uint64_t> removed;
    QObject::connect(&m_hub, &SignalMgr::emulatorRemoved, [&removed](uint64_t id) { removed.push_back(id); });
    QWidget window;
    window.resize(640, 400);
    QPointer<EmuItemWidget> w = new EmuItemWidget(&window, row);
    window.show();
    QWidget* asker = nullptr;
    ModalDriver driver([&](QWidget* modal) {
        auto* box = qobject_cast<MessageBox2*>(modal);
        if (!box || !box->messageBox()) return false;
        asker = box->parentWidget();
        // The list is rebuilt meanwhile (a finished download reloads it): the row goes.
        if (asker == &window) delete w.data();
        box->messageBox()->button(QMessageBox::Ok)->click();
        return true;
    });
    child<QToolButton>(*w, "tbRemove")->click();
    ASSERT_TRUE(testenv::waitFor([&driver] { return driver.done(); }));
    EXPECT_EQ(asker, &window);
    EXPECT_TRUE(w.isNull());
    ASSERT_TRUE(testenv::waitFor([&removed] { return !removed.empty(); }));
    db::Emulator now;
    ASSERT_TRUE(DbUtil::getById(row.id, now));
    EXPECT_FALSE(now.installed);
    EXPECT_TRUE(QDir(dirOf(row)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// Reset deletes the two user configuration folders and nothing else; without them it does nothing.
TEST_F(EmuItemWidgetTest, ResetDeletesTheUserConfiguration) {
    const db::Emulator row =
        stored("FCEUX", true,
               {QStringLiteral("emu"), QStringLiteral("UserGamePadCfg/pad.cfg"),
                QStringLiteral("UserKeyBoardCfg/keys.cfg"), QStringLiteral("DefaultCfg/pad.cfg")});
    EmuItemWidget w(nullptr, row);
    click(w, "tbReset");
    EXPECT_EQ(*m_asked, QStringList{QStringLiteral("确认重置配置？")});
    EXPECT_FALSE(QFile::exists(dirOf(row) + QStringLiteral("/UserGamePadCfg")));
    EXPECT_FALSE(QFile::exists(dirOf(row) + QStringLiteral("/UserKeyBoardCfg")));
    EXPECT_TRUE(QFile::exists(dirOf(row) + QStringLiteral("/DefaultCfg/pad.cfg")));
    EXPECT_TRUE(QFile::exists(dirOf(row) + QStringLiteral("/emu")));
    // Again, with nothing left to delete.
    click(w, "tbReset");
    EXPECT_TRUE(QFile::exists(dirOf(row) + QStringLiteral("/emu")));
}

// A folder that leads out of the emulators' root (a link in its place) is never reset, emptied or
// opened; the database row is still marked.
TEST_F(EmuItemWidgetTest, FolderOutsideTheRootIsNeverTouched) {
    const QString outside = testenv::freshDir(QStringLiteral("outside"));
    testenv::writeFile(outside + QStringLiteral("/keep.txt"));
    testenv::writeFile(outside + QStringLiteral("/UserGamePadCfg/pad.cfg"));
    const db::Emulator row = stored("Linked", true);
    QDir().mkpath(QFileInfo(dirOf(row)).path());
    ASSERT_TRUE(QFile::link(outside, dirOf(row)));
    EXPECT_TRUE(EmuItemWidget::checkedEmulatorDir(row).isEmpty());

    RecordingOpener opener;
    EmuItemWidget w(nullptr, row);
    child<QToolButton>(w, "tbOpen")->click();
    click(w, "tbReset");
    click(w, "tbRemove");
    EXPECT_TRUE(opener.opened().isEmpty());
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/keep.txt")));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/UserGamePadCfg/pad.cfg")));
    db::Emulator now;
    ASSERT_TRUE(DbUtil::getById(row.id, now));
    EXPECT_FALSE(now.installed);

    // The folder itself opens once it is a real one.
    const db::Emulator real = stored("FCEUX", true, {QStringLiteral("emu")});
    EmuItemWidget open(nullptr, real);
    child<QToolButton>(open, "tbOpen")->click();
    ASSERT_EQ(opener.opened().size(), 1);
    EXPECT_EQ(opener.opened().front(), QUrl::fromLocalFile(dirOf(real)));
}

// The emulator's own program runs on the pool: the GUI thread goes on while it runs and the row says
// it is busy; while a game runs the action is refused.
TEST_F(EmuItemWidgetTest, SettingsRunLeavesTheGuiThreadAndWaitsForNoGame) {
    const db::Emulator row = stored("FCEUX", true);
    ASSERT_TRUE(QDir().mkpath(dirOf(row)));
    ASSERT_TRUE(fakeemu::install(dirOf(row) + QStringLiteral("/emu")));
    const QString record = testenv::freshDir(QStringLiteral("runs")) + QStringLiteral("/runs.jsonl");
    const QString holdFile = testenv::freshDir(QStringLiteral("hold")) + QStringLiteral("/go");
    fakeemu::configure(record);
    fakeemu::hold(holdFile);
    EmuItemWidget w(nullptr, row);
    auto* setting = child<QToolButton>(w, "tbSetting");

    // A game holds the launch slot.
    ASSERT_TRUE(GAME_PROCESS.tryBeginLaunch());
    setting->click();
    GAME_PROCESS.endLaunch();
    EXPECT_TRUE(toasted(AppUtil2::Kind::Warning, QStringLiteral("请先关闭正在运行的游戏")));
    EXPECT_FALSE(w.isSettingRunning());

    setting->click();
    // Back on the GUI thread at once, with the emulator still to start or running.
    EXPECT_TRUE(w.isSettingRunning());
    EXPECT_FALSE(setting->isEnabled());
    EXPECT_EQ(text(w, "lblStatus"), QStringLiteral("设置中"));
    ASSERT_TRUE(testenv::waitFor([&] { return fakeemu::runs(record).size() == 1; }));
    EXPECT_TRUE(w.isSettingRunning());
    // No game starts meanwhile.
    EXPECT_FALSE(GAME_PROCESS.tryBeginLaunch());
    const fakeemu::Run run = fakeemu::runs(record).front();
    EXPECT_TRUE(run.args.isEmpty());
    EXPECT_EQ(QFileInfo(run.cwd).canonicalFilePath(), QFileInfo(dirOf(row)).canonicalFilePath());

    ASSERT_TRUE(fakeemu::release(holdFile));
    ASSERT_TRUE(testenv::waitFor([&] { return !w.isSettingRunning(); }));
    EXPECT_TRUE(setting->isEnabled());
    EXPECT_EQ(text(w, "lblStatus"), QStringLiteral("已安装"));
    EXPECT_FALSE(GAME_PROCESS.launchActive());
}
