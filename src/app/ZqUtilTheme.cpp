// The theme (the style sheet and its palette) and the translator of the interface (ZqUtil::applyTheme,
// themeRoot, loadTranslator).

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QListView>
#include <QLocale>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QTranslator>
#include <QTreeView>
#include <algorithm>

#include "app/ThemeSheet.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/Log.h"

namespace {

// The translation files by code: 1 and 2 are the languages of the settings (Simplified Chinese,
// English); code + 10 is the second file of the same language.
QString translationFile(int code) {
    switch (code) {
        case 1:
            return QStringLiteral(":/i18n/zq_zh_CN.qm");
        case 2:
            return QStringLiteral(":/i18n/zq_en.qm");
        case 11:
            return QStringLiteral(":/i18n/zq2_zh_CN.qm");
        case 12:
            return QStringLiteral(":/i18n/zq2_en.qm");
        default:
            return QString();
    }
}

// Qt's own texts (the file dialog's labels, the stock buttons' words) in the language of the
// program's: they are written in English, so Chinese takes Qt's translation, shipped with the system.
constexpr int kChinese = 1;
void loadQtTranslation(int lang, bool chosen) {
    static QTranslator* qtTranslator = nullptr;
    if (!qtTranslator) qtTranslator = new QTranslator();
    QCoreApplication::removeTranslator(qtTranslator);
    // The stock dialogs' words that come from the locale, not a translation (a file's type), follow
    // a language the user chose too; otherwise they are the system's.
    if (chosen)
        QLocale::setDefault(lang == kChinese ? QLocale(QLocale::Chinese, QLocale::China)
                                             : QLocale(QLocale::English, QLocale::UnitedStates));
    if (lang != kChinese) return;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (qtTranslator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        QCoreApplication::installTranslator(qtTranslator);
        LOG_DEBUG("load translator success. {}", qtTranslator->filePath());
    } else {
        LOG_WARN("no translation of Qt's own texts in {}: the stock dialogs speak English", folder);
    }
}

// The stock file dialog (the import's, the feedback picture's) opens at a size of Qt's choosing that
// cuts its columns and its places: the first time each shows, it takes a size near the screen's
// middle, its columns as wide as what they show (the name the rest), its places their names' width.
class StockDialogFit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Before the dialog's own showing, which centres it over its parent at the size it has then.
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QFileDialog*>(watched)) fit(dialog);
        return false;
    }

private:
    static void fit(QFileDialog* dialog) {
        if (dialog->property("zqFitted").toBool()) return;
        dialog->setProperty("zqFitted", true);
        if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
            QHeaderView* header = view->header();
            header->setStretchLastSection(false);
            header->setSectionResizeMode(QHeaderView::ResizeToContents);
            header->setSectionResizeMode(0, QHeaderView::Stretch);
        }
        const QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
        const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        const QSize wanted(std::min(kFileDialogWidth, free.width() * 9 / 10),
                           std::min(kFileDialogHeight, free.height() * 9 / 10));
        dialog->resize(dialog->size().expandedTo(wanted));
        auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
        auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter"));
        if (places && splitter && splitter->count() == 2) {
            int widest = 0;
            const QAbstractItemModel* model = places->model();
            for (int row = 0; model && row < model->rowCount(); ++row)
                widest = std::max(widest, places->sizeHintForIndex(model->index(row, 0)).width());
            const int side = widest + places->frameWidth() * 2 + kPlacesRoom;
            splitter->setSizes({side, std::max(1, dialog->width() - side)});
        }
    }

    static constexpr int kFileDialogWidth = 860;
    static constexpr int kFileDialogHeight = 540;
    // Beside the places' widest name: their view's padding and a scroll bar's room.
    static constexpr int kPlacesRoom = 24;
};

// Qt 6.4 has no colour-scheme hint; a palette whose text is lighter than its window is a dark one.
bool systemPrefersDark() {
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

}  // namespace

QString ZqUtil::themeRoot(int theme) {
    // The folder named "night" holds the light theme, whatever its name says.
    return theme == 2 ? QStringLiteral(":/theme/dark") : QStringLiteral(":/theme/night");
}

bool ZqUtil::applyTheme() {
    int theme = AppConfig::instance->get().Theme;
    if (theme == 0) theme = systemPrefersDark() ? 2 : 1;
    // The themes are compiled into the program; registering one means finding its palette, which
    // the one style sheet takes its colours from.
    const QString root = themeRoot(theme);
    if (!QFile::exists(root)) {
        LOG_ERROR("fail to register resource. {}", root);
        return false;
    }
    QMap<QString, QString> palette;
    const Result<QString> sheet = ThemeSheet::load(root, &palette);
    if (!sheet) {
        LOG_ERROR("fail to register resource. {}", root);
        LOG_ERROR("theme: {}", sheet.status().logText());
        return false;
    }
    LOG_INFO("register resource success. {}", root);
    // Before the sheet: widgets repolished by it paint with the new palette's colours.
    ThemeSheet::setCurrent(palette);
    // Only a widgets application has a style sheet; a console or GUI-only process just keeps the
    // choice in the log.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setStyleSheet(sheet.value());
        // Qt's stock dialogs are the program's too: at a size that shows them whole.
        static QPointer<StockDialogFit> fit;
        if (!fit) {
            fit = new StockDialogFit(app);
            app->installEventFilter(fit);
        }
    }
    return true;
}

bool ZqUtil::loadTranslator(int code) {
    static QTranslator* uiTranslator = nullptr;
    static QTranslator* secondTranslator = nullptr;
    if (!uiTranslator) uiTranslator = new QTranslator();
    if (!secondTranslator) secondTranslator = new QTranslator();
    QCoreApplication::removeTranslator(uiTranslator);
    QCoreApplication::removeTranslator(secondTranslator);

    int lang = 1;
    bool loaded = false;
    if (code != 0) {
        lang = code;
        loaded = uiTranslator->load(translationFile(code));
    } else {
        loaded = uiTranslator->load(QLocale(), QStringLiteral("zq"), QStringLiteral("_"),
                                    QStringLiteral(":/i18n/"));
        if (loaded) {
            const QString path = uiTranslator->filePath();
            if (path.endsWith(QLatin1String("zq_en.qm"))) {
                lang = 2;
            } else if (path.endsWith(QLatin1String("zq_zh_CN.qm"))) {
                lang = 1;
            }
        }
    }

    // Qt's own texts before the program's: the translator installed last is asked first, so the
    // program's own words for some of Qt's texts (its buttons' "取消") stay its own.
    loadQtTranslation(lang, code != 0);
    if (loaded) {
        QCoreApplication::installTranslator(uiTranslator);
        LOG_INFO("load translator success. {}", uiTranslator->filePath());
    } else if (code == 0) {
        // A system language the program has no texts for is an ordinary state: the texts stay in
        // the source language.
        LOG_INFO("no translation for the system language {}, the texts stay in Chinese", QLocale().name());
    } else {
        LOG_ERROR("load translator fail. {}", translationFile(code));
    }
    if (secondTranslator->load(translationFile(lang + 10)))
        QCoreApplication::installTranslator(secondTranslator);

    AppConfig::instance->update([&](AppConfig::Values& v) { v.Lang = lang; });
    return loaded;
}
