#include "ui/setting/SettingDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/DesktopOpener.h"
#include "dialogs/MessageBox2.h"
#include "download/DownloadMgr.h"
#include "ui/setting/UpdateCheck.h"

namespace {

// Where every page's content starts: the general page's headings, the licence page's intro and
// text, the lists' first cards.
constexpr int kPageMargin = 16;
// The lists' room around each row; a row keeps as much again at its sides (ItemRowForm), so its
// card starts at the page's margin.
constexpr int kListSpacing = kPageMargin / 2;

QPushButton* pageButton(const char* name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setCheckable(true);
    button->setAutoDefault(false);
    button->setFixedHeight(60);
    button->setIconSize(QSize(24, 24));
    return button;
}

QRadioButton* radio(const char* name, QWidget* parent) {
    auto* button = new QRadioButton(parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

QPushButton* rowButton(const char* name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

// A row of controls under its heading, packed to the left: close under its heading, further from
// the row before. It starts with an empty item that SettingDialog::evenRowHeights makes as high as
// the highest row; the gap before the next heading (in `gaps`, null for the first row) is measured
// from the row's own controls.
constexpr int kHeadingGap = 8;
constexpr int kRowGap = 16;
// Between the buttons at the right of a row.
constexpr int kButtonGap = 8;
QHBoxLayout* row(QVBoxLayout* page, QList<QSpacerItem*>* gaps, QLabel* heading, QList<QHBoxLayout*>* rows) {
    QSpacerItem* gap = nullptr;
    if (page->count() > 0) {
        page->addSpacing(kRowGap);
        gap = page->itemAt(page->count() - 1)->spacerItem();
    }
    gaps->append(gap);
    page->addWidget(heading);
    page->addSpacing(kHeadingGap);
    auto* line = new QHBoxLayout();
    line->setSpacing(24);
    line->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed));
    rows->append(line);
    page->addLayout(line);
    return line;
}

}  // namespace

Seam<SettingDialog::FolderChooser>& SettingDialog::folderChooserSeam() {
    static auto* slot = new Seam<FolderChooser>(FolderChooser([](QWidget*) {
        return QFileDialog::getExistingDirectory(nullptr, QString(), QString(), QFileDialog::ShowDirsOnly);
    }));
    return *slot;
}

Seam<SettingDialog::Exit>& SettingDialog::exitSeam() {
    static auto* slot = new Seam<Exit>(Exit([](int code) { ZqUtil::exitEventLoop(code); }));
    return *slot;
}

SettingDialog::SettingDialog(QWidget* parent) : BaseDialog(parent) {
    setObjectName(QStringLiteral("SettingDialog"));
    resize(821, 638);
    buildForm();
    setWindowTitle(tr("设置"));
    initTitleBar(findChild<QWidget*>(QStringLiteral("wigTitleBar")));
    initView();
    // Connected before any row's button exists, so on one signal a finished row is refreshed first
    // and its button then takes its final text.
    if (DownloadMgr::instance)
        connect(DownloadMgr::instance, &DownloadMgr::taskStatusChanged, this,
                &SettingDialog::onTaskStatusChanged);
    // The dialog is on screen before the lists are read.
    QTimer::singleShot(100, this, [this] {
        initEmuViewIfNeed();
        initModuleViewIfNeed();
    });
}

SettingDialog::~SettingDialog() = default;

void SettingDialog::buildForm() {
    const Frame frame = buildFrame(QStringLiteral("verticalLayout_10"), 1);
    auto* central = new QHBoxLayout(frame.central);
    central->setObjectName(QStringLiteral("horizontalLayout_6"));
    central->setSpacing(0);
    central->setContentsMargins(0, 0, 0, 0);

    central->addWidget(buildPageButtons(frame.central));

    m_stack = new QStackedWidget(frame.central);
    m_stack->setObjectName(QStringLiteral("stack"));
    m_pageRoutine = buildRoutinePage();
    m_stack->addWidget(m_pageRoutine);

    buildLicensePage();
    m_stack->addWidget(m_pageLicense);

    m_pageEmu = buildListPage("pageEmu", "verticalLayout_3", "lstEmu", &m_lstEmu);
    m_pageModule = buildListPage("pageModule", "verticalLayout_4", "lstModule", &m_lstModule);
    central->addWidget(m_stack, 1);

    connect(m_btnRoutine, &QPushButton::clicked, this, &SettingDialog::on_btnRoutine_clicked);
    connect(m_btnEmu, &QPushButton::clicked, this, &SettingDialog::on_btnEmu_clicked);
    connect(m_btnModule, &QPushButton::clicked, this, &SettingDialog::on_btnModule_clicked);
    connect(m_btnLicense, &QPushButton::clicked, this, &SettingDialog::on_btnLicense_clicked);
    connect(m_btnPathChange, &QPushButton::clicked, this, &SettingDialog::on_btnPathChange_clicked);
    connect(m_btnPathOpen, &QPushButton::clicked, this, &SettingDialog::on_btnPathOpen_clicked);
    connect(m_btnUpdate, &QPushButton::clicked, this, &SettingDialog::on_btnUpdate_clicked);
    connect(m_stack, &QStackedWidget::currentChanged, this, &SettingDialog::on_stack_currentChanged);
    connect(m_bgLanguage, &QButtonGroup::idClicked, this, &SettingDialog::on_bgLanguage_idClicked);
    connect(m_bgTheme, &QButtonGroup::idClicked, this, &SettingDialog::on_bgTheme_idClicked);
    retranslate();
}

// The column of page buttons on the left.
QWidget* SettingDialog::buildPageButtons(QWidget* central) {
    auto* left = new QWidget(central);
    left->setObjectName(QStringLiteral("wigLeft"));
    // At least this wide; wider where a page's name needs it (see fitPageButtons).
    left->setFixedWidth(kPageColumnWidth);
    m_wigLeft = left;
    auto* column = new QVBoxLayout(left);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    m_btnRoutine = pageButton("btnRoutine", left);
    m_btnEmu = pageButton("btnEmu", left);
    m_btnModule = pageButton("btnModule", left);
    m_btnLicense = pageButton("btnLicense", left);
    m_pageButtons = new QButtonGroup(this);
    m_pageButtons->setObjectName(QStringLiteral("buttonGroup"));
    for (QPushButton* b : {m_btnRoutine, m_btnEmu, m_btnModule, m_btnLicense}) {
        column->addWidget(b);
        m_pageButtons->addButton(b);
    }
    m_btnRoutine->setChecked(true);
    column->addStretch(1);
    return left;
}

void SettingDialog::buildLicensePage() {
    m_pageLicense = new QWidget(m_stack);
    m_pageLicense->setObjectName(QStringLiteral("pageLicense"));
    auto* licenseLayout = new QVBoxLayout(m_pageLicense);
    licenseLayout->setObjectName(QStringLiteral("verticalLayout_12"));
    licenseLayout->setSpacing(0);
    // The list runs to the dialog's edge, as the other pages' lists do: a strip under it would
    // show a line cut in half above an empty band. Its text keeps its own margin at its end.
    licenseLayout->setContentsMargins(0, 0, 0, 0);
    // The licence texts are kept as their authors wrote them (in English): a line in the
    // interface's language says what they are.
    m_lblLicenseIntro = new QLabel(m_pageLicense);
    m_lblLicenseIntro->setObjectName(QStringLiteral("lblLicenseIntro"));
    m_lblLicenseIntro->setWordWrap(true);
    // The intro and the list start at one left edge, the page's margin: the list's document margin
    // (its text edit has no padding of its own, see the style sheet).
    m_lblLicenseIntro->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, 4);
    licenseLayout->addWidget(m_lblLicenseIntro);
    m_edtLicense = new QTextEdit(m_pageLicense);
    m_edtLicense->setObjectName(QStringLiteral("edtLicense"));
    m_edtLicense->setReadOnly(true);
    m_edtLicense->setFrameShape(QFrame::NoFrame);
    m_edtLicense->setFocusPolicy(Qt::NoFocus);
    m_edtLicense->setUndoRedoEnabled(false);
    licenseLayout->addWidget(m_edtLicense);
}

