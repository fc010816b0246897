#include "ui/mygame/MyGameWidget.h"

#include <QAbstractListModel>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCollator>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/GameLibrary.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/AppUtil2.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "base/PoolTask.h"
#include "db/DbUtil.h"
#include "dialogs/InputDialog.h"
#include "dialogs/ModalRunner.h"
#include "download/DownloadMgr.h"
#include "emulator/GameUtil.h"
#include "records/EmuType.h"
#include "ui/common/SignalMgr.h"
#include "ui/mygame/MyGameItem.h"
#include "widgets/ClearButton.h"

namespace {

// A tile's own size; the page widens or narrows its tiles a little so that whole tiles fill a row.
const QSize kTileSize(268, 216);
// Between the tool row's kind and order buttons and its filters, side by side and one over the other.
constexpr int kToolGap = 16;
constexpr int kToolRowGap = 8;
// Between two tools of a row.
constexpr int kToolSpacing = 8;

// Runs digits by value, ignores punctuation, tells case apart, in the interface's language.
QCollator nameCollator(int lang) {
    QCollator collator = lang == 1   ? QCollator(QLocale(QLocale::Chinese))
                         : lang == 2 ? QCollator(QLocale(QLocale::English))
                                     : QCollator();
    collator.setCaseSensitivity(Qt::CaseSensitive);
    collator.setIgnorePunctuation(true);
    collator.setNumericMode(true);
    return collator;
}

int currentLang() {
    return AppConfig::instance ? AppConfig::instance->get().Lang : 0;
}

// Platforms whose games may come in several files (disc images with their sheets).
bool takesSeveralFiles(int code) {
    return code == EmuType::PS || code == EmuType::PSP || code == EmuType::DC || code == EmuType::PC ||
           code == EmuType::WII || code == EmuType::PS2;
}

}  // namespace

// The rows of the list: the shown games, each a cell of the tile's size; the tiles themselves are
// the view's index widgets, made when their row comes into view.
class MyGameWidget::Model : public QAbstractListModel {
public:
    explicit Model(MyGameWidget* page) : QAbstractListModel(page), m_page(page) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(m_page->m_shown.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return QVariant();
        if (role == Qt::SizeHintRole) return m_page->m_tileSize;
        return QVariant();
    }
    // Every cell took a new size: the view lays them out again, keeping the tiles made.
    void resized() {
        emit layoutAboutToBeChanged();
        emit layoutChanged();
    }
    void reset(const std::function<void()>& change) {
        beginResetModel();
        change();
        endResetModel();
    }
    void removeRow(int row, const std::function<void()>& change) {
        beginRemoveRows(QModelIndex(), row, row);
        change();
        endRemoveRows();
    }

private:
    MyGameWidget* m_page;
};

Seam<MyGameWidget::FileChooser>& MyGameWidget::fileChooserSeam() {
    static auto* slot =
        new Seam<FileChooser>(FileChooser([](QWidget* parent, const QString& caption, bool many) {
            if (many) return QFileDialog::getOpenFileNames(parent, caption, QString(), QString());
            const QString one = QFileDialog::getOpenFileName(parent, caption, QString(), QString());
            return one.isEmpty() ? QStringList() : QStringList{one};
        }));
    return *slot;
}

MyGameWidget::MyGameWidget(QWidget* parent)
    : QWidget(parent), m_stop(std::make_shared<std::atomic<bool>>(false)) {
    setObjectName(QStringLiteral("MyGameWidget"));
    // The theme paints the page's background.
    setAttribute(Qt::WA_StyledBackground);
    resize(835, 591);
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(9);
    verticalLayout->setContentsMargins(9, 9, 9, 9);

    buildToolRow();
    verticalLayout->addWidget(m_frame);
    buildList();
    verticalLayout->addWidget(m_lstMyGame, 1);

    initView();
    retranslate();
    fitToolRows();

    if (DownloadMgr::instance)
        connect(DownloadMgr::instance, &DownloadMgr::dbGameFinished, this, [this](uint64_t) {
            // While only imported games show, a finished download changes nothing in view: the list
            // is marked and reloads when another kind is picked.
            if (m_btnAll->isChecked() || m_btnInet->isChecked())
                loadGames();
            else
                m_reloadPending = true;
        });
    connect(m_edtSearch, &QLineEdit::textChanged, this, &MyGameWidget::filter);
    connect(m_importButton, &QPushButton::clicked, this, &MyGameWidget::onBtnImportClicked);
    if (SignalMgr::instance) {
        connect(SignalMgr::instance, &SignalMgr::gameRemoved, this, &MyGameWidget::onGameRemoved);
        connect(SignalMgr::instance, &SignalMgr::gameRenamed, this, &MyGameWidget::onGameRenamed);
    }
    connect(m_cbEmulator, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MyGameWidget::on_cbEmulator_currentIndexChanged);
    connect(m_bgOrder, &QButtonGroup::buttonClicked, this, &MyGameWidget::on_bgOrder_buttonClicked);
    connect(m_bgGameType, &QButtonGroup::buttonClicked, this, &MyGameWidget::on_bgGameType_buttonClicked);
    connect(m_btnScan, &QPushButton::clicked, this, &MyGameWidget::on_btnScan_clicked);
    connect(m_lstMyGame->verticalScrollBar(), &QScrollBar::valueChanged, this, &MyGameWidget::scheduleTiles);
}

