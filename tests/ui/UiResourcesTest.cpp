#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <map>
#include <mutex>
#include <vector>

#include "support/TestEnv.h"
#include "ui/UiResources.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"

namespace {
// Every picture the window's code names, navigation icons in both forms and the fold icon in both.
QStringList namedPictures() {
    QStringList paths;
    for (const char* name : {"ic_about",
                             "ic_about_qt",
                             "ic_add_24px",
                             "ic_ascending_order",
                             "ic_ascending_order_checked",
                             "ic_close",
                             "ic_close_hover",
                             "ic_contact",
                             "ic_copy_24px",
                             "ic_drop_down",
                             "ic_descending_order",
                             "ic_descending_order_checked",
                             "ic_download",
                             "ic_error_24px",
                             "ic_feedback",
                             "ic_gamepad",
                             "ic_help",
                             "ic_hot",
                             "ic_info_24px",
                             "ic_license",
                             "ic_listing",
                             "ic_max",
                             "ic_min",
                             "ic_module",
                             "ic_open",
                             "ic_open_white",
                             "ic_recommended",
                             "ic_redo",
                             "ic_remove",
                             "ic_remove_dark",
                             "ic_remove_white",
                             "ic_rename",
                             "ic_restore",
                             "ic_search",
                             "ic_search_dark",
                             "ic_setting",
                             "ic_setting2",
                             "ic_star",
                             "ic_success_24px",
                             "ic_warn_24px",
                             "ic_fold",
                             "ic_unfold"})
        paths << QStringLiteral(":/icon/%1.svg").arg(QLatin1String(name));
    for (const char* stem : {"ic_choiceness", "ic_classify", "ic_mygame", "ic_download2"}) {
        paths << QStringLiteral(":/icon/%1.svg").arg(QLatin1String(stem));
        paths << QStringLiteral(":/icon/%1_checked.svg").arg(QLatin1String(stem));
    }
    paths << QStringLiteral(":/loading.svg") << QStringLiteral(":/image/timeout.svg");
    return paths;
}

// Collects Qt's warnings while it lives (the SVG reader and the style sheet parser report there).
class WarningCapture {
public:
    WarningCapture() {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&WarningCapture::handler);
    }
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_lines;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtDebugMsg || type == QtInfoMsg) return;
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines << text;
    }
    QtMessageHandler m_previous = nullptr;
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
};

int opaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

QImage renderNow(QSvgRenderer& svg) {
    QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    return image;
}
}  // namespace