// A page holding one list, added to the stack.
QWidget* SettingDialog::buildListPage(const char* page, const char* layoutName, const char* list,
                                      QListWidget** out) {
    auto* w = new QWidget(m_stack);
    w->setObjectName(QLatin1String(page));
    auto* layout = new QVBoxLayout(w);
    layout->setObjectName(QLatin1String(layoutName));
    layout->setSpacing(0);
    // The first card starts at the page's margin; the list runs to the dialog's other edges.
    layout->setContentsMargins(0, kPageMargin - kListSpacing, 0, 0);
    *out = new QListWidget(w);
    (*out)->setObjectName(QLatin1String(list));
    (*out)->setSpacing(kListSpacing);
    (*out)->setItemAlignment(Qt::AlignCenter);
    (*out)->setResizeMode(QListView::Fixed);
    (*out)->setSelectionMode(QAbstractItemView::NoSelection);
    (*out)->setFocusPolicy(Qt::NoFocus);
    (*out)->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(*out);
    m_stack->addWidget(w);
    return w;
}

QWidget* SettingDialog::buildRoutinePage() {
    auto* page = new QWidget(m_stack);
    page->setObjectName(QStringLiteral("pageRoutine"));
    auto* layout = new QVBoxLayout(page);
    layout->setObjectName(QStringLiteral("verticalLayout_9"));
    // The rows keep their gaps themselves (see row()).
    layout->setSpacing(0);
    layout->setContentsMargins(kPageMargin, kPageMargin, kPageMargin, kPageMargin);
    const char* const titleNames[7] = {"lblSubTitle1", "lblSubTitle2", "lblSubTitle3",  "lblSubTitle4_2",
                                       "lblSubTitle4", "lblSubTitle5", "lblSubTitle4_3"};
    for (int i = 0; i < 7; ++i) {
        m_titles[i] = new QLabel(page);
        m_titles[i]->setObjectName(QLatin1String(titleNames[i]));
        QFont bold = m_titles[i]->font();
        bold.setBold(true);
        m_titles[i]->setFont(bold);
    }

    buildRoutineBehaviour(page, layout);
    buildRoutineLanguageAndPath(page, layout);
    buildRoutineUpdateAndTheme(page, layout);

    layout->addStretch(1);
    return page;
}