// The tool row: kind buttons, order buttons, the emulator filter, the search and the scan button;
// in a window too narrow for one row the filters go to a second row below the others.
void MyGameWidget::buildToolRow() {
    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("frame"));
    m_frame->setFrameShape(QFrame::StyledPanel);
    m_frame->setFrameShadow(QFrame::Raised);
    m_toolRows = new QBoxLayout(QBoxLayout::LeftToRight, m_frame);
    m_toolRows->setContentsMargins(0, 0, 0, 0);
    m_toolRows->setSpacing(kToolGap);
    // Spacings of their own: a row inherits its parent's, which changes with the rows' direction.
    m_kindOrderRow = new QHBoxLayout();
    m_kindOrderRow->setSpacing(kToolSpacing);
    m_kindOrderRow->addLayout(buildKindButtons());
    m_kindOrderRow->addStretch(1);
    m_kindOrderRow->addLayout(buildOrderButtons());
    m_toolRows->addLayout(m_kindOrderRow, 1);
    m_filterRow = new QHBoxLayout();
    m_filterRow->setSpacing(kToolSpacing);
    buildFilterTools(m_filterRow);
    m_toolRows->addLayout(m_filterRow);
    // Its size and texts change with the theme and the language: the rows are fitted again then.
    m_frame->installEventFilter(this);
}

void MyGameWidget::fitToolRows() {
    const int gap = m_lstMyGame->spacing();
    const int edge = m_lstMyGame->frameWidth();
    // A kind button centres its text: the text stands this far in from the button's left edge.
    const int inset = std::max(
        0, (m_btnAll->sizeHint().width() - m_btnAll->fontMetrics().horizontalAdvance(m_btnAll->text())) / 2);
    // The row lines up with the tiles under it (the list is as wide as the row): the kinds' text
    // starts where the tiles do, and the last tool ends where the row of tiles ends, as long as the
    // tools have the room.
    const int wantedLeft = std::max(0, edge + gap - inset);
    const int tilesEnd =
        m_tileColumns == 0
            ? 0
            : std::max(0, m_lstMyGame->width() - edge - m_tileColumns * (m_tileSize.width() + gap));
    // The rows' natural widths: the style sheet gives the buttons smallest widths below their
    // texts' (its min-width), so the layouts' minimum would cut the texts.
    const int kinds = m_kindOrderRow->sizeHint().width();
    const int filters = m_filterRow->sizeHint().width() - m_filterRow->contentsMargins().left();
    const int width = m_frame->width();
    const bool oneRow = width - wantedLeft - tilesEnd >= kinds + kToolGap + filters;
    // The margins give way first when the page is narrow: the tools keep their room.
    const int left =
        std::clamp(width - (oneRow ? kinds + kToolGap + filters : std::max(kinds, filters)), 0, wantedLeft);
    // On a row of their own the filters' label starts under the kinds' text.
    const int indent = oneRow ? 0 : std::clamp(width - left - filters, 0, inset);
    const int need = oneRow ? kinds + kToolGap + filters : std::max(kinds, filters + indent);
    const int right = std::clamp(width - left - need, 0, tilesEnd);
    if (m_filterRow->contentsMargins().left() != indent) m_filterRow->setContentsMargins(indent, 0, 0, 0);
    if (m_frame->contentsMargins() != QMargins(left, 0, right, 0))
        m_frame->setContentsMargins(left, 0, right, 0);
    // The two rows' widths, not their sum, are what the page needs: the frame asks no more of the
    // window, so the window's smallest width stays what its other parts need.
    if (m_frame->minimumWidth() != std::max(kinds, filters))
        m_frame->setMinimumWidth(std::max(kinds, filters));
    const auto direction = oneRow ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_toolRows->direction() == direction) return;
    m_toolRows->setDirection(direction);
    m_toolRows->setSpacing(oneRow ? kToolGap : kToolRowGap);
}

