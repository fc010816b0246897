// The feedback form against the stand-in service: what a send puts on the wire, and what the user sees
// when a step fails.

#include <gtest/gtest.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <cstring>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "app/ThemeSheet.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "support/LogCapture.h"
#include "support/ScopedLanguage.h"
#include "support/ScopedSeam.h"
#include "support/TestEnv.h"
#include "ui/UiResources.h"
#include "ui/paneldialogs/FeedbackDialog.h"
#include "base/AppPaths.h"
#include "base/AppUtil2.h"
#include "base/Logging.h"
#include "webapi/ZQHttpStandIn.h"
#include "widgets/LoadingWidget2.h"

using standin::Endpoint;
using standin::Fault;

namespace {

struct ShownToast {
    AppUtil2::Kind kind;
    QString text;
    QObject* parent;
};

// The stand-in, a log file with some lines, a private TMP_DIR and recorded toasts and file choices.
class FeedbackDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiResources::init();
        m_dir = testenv::freshDir(QStringLiteral("feedback"));
        m_tmp.emplace(TMP_DIR, m_dir + QStringLiteral("/tmp"));
        QDir().mkpath(TMP_DIR);
        const QString log = m_dir + QStringLiteral("/zoqari.log");
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(log.toStdString(), 1 << 20, 2);
        m_sink.emplace(LOG_SINK, sink);
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("[info] started\n[warning] pad missing\n");
    }

    QString picture(const QString& name, QColor colour = Qt::red) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = m_dir + QLatin1Char('/') + name;
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Answers the next file choices with these lists, in turn; counts the choosers opened.
    void choose(std::vector<QStringList> answers) {
        m_answers = std::move(answers);
        m_chooser.emplace(
            FeedbackDialog::fileChooserSeam(),
            FeedbackDialog::FileChooser([this](QWidget*, const QString&, const QString& filter) {
                ++m_choosersOpened;
                EXPECT_EQ(filter, QStringLiteral("图片文件 (*.png *.bmp *.jpg)"));
                if (m_answers.empty()) return QStringList();
                QStringList next = m_answers.front();
                m_answers.erase(m_answers.begin());
                return next;
            }));
    }
    static void pressAddBox(FeedbackDialog& dialog) {
        QTest::mousePress(dialog.addBox(), Qt::LeftButton);
        QTest::mouseRelease(dialog.addBox(), Qt::LeftButton);
    }
    static void send(FeedbackDialog& dialog, const QString& desc) {
        dialog.findChild<QTextEdit*>(QStringLiteral("edtDesc"))->setPlainText(desc);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
    }
    static standin::StandIn& service() { return zqhttptest::service(); }

    QString m_dir;
    std::vector<ShownToast> m_toasts;
    int m_choosersOpened = 0;

private:
    zqhttptest::Scope m_scope;
    std::optional<ScopedSeam> m_tmp, m_sink, m_chooser;
    std::vector<QStringList> m_answers;
    ScopedSeam m_presenter{
        AppUtil2::presenterSeam(),
        AppUtil2::Presenter([this](AppUtil2::Kind kind, const QString& text, QObject* parent) {
            m_toasts.push_back({kind, text, parent});
        })};
};

}  // namespace