// Starting with the system, closing the window, the game control mode.
void SettingDialog::buildRoutineBehaviour(QWidget* page, QVBoxLayout* layout) {
    QHBoxLayout* line = row(layout, &m_rowGaps, m_titles[0], &m_rows);
    m_chkStartup = new QCheckBox(page);
    m_chkStartup->setObjectName(QStringLiteral("chkStartup"));
    line->addWidget(m_chkStartup);
    line->addStretch(1);

    line = row(layout, &m_rowGaps, m_titles[1], &m_rows);
    m_rbTray = radio("rbTray", page);
    m_rbExitApp = radio("rbExitApp", page);
    auto* closeGroup = new QButtonGroup(this);
    closeGroup->setObjectName(QStringLiteral("buttonGroup_2"));
    for (QRadioButton* b : {m_rbTray, m_rbExitApp}) {
        closeGroup->addButton(b);
        line->addWidget(b);
    }
    m_rbTray->setChecked(true);
    line->addStretch(1);

    line = row(layout, &m_rowGaps, m_titles[2], &m_rows);
    m_rbAuto = radio("rbAuto", page);
    m_rbGamepad = radio("rbGamepad", page);
    m_rbKeyboard = radio("rbKeyboard", page);
    auto* modeGroup = new QButtonGroup(this);
    modeGroup->setObjectName(QStringLiteral("buttonGroup_3"));
    for (QRadioButton* b : {m_rbAuto, m_rbGamepad, m_rbKeyboard}) {
        modeGroup->addButton(b);
        line->addWidget(b);
    }
    m_rbAuto->setChecked(true);
    line->addStretch(1);
}