QHBoxLayout* MyGameWidget::buildKindButtons() {
    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setSpacing(16);
    const auto kindButton = [this](const char* name, bool checked) {
        auto* button = new QToolButton(m_frame);
        button->setObjectName(QLatin1String(name));
        button->setCheckable(true);
        button->setChecked(checked);
        button->setAutoRaise(false);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    m_btnAll = kindButton("btnAll", true);
    m_btnInet = kindButton("btnInet", false);
    m_btnLocal = kindButton("btnLocal", false);
    horizontalLayout->addWidget(m_btnAll);
    horizontalLayout->addWidget(m_btnInet);
    horizontalLayout->addWidget(m_btnLocal);
    m_bgGameType = new QButtonGroup(this);
    m_bgGameType->setObjectName(QStringLiteral("bgGameType"));
    m_bgGameType->setExclusive(true);
    m_bgGameType->addButton(m_btnAll);
    m_bgGameType->addButton(m_btnInet);
    m_bgGameType->addButton(m_btnLocal);
    return horizontalLayout;
}

QHBoxLayout* MyGameWidget::buildOrderButtons() {
    auto* horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setSpacing(4);
    horizontalLayout_3->setContentsMargins(0, 0, 0, 0);
    m_btnOrderByTime = new QPushButton(m_frame);
    m_btnOrderByTime->setObjectName(QStringLiteral("btnOrderByTime"));
    m_btnOrderByTime->setCheckable(true);
    m_btnOrderByTime->setChecked(true);
    m_btnOrderByName = new QPushButton(m_frame);
    m_btnOrderByName->setObjectName(QStringLiteral("btnOrderByName"));
    m_btnOrderByName->setCheckable(true);
    for (QPushButton* b : {m_btnOrderByTime, m_btnOrderByName}) b->setCursor(Qt::PointingHandCursor);
    horizontalLayout_3->addWidget(m_btnOrderByTime);
    horizontalLayout_3->addWidget(m_btnOrderByName);
    m_bgOrder = new QButtonGroup(this);
    m_bgOrder->setObjectName(QStringLiteral("bgOrder"));
    m_bgOrder->addButton(m_btnOrderByTime);
    m_bgOrder->addButton(m_btnOrderByName);
    return horizontalLayout_3;
}

void MyGameWidget::buildFilterTools(QHBoxLayout* row) {
    m_label = new QLabel(m_frame);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(m_label);
    m_cbEmulator = new QComboBox(m_frame);
    m_cbEmulator->setObjectName(QStringLiteral("cbEmulator"));
    m_cbEmulator->setMinimumWidth(100);
    m_label->setBuddy(m_cbEmulator);
    row->addWidget(m_cbEmulator);
    m_edtSearch = new QLineEdit(m_frame);
    m_edtSearch->setObjectName(QStringLiteral("edtSearch"));
    m_edtSearch->setMinimumWidth(180);
    addClearButton(m_edtSearch);
    row->addWidget(m_edtSearch);
    m_btnScan = new QPushButton(m_frame);
    m_btnScan->setObjectName(QStringLiteral("btnScan"));
    m_btnScan->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_btnScan);
}

void MyGameWidget::buildList() {
    // Whole rows of tiles only, scrolled row by row.
    m_lstMyGame = new WholeRowView(this);
    m_lstMyGame->setObjectName(QStringLiteral("lstMyGame"));
    m_lstMyGame->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lstMyGame->setMovement(QListView::Static);
    m_lstMyGame->setResizeMode(QListView::Adjust);
    m_lstMyGame->setSpacing(8);
    m_lstMyGame->setViewMode(QListView::IconMode);
    m_lstMyGame->setUniformItemSizes(true);
    m_lstMyGame->setSelectionMode(QAbstractItemView::NoSelection);
    m_lstMyGame->setFocusPolicy(Qt::NoFocus);
    m_lstMyGame->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_model = new Model(this);
    m_lstMyGame->setModel(m_model);
    m_lstMyGame->installEventFilter(this);
}