TEST_F(FeedbackDialogTest, SendsTheLogThePicturesAndTheEntry) {
    const QString first = picture(QStringLiteral("one.png")),
                  second = picture(QStringLiteral("two.png"), Qt::blue);
    choose({{first, second}});
    FeedbackDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("意见反馈"));
    pressAddBox(dialog);
    ASSERT_EQ(dialog.picturePaths(), (QStringList{first, second}));
    dialog.findChild<QLineEdit*>(QStringLiteral("edtPhone"))->setText(QStringLiteral("13800000000"));
    dialog.findChild<QLineEdit*>(QStringLiteral("edtQQ"))->setText(QStringLiteral("123456"));
    send(dialog, QStringLiteral("手柄没反应"));

    const auto uploads = service().requests(Endpoint::Upload);
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[0].parts.at(0).filename, "zoqari.zip");
    EXPECT_EQ(uploads[1].parts.at(0).filename, "one.png");
    EXPECT_EQ(uploads[2].parts.at(0).filename, "two.png");
    const auto entries = service().requests(Endpoint::Feedback);
    ASSERT_EQ(entries.size(), 1u);
    const auto& entry = entries[0];
    EXPECT_EQ(entry.fieldNames(), (std::vector<std::string>{"desc", "img_url", "img_url", "qq", "mobile",
                                                            "attach", "macid", "info"}));
    EXPECT_EQ(entry.field("desc"), "手柄没反应");
    const std::string base = service().baseUrl();
    for (const auto& [index, name] : {std::make_pair(1, "/one.png"), std::make_pair(2, "/two.png")}) {
        const std::string& address = entry.parts[size_t(index)].content;
        EXPECT_EQ(address.rfind(base + "/uploads/", 0), 0u) << address;
        EXPECT_EQ(address.substr(address.size() - std::strlen(name)), name);
    }
    EXPECT_EQ(entry.field("attach").rfind(base + "/uploads/", 0), 0u);
    EXPECT_NE(entry.field("attach").find("zoqari.zip"), std::string::npos);
    EXPECT_EQ(entry.field("qq"), "123456");
    EXPECT_EQ(entry.field("mobile"), "13800000000");
    EXPECT_TRUE(nlohmann::json::parse(entry.field("info")).is_object());

    ASSERT_EQ(m_toasts.size(), 1u);
    EXPECT_EQ(m_toasts[0].kind, AppUtil2::Kind::Success);
    EXPECT_EQ(m_toasts[0].text, QStringLiteral("反馈成功"));
    EXPECT_EQ(m_toasts[0].parent, nullptr);  // over the main window: the dialog closes
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.findChild<LoadingWidget2*>(), nullptr);
    EXPECT_FALSE(QFile::exists(TMP_DIR + QStringLiteral("/zoqari.log")));  // the copy goes, the zip stays
    EXPECT_TRUE(QFile::exists(TMP_DIR + QStringLiteral("/zoqari.zip")));
}

TEST_F(FeedbackDialogTest, TheNoteNamesEverythingTheEntrySendsBesidesWhatTheUserEntered) {
    // Each field the entry sends (and each key of its machine summary) and the words the note
    // names it with, in Chinese and in English.
    const std::map<std::string, std::pair<const char*, const char*>> named = {
        {"attach", {"日志的最后一部分", "end of the program's log"}},
        {"macid", {"设备标识", "device ID"}},
        {"machineHostName", {"计算机名", "computer's name"}},
        {"size", {"屏幕尺寸", "screen size"}},
        {"dpi", {"缩放", "scaling"}},
        {"cpu", {"处理器", "processor"}},
        {"gpu", {"显卡", "graphics"}},
        {"prettyProductName", {"系统", "system"}},
        {"kernelVersion", {"系统", "system"}},
        {"bit", {"位数", "64-bit"}},
        {"v", {"程序版本", "program version"}},
    };
    const std::set<std::string> entered = {"desc", "img_url", "qq", "mobile"};
    {
        FeedbackDialog dialog;
        dialog.findChild<QLineEdit*>(QStringLiteral("edtQQ"))->setText(QStringLiteral("123456"));
        send(dialog, QStringLiteral("手柄没反应"));
    }
    const auto entries = service().requests(Endpoint::Feedback);
    ASSERT_EQ(entries.size(), 1u);
    std::vector<std::string> sent;
    for (const std::string& field : entries[0].fieldNames())
        if (field != "info" && !entered.count(field)) sent.push_back(field);
    const nlohmann::json info = nlohmann::json::parse(entries[0].field("info"));
    for (auto it = info.begin(); it != info.end(); ++it) sent.push_back(it.key());
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Chinese");
        const testenv::ScopedLanguage language(english ? 2 : 1);
        ASSERT_TRUE(language.loaded());
        FeedbackDialog dialog;
        const QString note = dialog.findChild<QLabel*>(QStringLiteral("lblAttachNote"))->text();
        for (const std::string& field : sent) {
            SCOPED_TRACE(field);
            const auto it = named.find(field);
            ASSERT_NE(it, named.end()) << "the note has no words for this field";
            EXPECT_TRUE(note.contains(QString::fromUtf8(english ? it->second.second : it->second.first)))
                << note.toStdString();
        }
    }
}