void SettingDialog::buildRoutineLanguageAndPath(QWidget* page, QVBoxLayout* layout) {
    QHBoxLayout* line = row(layout, &m_rowGaps, m_titles[3], &m_rows);
    m_rbCN = radio("rbCN", page);
    m_rbEN = radio("rbEN", page);
    m_rbTW = radio("rbTW", page);
    m_bgLanguage = new QButtonGroup(this);
    m_bgLanguage->setObjectName(QStringLiteral("bgLanguage"));
    int id = 1;
    for (QRadioButton* b : {m_rbCN, m_rbEN, m_rbTW}) {
        m_bgLanguage->addButton(b, id++);
        line->addWidget(b);
    }
    line->addStretch(1);

    line = row(layout, &m_rowGaps, m_titles[4], &m_rows);
    m_edtPath = new QLineEdit(page);
    m_edtPath->setObjectName(QStringLiteral("edtPath"));
    m_edtPath->setReadOnly(true);
    m_edtPath->setFocusPolicy(Qt::NoFocus);
    // As high as the buttons beside it.
    m_edtPath->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_btnPathChange = rowButton("btnPathChange", page);
    m_btnPathOpen = rowButton("btnPathOpen", page);
    line->setSpacing(kButtonGap);
    line->addWidget(m_edtPath, 1);
    line->addWidget(m_btnPathChange);
    line->addWidget(m_btnPathOpen);

    // What is wrong with the download folder, said where the user looks for it.
    m_lblPathError = new QLabel(page);
    m_lblPathError->setObjectName(QStringLiteral("lblPathError"));
    m_lblPathError->setTextFormat(Qt::PlainText);
    m_lblPathError->setWordWrap(true);
    // Its gap to the row above, taken only while it shows.
    m_lblPathError->setContentsMargins(0, kHeadingGap, 0, 0);
    m_lblPathError->hide();
    layout->addWidget(m_lblPathError);
}

void SettingDialog::buildRoutineUpdateAndTheme(QWidget* page, QVBoxLayout* layout) {
    QHBoxLayout* line = row(layout, &m_rowGaps, m_titles[5], &m_rows);
    m_rbUpdateStartup = radio("rbUpdateStartup", page);
    m_rbUpdateManual = radio("rbUpdateManual", page);
    auto* updateGroup = new QButtonGroup(this);
    updateGroup->setObjectName(QStringLiteral("buttonGroup_4"));
    for (QRadioButton* b : {m_rbUpdateStartup, m_rbUpdateManual}) {
        updateGroup->addButton(b);
        line->addWidget(b);
    }
    m_rbUpdateStartup->setChecked(true);
    // Under the download folder's first button, as wide (see alignButtons).
    line->addStretch(1);
    m_btnUpdate = rowButton("btnUpdate", page);
    line->addWidget(m_btnUpdate);
    m_updateTail = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    line->addSpacerItem(m_updateTail);

    line = row(layout, &m_rowGaps, m_titles[6], &m_rows);
    m_rbThemeAuto = radio("rbThemeAuto", page);
    m_rbThemeLight = radio("rbThemeLight", page);
    m_rbThemeDark = radio("rbThemeDark", page);
    m_bgTheme = new QButtonGroup(this);
    m_bgTheme->setObjectName(QStringLiteral("bgTheme"));
    int id = 0;
    for (QRadioButton* b : {m_rbThemeAuto, m_rbThemeLight, m_rbThemeDark}) {
        m_bgTheme->addButton(b, id++);
        line->addWidget(b);
    }
    m_rbThemeLight->setChecked(true);
    line->addStretch(1);
}