MyGameWidget::~MyGameWidget() {
    // A scan or refresh still running gives up without writing anything.
    m_stop->store(true);
}

void MyGameWidget::initView() {
    m_importButton = new QPushButton(this);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    m_importButton->setCursor(Qt::PointingHandCursor);
    auto* floating = new QHBoxLayout(m_lstMyGame);
    floating->addWidget(m_importButton, 0, Qt::AlignRight | Qt::AlignBottom);
    m_importButton->hide();

    fillEmulators();
    m_bgOrder->setId(m_btnOrderByTime, 0);
    m_bgOrder->setId(m_btnOrderByName, 1);
    m_orderFlags[m_btnOrderByName] = true;
    m_orderFlags[m_btnOrderByTime] = true;
    m_lastOrderButton = nullptr;
    setOrderButton(m_btnOrderByTime);
    m_edtSearch->addAction(QIcon(QStringLiteral(":/icon/ic_search_dark.svg")), QLineEdit::LeadingPosition);
}

void MyGameWidget::fillEmulators() {
    const int current = m_cbEmulator->currentIndex();
    const bool blocked = m_cbEmulator->blockSignals(true);
    m_cbEmulator->clear();
    for (std::size_t i = 0; i < EmuType::kCodes.size(); ++i) {
        const int code = EmuType::kCodes[i];
        m_cbEmulator->addItem(code == EmuType::ALLEMULATOR ? tr("全部") : QLatin1String(EmuType::kNames[i]),
                              code);
    }
    m_cbEmulator->setCurrentIndex(std::max(0, current));
    m_cbEmulator->blockSignals(blocked);
}

void MyGameWidget::retranslate() {
    setWindowTitle(tr("MyGameWidget"));
    m_btnAll->setText(tr("全部"));
    m_btnInet->setText(tr("网络"));
    m_btnLocal->setText(tr("本地"));
    m_btnOrderByTime->setText(tr("按时间"));
    m_btnOrderByName->setText(tr("按名称"));
    m_label->setText(tr("模拟器"));
    m_edtSearch->setPlaceholderText(tr("请输入关键字"));
    m_btnScan->setText(tr("游戏资源扫描"));
    m_importButton->setText(tr("导入游戏"));
    m_cbEmulator->setItemText(0, tr("全部"));
}

void MyGameWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void MyGameWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitTileSize();
    scheduleTiles();
}

void MyGameWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scheduleTiles();
}

bool MyGameWidget::eventFilter(QObject* watched, QEvent* event) {
    // The list's own width, whenever it changes (the page's layout may give it later than the page's).
    if (watched == m_lstMyGame && event->type() == QEvent::Resize) fitTileSize();
    // A new width, or texts and sizes that changed (language, theme) and asked for a new layout.
    if (watched == m_frame && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        fitToolRows();
    return QWidget::eventFilter(watched, event);
}

void MyGameWidget::fitTileSize() {
    // The room beside the scroll bar, whether it shows or not: the tiles' width must not hang on
    // the number of rows.
    const int room = m_lstMyGame->width() - 2 * m_lstMyGame->frameWidth() -
                     m_lstMyGame->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                       m_lstMyGame->verticalScrollBar());
    const int gap = m_lstMyGame->spacing();
    // The view keeps `gap` before every tile and after the last: as many tiles as keep each
    // nearest its own width, and each as wide as the row then allows.
    const int columns = std::max(1, int(std::lround(double(room - gap) / double(kTileSize.width() + gap))));
    // One pixel spare: the view wraps a tile that would reach its last column.
    const QSize size(std::max(kTileSize.width() / 2, (room - gap - 1) / columns - gap), kTileSize.height());
    m_tileColumns = columns;
    if (size != m_tileSize) {
        m_tileSize = size;
        m_model->resized();
    }
    // The tool row's right end follows the tiles' row.
    fitToolRows();
}

bool MyGameWidget::orderByName() const {
    return m_bgOrder->checkedButton() == m_btnOrderByName;
}

bool MyGameWidget::descending() const {
    const auto it = m_orderFlags.find(m_bgOrder->checkedButton());
    return it != m_orderFlags.end() && it->second;
}