// The description box holds a few lines above its counter in either language: a note that wraps to
// more lines makes the dialog taller, never the box shorter.
TEST_F(FeedbackDialogTest, TheDescriptionKeepsRoomForSeveralLinesAndItsCounter) {
    for (const int lang : {1, 2}) {
        SCOPED_TRACE(lang == 2 ? "English" : "Chinese");
        const testenv::ScopedLanguage language(lang);
        ASSERT_TRUE(language.loaded());
        // In the theme's fonts and spacing, as the program shows it.
        AppConfig::instance->update([](AppConfig::Values& v) { v.Theme = 1; });
        ASSERT_TRUE(ZqUtil::applyTheme());
        FeedbackDialog dialog;
        dialog.show();
        QApplication::processEvents();
        auto* desc = dialog.findChild<QTextEdit*>(QStringLiteral("edtDesc"));
        const auto* counter = dialog.findChild<QLabel*>(QStringLiteral("lblDescCount"));
        ASSERT_NE(desc, nullptr);
        ASSERT_NE(counter, nullptr);
        const int room = desc->viewport()->height();
        EXPECT_GE(room, 4 * desc->fontMetrics().lineSpacing() + counter->height()) << room;
        // Every part of the form still fits inside the dialog.
        const auto* buttons = dialog.findChild<QPushButton*>(QStringLiteral("btnOk"));
        EXPECT_LE(buttons->mapTo(&dialog, QPoint(0, buttons->height())).y(), dialog.height());
    }
    qApp->setStyleSheet(QString());
    ThemeSheet::setCurrent({});
}

// Every field of the form has its name beside it, which stays when the field is filled.
TEST_F(FeedbackDialogTest, EveryFieldHasItsName) {
    for (const int lang : {1, 2}) {
        SCOPED_TRACE(lang == 2 ? "English" : "Chinese");
        const testenv::ScopedLanguage language(lang);
        ASSERT_TRUE(language.loaded());
        FeedbackDialog dialog;
        dialog.show();
        QList<QWidget*> fields;
        for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) fields << edit;
        fields << dialog.findChild<QTextEdit*>(QStringLiteral("edtDesc"));
        for (QWidget* field : fields) {
            SCOPED_TRACE(field->objectName().toStdString());
            QStringList names;
            for (const QLabel* label : dialog.findChildren<QLabel*>())
                if (label->buddy() == field && label->isVisible() && !label->text().isEmpty())
                    names << label->text();
            ASSERT_EQ(names.size(), 1) << names.join(QStringLiteral(", ")).toStdString();
            // The two numbers are told apart by their names.
            EXPECT_FALSE(names.front() == QCoreApplication::translate("FeedbackDialog", "联系方式"));
        }
    }
}

TEST_F(FeedbackDialogTest, EachFailureEndsTheSendWithItsToast) {
    const struct {
        const char* what;
        QString desc;
        std::optional<std::pair<Endpoint, Fault>> fault;
        bool noLog;
        AppUtil2::Kind kind;
        QString text;  // empty: the service's or transport's message, whatever it is
        size_t uploads, entries;
        bool closes;
    } cases[] = {
        {"empty description", QString(), std::nullopt, false, AppUtil2::Kind::Warning,
         QStringLiteral("请输入描述内容"), 0, 0, false},
        {"log upload fails", QStringLiteral("x"), std::make_pair(Endpoint::Upload, Fault::status(500)), false,
         AppUtil2::Kind::Warning, QString(), 1, 0, false},
        {"second picture fails", QStringLiteral("x"),
         std::make_pair(Endpoint::Upload,
                        [] {
                            Fault f = Fault::status(500);
                            f.skip = 2;
                            return f;
                        }()),
         false, AppUtil2::Kind::Warning, QString(), 3, 0, false},
        {"entry refused", QStringLiteral(" "),
         std::make_pair(Endpoint::Feedback,
                        [] {
                            Fault f;
                            f.set = {{"/code", 0}, {"/msg", "服务维护"}};
                            return f;
                        }()),
         false, AppUtil2::Kind::Error, QStringLiteral("反馈失败(服务维护)"), 3, 1, false},
        {"no log file", QStringLiteral("x"), std::nullopt, true, AppUtil2::Kind::Success,
         QStringLiteral("反馈成功"), 2, 1, true},
    };
    const QString first = picture(QStringLiteral("a.png")), second = picture(QStringLiteral("b.png"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service().clearRequests();
        service().clearFaults();
        m_toasts.clear();
        if (c.fault) service().setFault(c.fault->first, c.fault->second);
        std::optional<ScopedSeam> noSink;
        if (c.noLog) noSink.emplace(LOG_SINK);
        testenv::LogCapture log;
        choose({{first, second}});
        FeedbackDialog dialog;
        dialog.show();
        pressAddBox(dialog);
        send(dialog, c.desc);

        ASSERT_EQ(m_toasts.size(), 1u);
        EXPECT_EQ(m_toasts[0].kind, c.kind);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(m_toasts[0].text, c.text);
        }
        EXPECT_FALSE(m_toasts[0].text.isEmpty());
        EXPECT_EQ(m_toasts[0].parent, c.closes ? nullptr : &dialog);
        EXPECT_EQ(service().requests(Endpoint::Upload).size(), c.uploads);
        const auto entries = service().requests(Endpoint::Feedback);
        EXPECT_EQ(entries.size(), c.entries);
        EXPECT_EQ(dialog.isVisible(), !c.closes);
        EXPECT_EQ(dialog.picturePaths().size(), 2);
        EXPECT_EQ(dialog.findChild<LoadingWidget2*>(), nullptr);
        if (c.noLog) {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_FALSE(entries[0].hasField("attach"));
            bool logged = false;
            for (const auto& line : log.lines("warning")) logged |= line.rfind("log file not exist.", 0) == 0;
            EXPECT_TRUE(logged);
        }
    }
}