void SettingDialog::retranslate() {
    m_btnRoutine->setText(tr("常规设置"));
    m_btnEmu->setText(tr("模拟器设置"));
    m_btnModule->setText(tr("必备组件"));
    m_btnLicense->setText(tr("开源许可"));
    m_lblLicenseIntro->setText(
        tr("佐卡模拟器基于以下开源软件构建，各软件按其下方注明的许可证使用。"
           "许可证以原文（英文）列出，全文随各软件自己的软件包提供。"));
    const QString titles[7] = {tr("启动设置"), tr("关闭应用时"), tr("游戏操作"), tr("语言"),
                               tr("下载路径"), tr("更新"),       tr("主题")};
    for (int i = 0; i < 7; ++i) m_titles[i]->setText(titles[i]);
    m_chkStartup->setText(tr("开机自启动"));
    m_rbTray->setText(tr("最小化到托盘"));
    m_rbExitApp->setText(tr("退出应用"));
    m_rbAuto->setText(tr("自动"));
    m_rbGamepad->setText(tr("游戏手柄"));
    m_rbKeyboard->setText(tr("键盘"));
    // Each language is named in itself, whatever the language in use.
    m_rbCN->setText(QStringLiteral("简体中文"));
    m_rbEN->setText(QStringLiteral("English"));
    m_rbTW->setText(QStringLiteral("繁體中文"));
    m_btnPathChange->setText(tr("更改"));
    m_btnPathOpen->setText(tr("打开"));
    m_rbUpdateStartup->setText(tr("启动时检查"));
    m_rbUpdateManual->setText(tr("手动更新"));
    m_btnUpdate->setText(tr("立即检查"));
    m_rbThemeAuto->setText(tr("跟随系统"));
    m_rbThemeLight->setText(tr("浅色"));
    m_rbThemeDark->setText(tr("深色"));
    fitPageButtons();
    alignFirstChoices();
    alignButtons();
    evenRowHeights();
}

void SettingDialog::showEvent(QShowEvent* event) {
    BaseDialog::showEvent(event);
    evenRowHeights();
    revealWantedEmulator();
}

void SettingDialog::evenRowHeights() {
    // Every row of the general page is as high as the highest (a field or a button beside the
    // choices): each centres its controls, so its text stands as far under its heading as any
    // other row's. The next heading then stands as far under the row's own controls as under any
    // other row's: a row of choices gives back the room its centring left under them.
    QList<int> own;
    int highest = 0;
    for (QHBoxLayout* line : m_rows) {
        int tallest = 0;
        for (int i = 0; i < line->count(); ++i)
            if (QWidget* w = line->itemAt(i)->widget()) {
                w->ensurePolished();
                if (!w->isHidden()) tallest = std::max(tallest, w->sizeHint().height());
            }
        own.append(tallest);
        highest = std::max(highest, tallest);
    }
    bool changed = false;
    for (int r = 0; r < m_rows.size(); ++r) {
        QSpacerItem* strut = m_rows[r]->itemAt(0)->spacerItem();
        if (strut && strut->sizeHint().height() != highest) {
            strut->changeSize(0, highest, QSizePolicy::Fixed, QSizePolicy::Fixed);
            m_rows[r]->invalidate();
            changed = true;
        }
        // The room a centred control leaves under itself (the larger half).
        const int under = (highest - own[r]) - (highest - own[r]) / 2;
        QSpacerItem* gap = r + 1 < m_rowGaps.size() ? m_rowGaps[r + 1] : nullptr;
        const int wanted = std::max(0, kRowGap - under);
        if (gap && gap->sizeHint().height() != wanted) {
            gap->changeSize(0, wanted, QSizePolicy::Fixed, QSizePolicy::Fixed);
            changed = true;
        }
    }
    if (changed && m_pageRoutine && m_pageRoutine->layout()) m_pageRoutine->layout()->invalidate();
}