void MyGameWidget::setOrderButton(QAbstractButton* btn) {
    if (btn == m_lastOrderButton) m_orderFlags[btn] = !m_orderFlags[btn];
    const bool down = m_orderFlags[btn];
    btn->setIcon(QIcon(down ? QStringLiteral(":/icon/ic_descending_order_checked.svg")
                            : QStringLiteral(":/icon/ic_ascending_order_checked.svg")));
    QAbstractButton* other = m_bgOrder->button((m_bgOrder->id(btn) + 1) % 2);
    if (other)
        other->setIcon(QIcon(m_orderFlags[other] ? QStringLiteral(":/icon/ic_descending_order.svg")
                                                 : QStringLiteral(":/icon/ic_ascending_order.svg")));
    m_lastOrderButton = btn;
}

void MyGameWidget::on_bgOrder_buttonClicked(QAbstractButton* btn) {
    setOrderButton(btn);
    // The loaded games carry their sort keys: a new order sorts them again, no reload.
    applyOrder();
}

void MyGameWidget::on_bgGameType_buttonClicked(QAbstractButton* btn) {
    if (btn == m_lastTypeButton) return;
    m_lastTypeButton = btn;
    if (m_reloadPending && btn != m_btnLocal) {
        loadGames();
        return;
    }
    filter();
}

void MyGameWidget::on_cbEmulator_currentIndexChanged(int index) {
    Q_UNUSED(index)
    filter();
}

void MyGameWidget::loadGames() {
    m_reloadPending = false;
    const int generation = ++m_loadGeneration;
    const int lang = currentLang();
    QPointer<MyGameWidget> guard(this);
    beginWork(false);
    threadPool()->start(caughtTask("my games: load", [guard, generation, lang] {
        std::vector<db::Game> games;
        DbUtil::getInstalledGames(games);
        const QCollator collator = nameCollator(lang);
        std::vector<std::shared_ptr<Entry>> entries;
        entries.reserve(games.size());
        for (db::Game& game : games) {
            const QString name = QString::fromStdString(game.name);
            entries.push_back(std::make_shared<Entry>(Entry{std::move(game), name, collator.sortKey(name)}));
        }
        Handler::runInMain([guard, generation, entries = std::move(entries)]() mutable {
            if (!guard) return;
            guard->endWork(false);
            // An older load that comes back after a newer one began is dropped.
            if (generation != guard->m_loadGeneration) return;
            guard->fill(std::move(entries));
        });
    }));
}

void MyGameWidget::fill(std::vector<std::shared_ptr<Entry>> entries) {
    m_entries = std::move(entries);
    applyOrder();
    emit gamesLoaded();
}

void MyGameWidget::applyOrder() {
    m_order.resize(m_entries.size());
    for (std::size_t i = 0; i < m_order.size(); ++i) m_order[i] = i;
    const bool byName = orderByName();
    const bool down = descending();
    const auto less = [this, byName](std::size_t a, std::size_t b) {
        const Entry& x = *m_entries[a];
        const Entry& y = *m_entries[b];
        if (byName) {
            const int c = x.nameKey.compare(y.nameKey);
            if (c != 0) return c < 0;
        } else if (x.game.update_time != y.game.update_time) {
            return x.game.update_time < y.game.update_time;
        }
        return x.game.id < y.game.id;
    };
    if (down)
        std::sort(m_order.begin(), m_order.end(),
                  [&less](std::size_t a, std::size_t b) { return less(b, a); });
    else
        std::sort(m_order.begin(), m_order.end(), less);
    filter();
}

void MyGameWidget::filter() {
    m_importButton->setVisible(m_btnLocal->isChecked());
    const QString keyword = m_edtSearch->text();
    const int code = m_cbEmulator->currentData().toInt();
    const int kind = m_btnInet->isChecked() ? 1 : m_btnLocal->isChecked() ? 2 : 0;
    m_model->reset([&] {
        m_shown.clear();
        m_shown.reserve(m_order.size());
        for (std::size_t i : m_order) {
            const Entry& e = *m_entries[i];
            if (!keyword.isEmpty() && !e.name.contains(keyword, Qt::CaseSensitive)) continue;
            if (code != 0 && code != e.game.emu_type) continue;
            if (kind != 0 && kind != e.game.type) continue;
            m_shown.push_back(i);
        }
    });
    scheduleTiles();
}