TEST_F(FeedbackDialogTest, CutsTheDescriptionAt200WithoutSplittingAPair) {
    FeedbackDialog dialog;
    auto* edit = dialog.findChild<QTextEdit*>(QStringLiteral("edtDesc"));
    auto* counter = dialog.findChild<QLabel*>(QStringLiteral("lblDescCount"));
    EXPECT_EQ(counter->text(), QStringLiteral("0/200"));
    const struct {
        QString typed;
        QString kept;
    } cases[] = {
        {QString(250, QChar(u'中')), QString(200, QChar(u'中'))},
        {QString(199, QLatin1Char('a')) + QStringLiteral("😀bb"), QString(199, QLatin1Char('a'))},
        {QStringLiteral(" "), QStringLiteral(" ")},
    };
    for (const auto& c : cases) {
        edit->setPlainText(c.typed);
        EXPECT_EQ(edit->toPlainText(), c.kept);
        EXPECT_EQ(counter->text(), QStringLiteral("%1/200").arg(c.kept.size()));
        if (c.kept != c.typed) {
            EXPECT_EQ(edit->textCursor().position(), c.kept.size());
        }
    }
}

TEST_F(FeedbackDialogTest, AddsAtMostThreePicturesAndRemovesThemInOrder) {
    const QString a = picture(QStringLiteral("a.png")), b = picture(QStringLiteral("b.png")),
                  c = picture(QStringLiteral("c.png")), d = picture(QStringLiteral("d.png"));
    const QString big = m_dir + QStringLiteral("/big.png");
    testenv::writeFile(big, QByteArray(FeedbackDialog::kMaxPictureBytes + 1, 'x'));
    const QString exact = m_dir + QStringLiteral("/exact.png");
    testenv::writeFile(exact, QByteArray(FeedbackDialog::kMaxPictureBytes, 'x'));
    // Five chosen: only the first three count, and the large second one is skipped.
    choose({{a, big, b, c, d}, {a}, {exact, d}, {d}});
    FeedbackDialog dialog;
    auto* counter = dialog.findChild<QLabel*>(QStringLiteral("lblCount"));
    auto slotShown = [&dialog](int n) {
        return !dialog.findChild<QLabel*>(QStringLiteral("lblItem%1").arg(n))->isHidden();
    };

    pressAddBox(dialog);
    EXPECT_EQ(dialog.picturePaths(), (QStringList{a, b}));
    EXPECT_EQ(counter->text(), QStringLiteral("2/3"));
    EXPECT_TRUE(slotShown(1) && slotShown(2) && !slotShown(3));
    pressAddBox(dialog);  // already attached
    EXPECT_EQ(dialog.picturePaths(), (QStringList{a, b}));
    pressAddBox(dialog);  // one place left: exactly 5 MiB is accepted
    EXPECT_EQ(dialog.picturePaths(), (QStringList{a, b, exact}));
    EXPECT_EQ(counter->text(), QStringLiteral("3/3"));
    pressAddBox(dialog);  // full: no chooser
    EXPECT_EQ(m_choosersOpened, 3);

    QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("btnRemove1")), Qt::LeftButton);
    EXPECT_EQ(dialog.picturePaths(), (QStringList{b, exact}));
    EXPECT_EQ(counter->text(), QStringLiteral("2/3"));
    EXPECT_TRUE(slotShown(1) && slotShown(2) && !slotShown(3));
    pressAddBox(dialog);
    EXPECT_EQ(dialog.picturePaths(), (QStringList{b, exact, d}));
    EXPECT_TRUE(slotShown(3));
}