void SettingDialog::fitPageButtons() {
    // The checked page's name is drawn bold: the column holds every name bold, after its icon,
    // with as much room at its right as the style sheet gives at its left.
    constexpr int kIconGap = 4;  // between a push button's icon and its text
    int width = kPageColumnWidth;
    for (QPushButton* b : {m_btnRoutine, m_btnEmu, m_btnModule, m_btnLicense}) {
        b->ensurePolished();
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        option.icon = b->icon();
        option.iconSize = b->iconSize();
        const int side = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b).left();
        QFont bold = b->font();
        bold.setBold(true);
        width = std::max(width, side + b->iconSize().width() + kIconGap +
                                    QFontMetrics(bold).horizontalAdvance(b->text()) + side);
    }
    m_wigLeft->setFixedWidth(width);
}

void SettingDialog::alignButtons() {
    // The buttons at the right of the rows share one width, and the update check stands under the
    // download folder's first button.
    int width = 0;
    for (QPushButton* b : {m_btnPathChange, m_btnPathOpen, m_btnUpdate}) {
        b->ensurePolished();
        b->setMinimumWidth(0);
        b->setMaximumWidth(QWIDGETSIZE_MAX);
        width = std::max(width, b->sizeHint().width());
    }
    for (QPushButton* b : {m_btnPathChange, m_btnPathOpen, m_btnUpdate}) b->setFixedWidth(width);
    m_updateTail->changeSize(kButtonGap + width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (m_btnUpdate->parentWidget() && m_btnUpdate->parentWidget()->layout())
        m_btnUpdate->parentWidget()->layout()->invalidate();
}

void SettingDialog::alignFirstChoices() {
    // The rows' choices stand in columns: every first choice as wide as the widest of them, every
    // second one as wide as the widest second one (each at least 130), so the second and third
    // choices of every row start on the same line, whatever the language's texts need.
    const std::initializer_list<QWidget*> columns[2] = {
        {m_chkStartup, m_rbTray, m_rbAuto, m_rbCN, m_rbUpdateStartup, m_rbThemeAuto},
        {m_rbExitApp, m_rbGamepad, m_rbEN, m_rbUpdateManual, m_rbThemeLight}};
    for (const auto& column : columns) {
        int width = kFirstChoiceWidth;
        for (QWidget* w : column) width = std::max(width, w->sizeHint().width());
        for (QWidget* w : column) w->setFixedWidth(width);
    }
}

void SettingDialog::initView() {
    m_btnRoutine->setIcon(QIcon(QStringLiteral(":/icon/ic_setting2.svg")));
    m_btnEmu->setIcon(QIcon(QStringLiteral(":/icon/ic_gamepad.svg")));
    m_btnModule->setIcon(QIcon(QStringLiteral(":/icon/ic_module.svg")));
    m_btnLicense->setIcon(QIcon(QStringLiteral(":/icon/ic_license.svg")));

    const AppConfig::Values v = AppConfig::instance ? AppConfig::instance->get() : AppConfig::defaults();
    m_chkStartup->setChecked(v.Startup);
    m_rbTray->setChecked(v.IsTray);
    m_rbExitApp->setChecked(!v.IsTray);
    // In an exclusive group unchecking does nothing, so a mode outside 0 to 2 keeps "automatic".
    m_rbAuto->setChecked(v.ControlMode == 0);
    m_rbGamepad->setChecked(v.ControlMode == 1);
    m_rbKeyboard->setChecked(v.ControlMode == 2);
    m_edtPath->setText(QDir::toNativeSeparators(v.RomPath));
    showFolderProblem(folderInUseProblem(v.RomPath));
    m_rbUpdateStartup->setChecked(v.CheckUpdate);
    m_rbUpdateManual->setChecked(!v.CheckUpdate);
    // A value without a button (an edited file) shows the first choice of its group.
    if (QAbstractButton* b = m_bgLanguage->button(v.Lang))
        b->setChecked(true);
    else
        m_rbCN->setChecked(true);
    if (QAbstractButton* b = m_bgTheme->button(v.Theme))
        b->setChecked(true);
    else
        m_rbThemeLight->setChecked(true);
    m_rbTW->hide();

    m_edtLicense->document()->setDocumentMargin(kPageMargin);
    QFile license(QStringLiteral(":/files/license.md"));
    if (license.open(QIODevice::ReadOnly | QIODevice::Text))
        m_edtLicense->setPlainText(QString::fromUtf8(license.readAll()));

    m_btnRoutine->click();
}

void SettingDialog::on_btnRoutine_clicked() {
    m_stack->setCurrentWidget(m_pageRoutine);
}

void SettingDialog::on_btnEmu_clicked() {
    saveIni();
    m_stack->setCurrentWidget(m_pageEmu);
}

void SettingDialog::on_btnModule_clicked() {
    saveIni();
    m_stack->setCurrentWidget(m_pageModule);
}

void SettingDialog::on_btnLicense_clicked() {
    saveIni();
    m_stack->setCurrentWidget(m_pageLicense);
}

void SettingDialog::on_btnPathChange_clicked() {
    const QString chosen = folderChooserSeam().get()(this);
    // Nothing is stored before the next save, which checks the folder.
    if (!chosen.isEmpty()) m_edtPath->setText(QDir::toNativeSeparators(chosen));
}

void SettingDialog::on_btnPathOpen_clicked() {
    DesktopOpener::openFolderOrSay(QDir::fromNativeSeparators(m_edtPath->text()), this);
}

void SettingDialog::on_btnUpdate_clicked() {
    // The manual check works on the settings as shown, and the update may end the program.
    saveIni();
    UpdateCheck::needUpdate(true, this);
}

void SettingDialog::on_stack_currentChanged(int index) {
    // The page's button reads as the one chosen, however the page was reached.
    const QWidget* page = m_stack->widget(index);
    if (QPushButton* button = page == m_pageRoutine  ? m_btnRoutine
                              : page == m_pageEmu    ? m_btnEmu
                              : page == m_pageModule ? m_btnModule
                                                     : m_btnLicense)
        button->setChecked(true);
    if (index == m_stack->indexOf(m_pageEmu))
        initEmuViewIfNeed();
    else if (index == m_stack->indexOf(m_pageModule))
        initModuleViewIfNeed();
}

void SettingDialog::on_bgLanguage_idClicked(int id) {
    const int current = AppConfig::instance ? AppConfig::instance->get().Lang : 0;
    askRestart(id, current, tr("更改语言需重新打开软件后才生效，是否立即重新打开？"));
}

void SettingDialog::on_bgTheme_idClicked(int id) {
    const int current = AppConfig::instance ? AppConfig::instance->get().Theme : 1;
    askRestart(id, current, tr("更改主题需重新打开软件后才生效，是否立即重新打开？"));
}

void SettingDialog::askRestart(int id, int current, const QString& text) {
    if (id == current) return;
    const QMessageBox::StandardButton answer = MessageBox2::showMessage(
        this, tr("提示"), text, QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel,
        QMessageBox::NoButton, {{QMessageBox::Ok, tr("重新打开", "the button that restarts")}});
    if (answer != QMessageBox::Ok) return;
    // Closing stores the new choice first, so the next start picks it up; a refused download
    // folder or a settings file that was not written keeps the dialog, and the program, as they
    // are: a restart would lose the choice.
    if (saveIni(true) != Saved::Yes) return;
    BaseDialog::done(0);
    exitSeam().get()(kRestartExitCode);
}
