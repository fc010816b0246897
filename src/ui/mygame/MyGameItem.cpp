#include "ui/mygame/MyGameItem.h"

#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include "db/DbUtil.h"
#include "dialogs/InputDialog.h"
#include "dialogs/MessageBox2.h"
#include "emulator/GameUtil.h"
#include "ui/gameitem/ProgressButton.h"
#include "ui/common/SignalMgr.h"
#include "app/GameLibrary.h"
#include "base/AppPaths.h"
#include "base/AppUtil2.h"
#include "base/DesktopOpener.h"
#include "base/FileUtil.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "base/PoolTask.h"
#include "widgets/QtFcLabel.h"

namespace {

// The name the label shows shortened, set once the name has been shown.
const char* const kFullNameProperty = "fullName";

// One icon per picture for every tile: a shared icon draws its picture once, not once per tile.
const QIcon& sharedIcon(const char* path) {
    static QHash<QString, QIcon> icons;
    const QString key = QLatin1String(path);
    auto it = icons.find(key);
    if (it == icons.end()) it = icons.insert(key, QIcon(key));
    return *it;
}

QToolButton* cornerButton(const char* name, const char* icon, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(sharedIcon(icon));
    button->setIconSize(QSize(16, 16));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// What the removal really did, for the user: `stoppedAt` names what stopped it, when something did.
void tellRemoval(GameLibrary::Removal removal, const QString& folder, const QString& stoppedAt) {
    const QString where = stoppedAt.isEmpty() ? folder : stoppedAt;
    switch (removal) {
        case GameLibrary::Removal::Folder:
            AppUtil2::success(MyGameItem::tr("删除成功"));
            break;
        case GameLibrary::Removal::Files:
            AppUtil2::warning(MyGameItem::tr("已删除游戏及其文件，文件夹未删除：%1").arg(folder));
            break;
        case GameLibrary::Removal::Partial:
            AppUtil2::warning(MyGameItem::tr("已从游戏库删除，部分文件未能删除：%1").arg(where));
            break;
        case GameLibrary::Removal::None:
            AppUtil2::warning(MyGameItem::tr("已从游戏库删除，游戏文件未删除：%1").arg(where));
            break;
    }
}

}  // namespace

Seam<MyGameItem::Prompt>& MyGameItem::promptSeam() {
    static auto* slot = new Seam<Prompt>(
        Prompt([](QWidget* parent, const QString& title, const QString& label, const QString& preset) {
            return InputDialog::getText(parent, title, label, QLineEdit::Normal, preset);
        }));
    return *slot;
}

MyGameItem::MyGameItem(QWidget* parent) : AbstractItem(parent) {
    setObjectName(QStringLiteral("MyGameItem"));
    resize(268, 216);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMinimumSize(268, 212);
    setMaximumSize(268, 220);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(2, 2, 2, 2);

    m_lbl = new QtFcLabel(this);
    m_lbl->setObjectName(QStringLiteral("lbl"));
    m_lbl->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_lbl->setFixedHeight(168);
    auto* coverLayout = new QVBoxLayout(m_lbl);
    coverLayout->setContentsMargins(4, 4, 4, 4);
    auto* hl = new QHBoxLayout();
    hl->setObjectName(QStringLiteral("hl"));
    m_btnRemove = cornerButton("btnRemove", ":/icon/ic_remove_white.svg", m_lbl);
    m_btnOpen = cornerButton("btnOpen", ":/icon/ic_open_white.svg", m_lbl);
    m_btnRename = cornerButton("btnRename", ":/icon/ic_rename.svg", m_lbl);
    hl->addWidget(m_btnRemove);
    hl->addWidget(m_btnOpen);
    hl->addWidget(m_btnRename);
    coverLayout->addLayout(hl);
    // The three buttons sit in the cover's bottom-right corner.
    coverLayout->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    coverLayout->setAlignment(hl, Qt::AlignRight | Qt::AlignBottom);
    layout->addWidget(m_lbl);

    auto* wigName = new QWidget(this);
    wigName->setObjectName(QStringLiteral("wigName"));
    wigName->setFixedHeight(48);
    auto* row = new QHBoxLayout(wigName);
    row->setSpacing(2);
    row->setContentsMargins(8, 0, 8, 0);
    m_lblName = new QLabel(wigName);
    m_lblName->setObjectName(QStringLiteral("lblName"));
    // The game's name is shown as it is, never as rich text.
    m_lblName->setTextFormat(Qt::PlainText);
    QFont nameFont = m_lblName->font();
    nameFont.setPointSize(11);
    m_lblName->setFont(nameFont);
    row->addWidget(m_lblName, 1);
    m_btnDownload = new ProgressButton(wigName);
    m_btnDownload->setObjectName(QStringLiteral("btnDownload"));
    m_btnDownload->setFixedSize(60, 28);
    m_btnDownload->setFont(nameFont);
    m_btnDownload->setFlat(false);
    row->addWidget(m_btnDownload);
    layout->addWidget(wigName);

    retranslate();
    setProgressButton(m_btnDownload);
    m_lbl->setPictureSize(QSize(70, 70));

    connect(m_btnRemove, &QToolButton::clicked, this, &MyGameItem::on_btnRemove_clicked);
    connect(m_btnOpen, &QToolButton::clicked, this, &MyGameItem::on_btnOpen_clicked);
    connect(m_btnRename, &QToolButton::clicked, this, &MyGameItem::on_btnRename_clicked);
}

MyGameItem::~MyGameItem() = default;

void MyGameItem::retranslate() {
    setWindowTitle(tr("MyGameItem"));
    m_btnRemove->setWhatsThis(tr("删除"));
    m_btnRemove->setToolTip(tr("删除"));
    m_btnOpen->setWhatsThis(tr("打开文件夹"));
    m_btnOpen->setToolTip(tr("打开文件夹"));
    m_btnRename->setToolTip(tr("重命名"));
    if (m_lblName->text().isEmpty()) m_lblName->setText(tr("名称"));
    if (!dbGame()) m_btnDownload->setText(tr("获取"));
}

void MyGameItem::changeEvent(QEvent* event) {
    AbstractItem::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

QString MyGameItem::fullName() const {
    const QVariant shown = m_lblName->property(kFullNameProperty);
    if (shown.isValid()) return shown.toString();
    return dbGame() ? QString::fromStdString(dbGame()->name) : QString();
}

void MyGameItem::showName(const QString& name) {
    const QFontMetrics metrics(m_lblName->font());
    m_lblName->setProperty(kFullNameProperty, name);
    m_lblName->setToolTip(plainToolTip(name));
    m_lblName->setText(metrics.elidedText(name, Qt::ElideRight, m_lblName->width(), Qt::TextSingleLine));
}

void MyGameItem::on_btnRemove_clicked() {
    if (!dbGame()) return;
    const auto answer = MessageBox2::showMessage(this, tr("提示"), tr("确认删除【%1】？").arg(fullName()),
                                                 QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel,
                                                 QMessageBox::NoButton);
    if (answer != QMessageBox::Ok || !dbGame()) return;
    // One removal per tile: a second click while the first runs would report on a folder already gone.
    m_btnRemove->setEnabled(false);
    const db::Game game = *dbGame();
    LOG_INFO("remove game {}", game.name);
    // A game's folder may hold gigabytes: the deletion leaves the GUI thread, and what it did comes
    // back to the hub whatever became of this tile meanwhile.
    auto work = [game] {
        QString stoppedAt;
        const GameLibrary::Removal removal = GameLibrary::removeFiles(game, &stoppedAt);
        const bool rowGone = DbUtil::remove<db::Game>(game.id);
        Handler::runInMain([game, removal, rowGone, stoppedAt] {
            const QString folder = QString::fromStdString(game.save_menu);
            if (!rowGone) {
                AppUtil2::error(tr("删除失败"));
                return;
            }
            if (SignalMgr::instance) emit SignalMgr::instance->gameRemoved(uint64_t(game.id));
            tellRemoval(removal, folder, stoppedAt);
        });
    };
    threadPool()->start(caughtTask("remove game", std::move(work)));
}

void MyGameItem::on_btnOpen_clicked() {
    if (!dbGame()) return;
    const db::Game game = *dbGame();
    const QStringList paths = GameUtil::getRomPaths(game);
    if (paths.isEmpty()) {
        LOG_ERROR("game paths is empty. game id {}", game.id);
        AppUtil2::warning(tr("获取游戏路径失败"));
        return;
    }
    const QString folder = FileUtil::parentDir(paths.first());
    // Only a folder that is there is handed to the file manager; what went wrong is said, naming it.
    if (!DesktopOpener::openFolderOrSay(folder, this))
        LOG_WARN("game folder {} of game {} not opened", folder, game.id);
}

void MyGameItem::on_btnRename_clicked() {
    if (!dbGame()) return;
    const QString current = fullName();
    const QString name = promptSeam().get()(this, tr("提示"), tr("请输入新游戏名称"), current).trimmed();
    if (name.isEmpty() || name == current || !dbGame()) return;
    const int64_t id = dbGame()->id;
    LOG_TRACE("rename game. id {}, {} -> {}", id, dbGame()->name, name);
    db::Game row;
    if (!DbUtil::getById(id, row)) {
        LOG_DEBUG("not found local game id {}", id);
        AppUtil2::error(tr("数据库中不存在该游戏"));
        return;
    }
    row.name = name.toStdString();
    if (!DbUtil::replace(row)) {
        AppUtil2::error(tr("修改失败"));
        return;
    }
    setDbGame(row);
    showName(name);
    AppUtil2::success(tr("修改成功"));
    emit renamed(qint64(id), name);
}
