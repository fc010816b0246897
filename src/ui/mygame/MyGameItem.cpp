#include "ui/mygame/MyGameItem.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/GameLibrary.h"
#include "base/AppPaths.h"
#include "base/AppUtil2.h"
#include "base/DesktopOpener.h"
#include "base/FileUtil.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "base/PoolTask.h"
#include "db/DbUtil.h"
#include "dialogs/InputDialog.h"
#include "dialogs/MessageBox2.h"
#include "dialogs/ModalRunner.h"
#include "download/DownloadMgr.h"
#include "download/DownloadTask.h"
#include "emulator/GameUtil.h"
#include "ui/common/SignalMgr.h"
#include "ui/gameitem/ProgressButton.h"
#include "widgets/QtFcLabel.h"

namespace {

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

// What the removal really did, for the user, where the row is gone: the entry that stopped the
// deletion, or else the game's folder, names where to look.
void tellRemoval(const Result<GameLibrary::Deleted>& removal, const QString& folder) {
    if (removal) {
        if (removal.value() == GameLibrary::Deleted::Folder)
            AppUtil2::success(MyGameItem::tr("删除成功"));
        else
            AppUtil2::warning(MyGameItem::tr("已删除游戏及其文件，文件夹未删除：%1").arg(folder));
        return;
    }
    const QString stoppedAt = removal.status().args().value(0);
    const QString where = stoppedAt.isEmpty() ? folder : stoppedAt;
    if (removal.status().code() == Status::Code::Failed)
        AppUtil2::warning(MyGameItem::tr("已从游戏库删除，部分文件未能删除：%1").arg(where));
    else
        AppUtil2::warning(MyGameItem::tr("已从游戏库删除，游戏文件未删除：%1").arg(where));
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
    // The page gives the tile its cell's width, near 268 px, so that whole tiles fill its rows.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMinimumSize(134, 212);
    setMaximumSize(QWIDGETSIZE_MAX, 220);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(2, 2, 2, 2);

    m_lbl = new QtFcLabel(this);
    m_lbl->setObjectName(QStringLiteral("lbl"));
    m_lbl->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_lbl->setFixedHeight(168);
    // The badges and the corner buttons keep the name row's side margins (both rows span the same
    // width), so they line up with the name and the button under them.
    const int side = AbstractItem::kNameRowMargin;
    auto* coverLayout = new QVBoxLayout(m_lbl);
    coverLayout->setContentsMargins(side, 4, side, 4);
    m_lbl->setBadgeInset(side);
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

    const NameRow nameRow = buildNameRow();
    m_lblName = nameRow.name;
    m_btnDownload = nameRow.button;
    m_btnDownload->setFixedHeight(28);
    m_btnDownload->fitEveryState(60);
    layout->addWidget(nameRow.row);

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
    if (!dbGame()) m_btnDownload->setOffer(ProgressButton::Offer::Fetch);
}

void MyGameItem::changeEvent(QEvent* event) {
    AbstractItem::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

QString MyGameItem::fullName() const {
    return dbGame() ? QString::fromStdString(dbGame()->name) : QString();
}

void MyGameItem::on_btnRemove_clicked() {
    if (!dbGame()) return;
    // One removal per tile: a second click while the first is asked or runs would report on a
    // folder already gone.
    m_btnRemove->setEnabled(false);
    QWidget* parent = ModalRunner::dialogParent(this);
    ModalRunner::later(parent, [parent, tile = QPointer<MyGameItem>(this), game = *dbGame(),
                                name = fullName()] { askRemoval(parent, tile, game, name); });
}

void MyGameItem::askRemoval(QWidget* parent, QPointer<MyGameItem> tile, const db::Game& game,
                            const QString& name) {
    // The safe answer is the default, as in every question whose yes deletes or quits.
    const auto answer =
        MessageBox2::showMessage(parent, tr("提示"), tr("确认删除【%1】？").arg(name), QMessageBox::Warning,
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Ok) {
        if (tile) tile->m_btnRemove->setEnabled(true);
        return;
    }
    LOG_INFO("remove game {}", game.name);
    // A game's folder may hold gigabytes: the deletion leaves the GUI thread, and what it did comes
    // back to the hub whatever became of the tile meanwhile.
    auto work = [game] {
        const Result<GameLibrary::Deleted> removal = GameLibrary::removeFiles(game);
        const bool rowGone = DbUtil::remove<db::Game>(game.id);
        Handler::runInMain([game, removal, rowGone] {
            const QString folder = QString::fromStdString(game.save_menu);
            if (!rowGone) {
                AppUtil2::error(tr("删除失败"));
                return;
            }
            // The downloads of the game and their history first: a page made later shows them removed.
            if (DownloadMgr::instance) DownloadMgr::instance->sourceRemoved(ITEM_GAME, int32_t(game.id));
            if (SignalMgr::instance) emit SignalMgr::instance->gameRemoved(uint64_t(game.id));
            tellRemoval(removal, folder);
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
    QWidget* parent = ModalRunner::dialogParent(this);
    ModalRunner::later(parent, [parent, gameId = dbGame()->id, current = fullName()] {
        askRename(parent, gameId, current);
    });
}

void MyGameItem::askRename(QWidget* parent, int64_t gameId, const QString& current) {
    const QString name = promptSeam().get()(parent, tr("提示"), tr("请输入新游戏名称"), current).trimmed();
    if (name.isEmpty() || name == current) return;
    LOG_TRACE("rename game. id {}, {} -> {}", gameId, current, name);
    // The row as it is now: the prompt may have stayed open while the library changed.
    db::Game row;
    if (!DbUtil::getById(gameId, row)) {
        LOG_DEBUG("not found local game id {}", gameId);
        AppUtil2::error(tr("数据库中不存在该游戏"));
        return;
    }
    row.name = name.toStdString();
    if (!DbUtil::replace(row)) {
        AppUtil2::error(tr("修改失败"));
        return;
    }
    AppUtil2::success(tr("修改成功"));
    if (SignalMgr::instance) emit SignalMgr::instance->gameRenamed(uint64_t(gameId), name);
}