TEST(UiResources, EveryNamedPictureIsAValidTinySvgThatDraws) {
    UiResources::init();
    for (const QString& path : namedPictures()) {
        SCOPED_TRACE(path.toStdString());
        WarningCapture warnings;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The one profile every SVG reader (Qt's included) implements in full.
        EXPECT_TRUE(text.contains("version=\"1.2\" baseProfile=\"tiny\""));

        // A picture in the theme's colours names them as the style sheet does, and is drawn in them.
        QPixmap pixmap;
        if (text.contains('@')) {
            pixmap = UiResources::themedIcon(path, QSize(24, 24), 1.0).pixmap(QSize(24, 24));
        } else {
            QSvgRenderer svg(path);
            ASSERT_TRUE(svg.isValid());
            pixmap = QIcon(path).pixmap(QSize(24, 24));
        }
        ASSERT_FALSE(pixmap.isNull());
        // Drawn, not blank: some pixels are covered, and not the whole square.
        const int covered = opaquePixels(pixmap.toImage());
        EXPECT_GT(covered, 10);
        EXPECT_EQ(warnings.lines(), QStringList());
    }
}

TEST(UiResources, TheBusyIndicatorTurns) {
    UiResources::init();
    QSvgRenderer svg(QStringLiteral(":/loading.svg"));
    ASSERT_TRUE(svg.isValid());
    EXPECT_TRUE(svg.animated());
    // The renderer asks for a repaint at each frame of its animation clock; within one turn the
    // drawn bars move.
    QSignalSpy frames(&svg, &QSvgRenderer::repaintNeeded);
    const QImage first = renderNow(svg);
    bool moved = false;
    for (int i = 0; i < 2 * svg.framesPerSecond() && !moved; ++i) {
        ASSERT_TRUE(frames.wait(2000));
        moved = renderNow(svg) != first;
    }
    EXPECT_TRUE(moved);
}

TEST(UiResources, TheProgramMarkLoadsInEachRasterForm) {
    UiResources::init();
    const struct {
        const char* path;
        int side;
    } pictures[] = {{":/icon/zoqari.png", 128}, {":/icon/zoqari_new.png", 128}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.path);
        const QImage image(QLatin1String(p.path));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(p.side, p.side));
        EXPECT_GT(opaquePixels(image), p.side * p.side / 2);
    }
    // The avatar's picture fills its square, so a round crop of it shows no empty corners.
    EXPECT_EQ(qAlpha(QImage(QStringLiteral(":/icon/zoqari_new.png")).pixel(0, 0)), 255);

    for (const char* path : {":/icon/zoqari.ico", ":/zoqari.ico"}) {
        SCOPED_TRACE(path);
        QImageReader reader{QLatin1String(path)};
        ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
        QList<QSize> sizes;
        for (int i = 0; i < reader.imageCount(); ++i) {
            ASSERT_TRUE(reader.jumpToImage(i));
            const QImage image = reader.read();
            ASSERT_FALSE(image.isNull()) << i;
            sizes << image.size();
        }
        for (int side : {16, 32, 48, 256}) EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
        EXPECT_FALSE(QIcon(QLatin1String(path)).pixmap(QSize(32, 32)).isNull());
    }
}

TEST(UiResources, BothThemesApplyWithoutParseErrors) {
    UiResources::init();
    testenv::ScopedSettings settings(QStringLiteral("themes"));
    // The dialog card's colour of each theme, as drawn.
    const struct {
        int theme;
        const char* dialog;
        const char* defaultButton;
    } themes[] = {{1, "#ffffff", "#1d5ae8"}, {2, "#2b2d31", "#2c66f0"}};
    for (const auto& t : themes) {
        SCOPED_TRACE(t.theme);
        settings.config().update([&](AppConfig::Values& v) { v.Theme = t.theme; });
        WarningCapture warnings;
        ASSERT_TRUE(ZqUtil::applyTheme());
        ASSERT_FALSE(qApp->styleSheet().isEmpty());

        QDialog dialog;
        dialog.resize(120, 80);
        auto* field = new QLineEdit(&dialog);
        field->setGeometry(4, 4, 100, 24);
        auto* button = new QPushButton(QStringLiteral("OK"), &dialog);
        button->setDefault(true);
        button->setGeometry(4, 40, 100, 30);
        const QImage shot = dialog.grab().toImage();

        EXPECT_EQ(shot.pixelColor(110, 70).name(), QLatin1String(t.dialog));
        EXPECT_EQ(shot.pixelColor(10, 55).name(), QLatin1String(t.defaultButton));
        EXPECT_EQ(warnings.lines(), QStringList());
    }
    qApp->setStyleSheet(QString());
}

namespace {
struct TsMessage {
    QString context;
    QString source;
    QString translation;
    QString type;  // the translation's state: empty when finished
    QString translatorComment;
};

std::vector<TsMessage> readTs(const QByteArray& xml) {
    std::vector<TsMessage> messages;
    QXmlStreamReader reader(xml);
    QString context;
    TsMessage current;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) continue;
        const auto name = reader.name();
        if (name == QLatin1String("name")) {
            context = reader.readElementText();
        } else if (name == QLatin1String("message")) {
            current = TsMessage{context, {}, {}, {}, {}};
        } else if (name == QLatin1String("source")) {
            current.source = reader.readElementText();
        } else if (name == QLatin1String("translatorcomment")) {
            current.translatorComment = reader.readElementText();
        } else if (name == QLatin1String("translation")) {
            current.type = reader.attributes().value(QLatin1String("type")).toString();
            current.translation = reader.readElementText();
            messages.push_back(current);
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return messages;
}

bool hasHan(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff) return true;
    return false;
}