std::vector<int64_t> MyGameWidget::shownGameIds() const {
    std::vector<int64_t> ids;
    ids.reserve(m_shown.size());
    for (std::size_t i : m_shown) ids.push_back(m_entries[i]->game.id);
    return ids;
}

void MyGameWidget::scheduleTiles() {
    if (m_tilesScheduled) return;
    m_tilesScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_tilesScheduled = false;
        makeVisibleTiles();
    });
}

void MyGameWidget::makeVisibleTiles() {
    if (!m_lstMyGame->isVisible() || m_shown.empty()) return;
    // Points closer than a tile's smallest visible slice find every row in view.
    const QRect area = m_lstMyGame->viewport()->rect();
    QSet<int> done;
    for (int y = area.top(); y <= area.bottom() + 39; y += 40) {
        for (int x = area.left(); x <= area.right() + 39; x += 40) {
            const QModelIndex index =
                m_lstMyGame->indexAt(QPoint(std::min(x, area.right()), std::min(y, area.bottom())));
            if (!index.isValid() || done.contains(index.row())) continue;
            done.insert(index.row());
            if (!m_lstMyGame->indexWidget(index)) makeTile(index.row());
        }
    }
}

MyGameItem* MyGameWidget::tile(int row) {
    if (row < 0 || row >= int(m_shown.size())) return nullptr;
    if (auto* made = qobject_cast<MyGameItem*>(m_lstMyGame->indexWidget(m_model->index(row, 0)))) return made;
    return makeTile(row);
}

MyGameItem* MyGameWidget::makeTile(int row) {
    const db::Game& game = m_entries[m_shown[std::size_t(row)]]->game;
    auto* item = new MyGameItem();
    item->setBadges({EmuType::name(game.emu_type), game.type == 1 ? tr("网络") : tr("本地")});
    item->setDbGame(game);
    if (game.type == 1) item->renameButton()->hide();
    m_lstMyGame->setIndexWidget(m_model->index(row, 0), item);
    return item;
}

void MyGameWidget::onGameRenamed(uint64_t gameId, const QString& name) {
    const QCollator collator = nameCollator(currentLang());
    for (const auto& e : m_entries) {
        if (uint64_t(e->game.id) != gameId) continue;
        e->game.name = name.toStdString();
        e->name = name;
        e->nameKey = collator.sortKey(name);
    }
    // The tile in view, when one is made for the game (not necessarily the one that asked).
    for (std::size_t row = 0; row < m_shown.size(); ++row) {
        if (uint64_t(m_entries[m_shown[row]]->game.id) != gameId) continue;
        if (auto* made = qobject_cast<MyGameItem*>(m_lstMyGame->indexWidget(m_model->index(int(row), 0))))
            made->setGameName(name);
    }
}

void MyGameWidget::onGameRemoved(uint64_t gameId) {
    for (std::size_t row = 0; row < m_shown.size(); ++row) {
        if (uint64_t(m_entries[m_shown[row]]->game.id) != gameId) continue;
        m_model->removeRow(int(row), [&] { m_shown.erase(m_shown.begin() + std::ptrdiff_t(row)); });
        break;
    }
    // The game leaves the loaded set too, so a later filter or order does not bring it back.
    std::vector<std::size_t> keep;
    std::vector<std::shared_ptr<Entry>> entries;
    std::vector<std::size_t> newIndex(m_entries.size(), SIZE_MAX);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (uint64_t(m_entries[i]->game.id) == gameId) continue;
        newIndex[i] = entries.size();
        entries.push_back(m_entries[i]);
    }
    if (entries.size() == m_entries.size()) return;
    const auto remap = [&newIndex](std::vector<std::size_t>& list) {
        std::vector<std::size_t> out;
        out.reserve(list.size());
        for (std::size_t i : list)
            if (newIndex[i] != SIZE_MAX) out.push_back(newIndex[i]);
        list.swap(out);
    };
    m_entries.swap(entries);
    remap(m_order);
    remap(m_shown);
    scheduleTiles();
}

void MyGameWidget::beginWork(bool overlay, const QString& text) {
    ++m_pending;
    if (!overlay) return;
    if (m_overlayJobs++ == 0) m_overlay = LoadingWidget2::showLoading(window(), text);
}

void MyGameWidget::endWork(bool overlay) {
    if (m_pending > 0) --m_pending;
    if (!overlay) return;
    if (m_overlayJobs > 0 && --m_overlayJobs == 0) m_overlay.reset();
}

void MyGameWidget::setWorkText(const QString& text) {
    if (!m_overlay) return;
    if (auto* label = m_overlay->findChild<QLabel*>(QStringLiteral("lblLoading"))) label->setText(text);
}

namespace {

// Progress from a pool thread to the overlay's text, about a hundred times per run at most.
std::function<void(int, int)> progressTo(QPointer<MyGameWidget> page,
                                         std::function<void(MyGameWidget*, int, int)> show) {
    return [page, show](int done, int total) {
        const int step = std::max(1, total / 100);
        if (done != 0 && done != total && done % step != 0) return;
        Handler::runInMain([page, show, done, total] {
            if (page) show(page, done, total);
        });
    };
}

}  // namespace

void MyGameWidget::initIfNeed() {
    if (!m_needInit) return;
    m_needInit = false;
    m_btnScan->setEnabled(false);
    runLibraryJob(
        "my games: names", false, QString(),
        [](const GameLibrary::Hooks& hooks) { GameLibrary::refreshNames(hooks); },
        [](MyGameWidget* page) { page->m_btnScan->setEnabled(true); });
}

void MyGameWidget::on_btnScan_clicked() {
    if (m_scanning) return;
    m_scanning = true;
    runLibraryJob(
        "my games: scan", true, tr("扫描中..."),
        [](const GameLibrary::Hooks& hooks) { GameLibrary::scan(hooks); },
        [](MyGameWidget* page) { page->m_scanning = false; });
}

void MyGameWidget::runLibraryJob(const char* what, bool checkLive, const QString& text,
                                 std::function<void(const GameLibrary::Hooks&)> job,
                                 std::function<void(MyGameWidget*)> finish) {
    beginWork(true, text);
    QPointer<MyGameWidget> guard(this);
    GameLibrary::Hooks hooks;
    if (checkLive) hooks.isLive = &GameLibrary::isLive;
    hooks.progress = progressTo(guard, [](MyGameWidget* page, int done, int total) {
        page->setWorkText(tr("处理中 (%1/%2)").arg(done).arg(total));
    });
    hooks.stopped = [stop = m_stop] {
        return stop->load() || (DownloadMgr::instance && DownloadMgr::instance->stopFlag());
    };
    threadPool()->start(
        caughtTask(what, [what, guard, hooks, job = std::move(job), finish = std::move(finish)] {
            // The page leaves its busy state whatever became of the job.
            runCaught(what, [&] { job(hooks); });
            Handler::runInMain([guard, finish] {
                if (!guard) return;
                finish(guard);
                guard->endWork(true);
                guard->loadGames();
            });
        }));
}

void MyGameWidget::onBtnImportClicked() {
    QStringList names;
    std::vector<int> codes;
    for (std::size_t i = 0; i < EmuType::kCodes.size(); ++i) {
        const int code = EmuType::kCodes[i];
        if (code == EmuType::ALLEMULATOR || code == EmuType::PC) continue;
        names.append(QLatin1String(EmuType::kNames[i]));
        codes.push_back(code);
    }
    InputDialog dialog(tr("提示"), this);
    dialog.setLabelText(tr("请选择模拟器类型"));
    dialog.setItems(names);
    dialog.setFixedSize(285, 620);
    if (ModalRunner::exec(dialog) != QDialog::Accepted) return;
    const int row = dialog.currentRow();
    if (row < 0 || row >= int(codes.size())) return;
    const int code = codes[std::size_t(row)];

    QStringList files;
    for (const QString& f : fileChooserSeam().get()(this, tr("选择文件"), takesSeveralFiles(code)))
        if (!f.isEmpty()) files.append(f);
    if (files.isEmpty()) return;

    beginWork(true);
    QPointer<MyGameWidget> guard(this);
    // Copying a disc image takes a while: off the GUI thread.
    threadPool()->start(caughtTask("my games: import", [guard, files, code] {
        const bool ok = GameUtil::importGame(files, code, 0);
        Handler::runInMain([guard, ok] {
            if (ok) AppUtil2::success(tr("导入成功"));
            if (!guard) return;
            guard->endWork(true);
            guard->loadGames();
        });
    }));
}