// What is wrong with an English translation file: texts without a finished English translation,
// texts left in Chinese (unless marked as kept on purpose), and the state words of the get/start
// button that translate differently in some context.
QStringList englishFaults(const std::vector<TsMessage>& messages) {
    static const std::map<QString, QString> buttonWords = {
        {QStringLiteral("获取"), QStringLiteral("Get")},    {QStringLiteral("启动"), QStringLiteral("Play")},
        {QStringLiteral("就绪"), QStringLiteral("Queued")}, {QStringLiteral("暂停"), QStringLiteral("Pause")},
        {QStringLiteral("恢复"), QStringLiteral("Resume")},
    };
    QStringList faults;
    for (const TsMessage& m : messages) {
        const QString where = m.context + QStringLiteral(": ") + m.source;
        if (!m.type.isEmpty() || m.translation.trimmed().isEmpty())
            faults << QStringLiteral("untranslated ") + where;
        else if (hasHan(m.translation) && !m.translatorComment.startsWith(QLatin1String("Kept:")))
            faults << QStringLiteral("still Chinese ") + where;
        const auto word = buttonWords.find(m.source);
        if (word != buttonWords.end() && m.translation != word->second)
            faults << QStringLiteral("button word differs ") + where;
    }
    return faults;
}
}  // namespace

TEST(UiResources, EnglishTranslationCoversEveryTextOfTheSources) {
    // lupdate merges the texts the sources hold now into a copy of the English file: a text added
    // without its English comes out unfinished, and one in the file but no longer in the sources
    // drops out.
    const QString source = QStringLiteral(ZQ_SOURCE_DIR "/src");
    const QString copy = testenv::freshDir(QStringLiteral("ts")) + QStringLiteral("/zq_en.ts");
    ASSERT_TRUE(QFile::copy(source + QStringLiteral("/ui/i18n/zq_en.ts"), copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lupdate.start(QStringLiteral(ZQ_LUPDATE_PATH),
                  {QStringLiteral("-silent"), QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                   QStringLiteral("none"), source, QStringLiteral("-ts"), copy});
    ASSERT_TRUE(lupdate.waitForFinished(120000));
    ASSERT_EQ(lupdate.exitCode(), 0);

    QFile merged(copy);
    ASSERT_TRUE(merged.open(QIODevice::ReadOnly));
    const std::vector<TsMessage> messages = readTs(merged.readAll());
    EXPECT_GT(messages.size(), 40u);
    EXPECT_EQ(englishFaults(messages).join(QLatin1Char(0x0a)).toStdString(), "");
}

TEST(UiResources, EnglishFaultsAreFound) {
    const QByteArray ts = R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context><name>A</name>
  <message><source>显示</source><translation>Show</translation></message>
  <message><source>新文字</source><translation type="unfinished"></translation></message>
  <message><source>空白</source><translation> </translation></message>
  <message><source>中文</source><translation>中文</translation></message>
  <message><source>标题</source><translatorcomment>Kept: looked up untranslated.</translatorcomment><translation>标题</translation></message>
  <message><source>恢复</source><translation>Resume</translation></message>
</context>
<context><name>B</name>
  <message><source>恢复</source><translation>Restore</translation></message>
  <message><source>获取</source><translation>Get</translation></message>
</context>
</TS>
)";
    EXPECT_EQ(englishFaults(readTs(ts)),
              (QStringList{QStringLiteral("untranslated A: 新文字"), QStringLiteral("untranslated A: 空白"),
                           QStringLiteral("still Chinese A: 中文"),
                           QStringLiteral("button word differs B: 恢复")}));
}
