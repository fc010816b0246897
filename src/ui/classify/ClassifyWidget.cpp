#include "ui/classify/ClassifyWidget.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/AppUtil2.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "base/PoolTask.h"
#include "db/DbConvert.h"
#include "records/EmuType.h"
#include "ui/common/CatalogueNames.h"
#include "ui/gameitem/GameItem.h"
#include "webapi/ZQHttp.h"
#include "widgets/ClearButton.h"
#include "widgets/PagerUnderRows.h"
#include "widgets/QtFcLabel.h"
#include "widgets/QtPagination.h"
#include "widgets/WholeRowList.h"

namespace {

// Between a filter's label and its box, and between one filter's box and the next one's label.
constexpr int kLabelGap = 6;
constexpr int kFieldGap = 20;
constexpr int kButtonGap = 8;  // between the keyword field and the buttons, and between the buttons
constexpr int kBoxMinWidth = 112;
constexpr int kBoxMaxWidth = 200;
// The least the keyword field is made, whatever its hint.
constexpr int kKeywordMinWidth = 200;

// The language entries the store's games are actually tagged with; the others only confuse.
const QStringList& keptLanguages() {
    static const QStringList names = {QStringLiteral("简体中文"), QStringLiteral("繁体中文"),
                                      QStringLiteral("日文"), QStringLiteral("英文")};
    return names;
}

QString zq(const QString& text) {
    return CatalogueNames::shown(text);
}

QComboBox* makeCombo(const char* name, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setFixedWidth(kBoxMinWidth);
    return combo;
}

// The width at which the box's text field holds each of its entries whole: the widest entry and
// what the style takes around the field (frame, padding, the drop-down button).
int widthForEntries(const QComboBox* combo) {
    combo->ensurePolished();  // the style sheet's font, padding and drop-down button
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.frame = combo->hasFrame();
    option.rect = QRect(0, 0, 400, std::max(combo->height(), combo->sizeHint().height()));
    const QRect field =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    return widest + option.rect.width() - field.width() + 1;
}

QLabel* makeLabel(const char* name, const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setBuddy(buddy);
    return label;
}

}  // namespace

ClassifyWidget::ClassifyWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ClassifyWidget"));
    setAttribute(Qt::WA_StyledBackground);
    resize(778, 639);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(9);
    column->setContentsMargins(9, 9, 9, 9);

    column->addWidget(buildFilterStrip());
    // Whole rows of tiles only and the pager right under them: the body has no layout,
    // PagerUnderRows places both.
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("wigBody"));
    WholeRowList* list = buildResultList(body);
    QFrame* pager = buildPager(body);
    new PagerUnderRows(body, list, pager, column->spacing());
    column->addWidget(body, 1);

    setTabOrder(m_edtKeyword, m_cbCategory);
    setTabOrder(m_cbCategory, m_cbLanguage);
    setTabOrder(m_cbLanguage, m_cbEmulator);
    setTabOrder(m_cbEmulator, m_lstClassfy);
    setTabOrder(m_lstClassfy, m_btnReset);
    setTabOrder(m_btnReset, m_btnSearch);

    m_suggestTimer = new QTimer(this);
    m_suggestTimer->setObjectName(QStringLiteral("suggestTimer"));
    m_suggestTimer->setSingleShot(true);
    m_suggestTimer->setInterval(kSuggestDelayMs);

    initView();
    initSignal();
}

// The filter strip: the combos' row over the keyword row.
QFrame* ClassifyWidget::buildFilterStrip() {
    auto* frmClassify = new QFrame(this);
    frmClassify->setObjectName(QStringLiteral("frmClassify"));
    // No panel frame: the themes draw the strip borderless, and a styled panel's frame would be
    // taken off the rows' height, cutting the buttons' lower edge.
    frmClassify->setFrameShape(QFrame::NoFrame);
    // The strip never holds the window wide: it arranges its filters and the keyword's buttons on
    // as many lines as the room it gets needs (fitFiltersToStrip).
    frmClassify->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* rows = new QVBoxLayout(frmClassify);
    rows->setSpacing(8);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addLayout(buildFilterRow(frmClassify));
    rows->addLayout(buildKeywordRow(frmClassify));
    return frmClassify;
}

QGridLayout* ClassifyWidget::buildFilterRow(QFrame* frmClassify) {
    // Each label close to its own box and clearly apart from the box before it; the boxes are one
    // width, as wide as the widest entry of any needs, and share what room the row has beyond it.
    // arrangeFilters puts them on one line, or two when one cannot hold them.
    m_filterGrid = new QGridLayout();
    m_filterGrid->setHorizontalSpacing(kLabelGap);
    m_filterGrid->setVerticalSpacing(8);
    m_cbCategory = makeCombo("cbCategory", frmClassify);
    m_cbLanguage = makeCombo("cbLanguage", frmClassify);
    m_cbOrder = makeCombo("cbOrder", frmClassify);
    m_cbEmulator = makeCombo("cbEmulator", frmClassify);
    m_filterLabels = {makeLabel("label", tr("分类"), m_cbCategory, frmClassify),
                      makeLabel("label_2", tr("语言"), m_cbLanguage, frmClassify),
                      makeLabel("label_5", tr("排序"), m_cbOrder, frmClassify),
                      makeLabel("label_4", tr("模拟器"), m_cbEmulator, frmClassify)};
    m_filterColumns = 0;
    arrangeFilters(4);
    return m_filterGrid;
}

void ClassifyWidget::arrangeFilters(int perLine) {
    if (perLine == m_filterColumns) return;
    m_filterColumns = perLine;
    while (QLayoutItem* item = m_filterGrid->takeAt(0)) delete item;  // the widgets stay
    for (int column = 0; column < 12; ++column) m_filterGrid->setColumnStretch(column, 0);
    const QList<QComboBox*> boxes = {m_cbCategory, m_cbLanguage, m_cbOrder, m_cbEmulator};
    // Per filter three columns: its label, its box, and the gap to the next filter (a spacer, which
    // adds the grid's spacing once); the last column takes what is left.
    for (int i = 0; i < boxes.size(); ++i) {
        const int line = i / perLine;
        const int column = (i % perLine) * 3;
        m_filterGrid->addWidget(m_filterLabels[i], line, column);
        m_filterGrid->addWidget(boxes[i], line, column + 1);
        if (i % perLine != perLine - 1)
            m_filterGrid->addItem(new QSpacerItem(kFieldGap - kLabelGap, 0, QSizePolicy::Fixed), line,
                                  column + 2);
    }
    m_filterGrid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding), 0, perLine * 3 - 1);
    m_filterGrid->setColumnStretch(perLine * 3 - 1, 1);
}

void ClassifyWidget::fitFiltersToStrip() {
    auto* strip = findChild<QFrame*>(QStringLiteral("frmClassify"));
    if (!strip || !m_filterGrid) return;
    const QList<QComboBox*> boxes = {m_cbCategory, m_cbLanguage, m_cbOrder, m_cbEmulator};
    auto* keyword = findChild<QLabel*>(QStringLiteral("label_3"));
    // The labels that start a line, the keyword's among them, share one column: their boxes and the
    // keyword field start at one x.
    const auto leadWidth = [this, keyword](int perLine) {
        int lead = keyword ? keyword->sizeHint().width() : 0;
        for (int i = 0; i < m_filterLabels.size(); i += perLine)
            lead = std::max(lead, m_filterLabels[i]->sizeHint().width());
        return lead;
    };
    // The labels and gaps of the longest line with `perLine` filters to a line.
    const auto around = [this, &leadWidth](int perLine) {
        int longest = 0;
        for (int first = 0; first < m_filterLabels.size(); first += perLine) {
            int line = (perLine - 1) * kFieldGap + kLabelGap;  // between filters, before the last column
            for (int i = first; i < std::min(first + perLine, int(m_filterLabels.size())); ++i)
                line += (i == first ? leadWidth(perLine) : m_filterLabels[i]->sizeHint().width()) + kLabelGap;
            longest = std::max(longest, line);
        }
        return longest;
    };
    // The four filters on one line where it holds them at the boxes' least width, else two lines
    // of two; the boxes share the line's room evenly up to their most.
    const int least = std::clamp(m_boxWidth, kBoxMinWidth, kBoxMaxWidth);
    const int room = strip->contentsRect().width();
    const int perLine = around(4) + 4 * least <= room ? 4 : 2;
    const int width = std::clamp((room - around(perLine)) / perLine, least, kBoxMaxWidth);
    for (QComboBox* box : boxes)
        if (box->width() != width || box->minimumWidth() != width) box->setFixedWidth(width);
    const int lead = leadWidth(perLine);
    for (int i = 0; i < m_filterLabels.size(); ++i)
        m_filterLabels[i]->setMinimumWidth(i % perLine ? 0 : lead);
    if (keyword) keyword->setMinimumWidth(lead);
    arrangeFilters(perLine);
    // The keyword field holds its hint whole; the buttons stay beside it where the line has the room.
    const int field = keywordFieldWidth();
    m_edtKeyword->setMinimumWidth(field);
    const int buttons = m_btnReset->sizeHint().width() + kButtonGap + m_btnSearch->sizeHint().width();
    arrangeKeyword(lead + kLabelGap + field + kButtonGap + buttons <= room);
}

QGridLayout* ClassifyWidget::buildKeywordRow(QFrame* frmClassify) {
    m_keywordGrid = new QGridLayout();
    // The label as close to its field as the filters' labels to their boxes, the buttons a little
    // further apart.
    m_keywordGrid->setHorizontalSpacing(kLabelGap);
    m_keywordGrid->setVerticalSpacing(8);
    m_edtKeyword = new QLineEdit(frmClassify);
    m_edtKeyword->setObjectName(QStringLiteral("edtKeyword"));
    m_edtKeyword->setFocusPolicy(Qt::StrongFocus);
    addClearButton(m_edtKeyword);
    // As tall as the buttons beside it: the row gives the field its own height.
    QSizePolicy fieldPolicy = m_edtKeyword->sizePolicy();
    fieldPolicy.setVerticalPolicy(QSizePolicy::Preferred);
    m_edtKeyword->setSizePolicy(fieldPolicy);
    m_btnReset = new QPushButton(tr("重置"), frmClassify);
    m_btnReset->setObjectName(QStringLiteral("btnReset"));
    m_btnReset->setCursor(Qt::PointingHandCursor);
    m_btnSearch = new QPushButton(tr("搜索"), frmClassify);
    m_btnSearch->setObjectName(QStringLiteral("btnSearch"));
    m_btnSearch->setCursor(Qt::PointingHandCursor);
    m_btnSearch->setDefault(true);
    m_keywordLabel = makeLabel("label_3", tr("关键字"), m_edtKeyword, frmClassify);
    arrangeKeyword(true);
    return m_keywordGrid;
}

int ClassifyWidget::keywordFieldWidth() const {
    // The hint's words whole, with what the field keeps around them: its frame and padding and a
    // place for each of its pictures (the search sign, the clear button).
    constexpr int kAroundText = 12 + 2 * 28 + 8;
    const QFontMetrics metrics(m_edtKeyword->font());
    return std::max(kKeywordMinWidth,
                    metrics.horizontalAdvance(m_edtKeyword->placeholderText()) + kAroundText);
}

void ClassifyWidget::arrangeKeyword(bool oneLine) {
    if (m_keywordArranged && oneLine == m_keywordOnOneLine) return;
    m_keywordArranged = true;
    m_keywordOnOneLine = oneLine;
    while (QLayoutItem* item = m_keywordGrid->takeAt(0)) delete item;  // the widgets stay
    for (int column = 0; column < 6; ++column) m_keywordGrid->setColumnStretch(column, 0);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(kButtonGap);
    buttons->addWidget(m_btnReset);
    buttons->addWidget(m_btnSearch);
    m_keywordGrid->addWidget(m_keywordLabel, 0, 0);
    if (oneLine) {
        // Label, field, the buttons a little apart, then what is left.
        m_keywordGrid->addWidget(m_edtKeyword, 0, 1);
        buttons->setContentsMargins(kButtonGap - kLabelGap, 0, 0, 0);
        m_keywordGrid->addLayout(buttons, 0, 2);
        m_keywordGrid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding), 0, 3);
        m_keywordGrid->setColumnStretch(3, 1);
    } else {
        // Where one line cannot hold the field with its hint whole beside the buttons: the field
        // takes its line, the buttons go under it, starting where it starts.
        m_keywordGrid->addWidget(m_edtKeyword, 0, 1, 1, 2);
        buttons->addStretch(1);
        m_keywordGrid->addLayout(buttons, 1, 1, 1, 2);
        m_keywordGrid->setColumnStretch(2, 1);
    }
}

WholeRowList* ClassifyWidget::buildResultList(QWidget* body) {
    // Whole rows of tiles only, scrolled row by row.
    auto* list = new WholeRowList(body);
    m_lstClassfy = list;
    m_lstClassfy->setObjectName(QStringLiteral("lstClassfy"));
    m_lstClassfy->setViewMode(QListView::IconMode);
    m_lstClassfy->setMovement(QListView::Static);
    m_lstClassfy->setResizeMode(QListView::Adjust);
    m_lstClassfy->setSpacing(8);
    m_lstClassfy->setFocusPolicy(Qt::NoFocus);
    m_lstClassfy->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lstClassfy->setDropIndicatorShown(false);
    m_lstClassfy->setSelectionMode(QAbstractItemView::NoSelection);
    m_lstClassfy->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_lstClassfy->installEventFilter(this);
    return list;
}

QFrame* ClassifyWidget::buildPager(QWidget* body) {
    auto* frame2 = new QFrame(body);
    frame2->setObjectName(QStringLiteral("frame_2"));
    frame2->setFrameShape(QFrame::StyledPanel);
    frame2->setFrameShadow(QFrame::Raised);
    auto* pagerRow = new QHBoxLayout(frame2);
    pagerRow->setContentsMargins(0, 0, 0, 0);
    pagerRow->addStretch(1);
    m_pagination = new QtPagination(frame2);
    m_pagination->setObjectName(QStringLiteral("pagination"));
    m_pagination->setPageSize(kPageSize);
    pagerRow->addWidget(m_pagination);
    return frame2;
}

ClassifyWidget::~ClassifyWidget() = default;

void ClassifyWidget::initView() {
    m_edtKeyword->installEventFilter(this);
    m_edtKeyword->setPlaceholderText(tr("请输入关键字（按Backspace弹出搜索历史）"));
    m_edtKeyword->addAction(QIcon(QStringLiteral(":/icon/ic_search_dark.svg")), QLineEdit::LeadingPosition);

    m_completerModel = new QStringListModel(this);
    m_completer = new QCompleter(m_completerModel, this);
    m_completer->setMaxVisibleItems(10);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setFilterMode(Qt::MatchContains);
    m_edtKeyword->setCompleter(m_completer);
    // A window of its own: the themes know it by its name.
    m_completer->popup()->setObjectName(QStringLiteral("keywordPopup"));

    m_lstClassfy->setContentsMargins(23, 0, 23, 0);
}

void ClassifyWidget::initSignal() {
    connect(m_pagination, &QtPagination::currentChanged, this, [this](int page) {
        if (page == m_lastPage) return;
        search(page);
    });
    for (QComboBox* combo : {m_cbEmulator, m_cbOrder, m_cbLanguage, m_cbCategory})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { search(1); });
    connect(this, &ClassifyWidget::httpSuccessful, this, &ClassifyWidget::onHttpSuccessful);
    connect(m_suggestTimer, &QTimer::timeout, this, &ClassifyWidget::onTimeout);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
            &ClassifyWidget::onCompleterActivated);
    connect(m_btnSearch, &QPushButton::clicked, this, &ClassifyWidget::on_btnSearch_clicked);
    connect(m_btnReset, &QPushButton::clicked, this, &ClassifyWidget::on_btnReset_clicked);
    connect(m_edtKeyword, &QLineEdit::textChanged, this, &ClassifyWidget::on_edtKeyword_textChanged);
    connect(m_edtKeyword, &QLineEdit::returnPressed, m_btnSearch, &QPushButton::click);
}

bool ClassifyWidget::hasFilterData() const {
    std::lock_guard<std::mutex> guard(m_filterMutex);
    return m_hasFilterData;
}

int ClassifyWidget::initData(std::shared_ptr<std::string> err) {
    apifox::GameList data;
    const int code = fetchFilterData(data, std::move(err));
    if (code != 1) return code;
    takeFilterData(std::move(data));
    emit httpSuccessful();
    return code;
}

int ClassifyWidget::fetchFilterData(apifox::GameList& data, std::shared_ptr<std::string> err) {
    const int code = ZQHttp::getClassifyItemData(data, err);
    if (!ZQHttp::statusOf(code, err)) LOG_WARN("classifyItemData failed. {}", code);
    return code;
}

void ClassifyWidget::setFilterData(apifox::GameList data) {
    takeFilterData(std::move(data));
    emit httpSuccessful();
}

void ClassifyWidget::takeFilterData(apifox::GameList&& data) {
    LOG_INFO("classifyItemData ok. group.size：{}， emu.size: {}", data.categorygroup.size(),
             data.emulatorgroup.size());
    auto& languages = data.languagegroup;
    languages.erase(std::remove_if(languages.begin(), languages.end(),
                                   [](const apifox::GroupItem& item) {
                                       return !keptLanguages().contains(QString::fromStdString(item.name));
                                   }),
                    languages.end());
    std::lock_guard<std::mutex> guard(m_filterMutex);
    filterData = std::move(data);
    m_hasFilterData = true;
}

void ClassifyWidget::onHttpSuccessful() {
    const QList<QComboBox*> combos = {m_cbCategory, m_cbLanguage, m_cbOrder, m_cbEmulator};
    for (QComboBox* combo : combos) {
        combo->blockSignals(true);
        combo->clear();
    }
    apifox::GameList data;
    {
        std::lock_guard<std::mutex> guard(m_filterMutex);
        data = filterData;
    }
    const QString all = zq(tr("全部"));
    m_cbCategory->addItem(all, QStringLiteral("0"));
    for (const auto& item : data.categorygroup)
        m_cbCategory->addItem(zq(QString::fromStdString(item.name)), QString::fromStdString(item.id));
    m_cbLanguage->addItem(all, QStringLiteral("0"));
    for (const auto& item : data.languagegroup)
        m_cbLanguage->addItem(zq(QString::fromStdString(item.name)), QString::fromStdString(item.id));
    m_cbOrder->addItem(zq(tr("推荐")), QStringLiteral("0"));
    m_cbOrder->addItem(zq(tr("最新")), QStringLiteral("1"));
    m_cbOrder->addItem(zq(tr("最热")), QStringLiteral("2"));
    for (const int code : EmuType::kCodes)
        m_cbEmulator->addItem(code == EmuType::ALLEMULATOR ? all : EmuType::name(code), code);
    for (QComboBox* combo : {m_cbOrder, m_cbLanguage, m_cbEmulator, m_cbCategory}) combo->setCurrentIndex(0);
    // One width for the four boxes, never narrower than the widest entry of any of them.
    int boxWidth = kBoxMinWidth;
    for (QComboBox* combo : combos) {
        combo->blockSignals(false);
        boxWidth = std::max(boxWidth, widthForEntries(combo));
    }
    m_boxWidth = boxWidth;
    fitFiltersToStrip();
}

QString ClassifyWidget::comboValue(const QComboBox* combo) {
    const QVariant value = combo->currentData();
    return value.isValid() ? value.toString() : QStringLiteral("0");
}

void ClassifyWidget::search(int page) {
    const QString category = comboValue(m_cbCategory);
    const QString emulator = comboValue(m_cbEmulator);
    const QString language = comboValue(m_cbLanguage);
    const QString keyword = m_edtKeyword->text().trimmed();
    // "|" separates the stored history entries, so such a keyword could never be kept whole.
    if (keyword.contains(QLatin1Char('|'))) return;
    if (!keyword.isEmpty() && AppConfig::instance) {
        AppConfig::instance->update([&keyword](AppConfig::Values& v) {
            v.SearchHistories.removeAll(keyword);
            v.SearchHistories.prepend(keyword);
            while (v.SearchHistories.size() > kHistorySize) v.SearchHistories.removeLast();
        });
    }
    const int order = comboValue(m_cbOrder).toInt();

    const int previousPage = m_lastPage;
    m_lastPage = page;
    m_pagination->setCurrent(page);
    if (!m_loading) m_loading = LoadingWidget2::showLoading(window());
    m_searching = true;
    const uint64_t serial = ++m_searchSerial;

    QPointer<ClassifyWidget> self(this);
    const std::string cat = category.toStdString(), emu = emulator.toStdString(),
                      lang = language.toStdString(), key = keyword.toUtf8().toStdString();
    const auto search = [self, serial, page, previousPage, cat, emu, lang, key, order] {
        auto reply = std::make_shared<apifox::GameList>();
        auto text = std::make_shared<std::string>();
        const int code = ZQHttp::getClassifyGames(*reply, page, cat, emu, order, lang, key, text);
        const Status status = ZQHttp::statusOf(code, text);
        Handler::runInMain([self, serial, page, previousPage, reply, status, code] {
            if (!self || serial != self->m_searchSerial) return;
            self->m_searching = false;
            self->m_loading.reset();
            if (!status) {
                // The pager and lastPage go back to the page still on screen.
                self->m_lastPage = previousPage;
                self->m_pagination->setCurrent(std::max(previousPage, 1));
                if (previousPage > 0) self->m_pagination->refresh();
                AppUtil2::error(status.text());
                emit self->searchFinished(code);
                return;
            }
            bool ok = false;
            const int total = QString::fromStdString(reply->count.value_or("0")).trimmed().toInt(&ok);
            self->m_pagination->setPageSize(kPageSize);
            self->m_pagination->setTotal(ok && total > 0 ? total : 0);
            self->m_pagination->setCurrent(page);
            self->m_pagination->refresh();
            self->fillList(reply->gamelist);
            emit self->searchFinished(code);
        });
    };
    threadPool()->start(caughtTask("category search", search));
}

void ClassifyWidget::fillList(const std::vector<apifox::Game>& games) {
    m_lstClassfy->clear();
    for (const apifox::Game& game : games) {
        db::Game row;
        if (!toDbGame(game, row)) {
            LOG_WARN("category page: game {} skipped", game.gameid);
            continue;
        }
        auto* tile = new GameItem();
        tile->coverLabel()->setPictureSize(QSize(70, 70));
        tile->setBadges({QString::fromStdString(game.emulatorshortname),
                         QString::fromStdString(game.size) + QStringLiteral("M")});
        auto* item = new QListWidgetItem();
        item->setSizeHint(tile->size());
        tile->setDbGame(row);
        m_lstClassfy->addItem(item);
        m_lstClassfy->setItemWidget(item, tile);
    }
    m_tileWidth = 0;
    fitTiles();
}

void ClassifyWidget::fitTiles() {
    // The room beside the scroll bar, whether it shows or not: the tiles' width must not hang on
    // the number of rows.
    const int room = m_lstClassfy->width() - 2 * m_lstClassfy->frameWidth() -
                     m_lstClassfy->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                        m_lstClassfy->verticalScrollBar());
    const int gap = m_lstClassfy->spacing();
    // The view keeps `gap` before every tile and after the last: as many tiles as keep each nearest
    // its own width, each as wide as the row then allows, one pixel spare (the view wraps a tile
    // that reaches its last column).
    const int columns = std::max(1, int(std::lround(double(room - gap) / double(GameItem::kWidth + gap))));
    const int width = std::max(GameItem::kWidth / 2, (room - gap - 1) / columns - gap);
    // The filter strip and the pager span the grid, from its first tile's left edge to its last
    // column's right edge, not the list's whole width with the scroll bar's column.
    const int frame = m_lstClassfy->frameWidth();
    const int gridRight = frame + columns * (width + gap);
    const QMargins strip(frame + gap, 0, std::max(0, m_lstClassfy->width() - gridRight), 0);
    if (auto* frmClassify = findChild<QFrame*>(QStringLiteral("frmClassify")))
        frmClassify->setContentsMargins(strip);
    if (QLayout* pagerRow = m_pagination->parentWidget()->layout())
        pagerRow->setContentsMargins(0, 0, strip.right(), 0);
    fitFiltersToStrip();
    if (width == m_tileWidth) return;
    m_tileWidth = width;
    for (int i = 0; i < m_lstClassfy->count(); ++i) {
        QListWidgetItem* item = m_lstClassfy->item(i);
        auto* tile = qobject_cast<GameItem*>(m_lstClassfy->itemWidget(item));
        if (!tile) continue;
        tile->setTileWidth(width);
        item->setSizeHint(tile->size());
    }
}

void ClassifyWidget::on_btnSearch_clicked() {
    search(1);
}

void ClassifyWidget::on_btnReset_clicked() {
    for (QComboBox* combo : {m_cbOrder, m_cbLanguage, m_cbEmulator, m_cbCategory}) combo->setCurrentIndex(0);
    m_edtKeyword->clear();
}

void ClassifyWidget::on_edtKeyword_textChanged(const QString& text) {
    if (text.isEmpty())
        m_suggestTimer->stop();
    else
        m_suggestTimer->start(kSuggestDelayMs);
}

void ClassifyWidget::onTimeout() {
    const QString text = m_edtKeyword->text();
    if (text.isEmpty()) return;
    const uint64_t serial = ++m_suggestSerial;
    QPointer<ClassifyWidget> self(this);
    const std::string keyword = text.toUtf8().toStdString();
    threadPool()->start(caughtTask("search suggestions", [self, serial, keyword] {
        auto names = std::make_shared<QStringList>();
        const bool ok = ZQHttp::getGameNames(keyword, *names);
        Handler::runInMain([self, serial, names, ok] {
            // A reply for a keyword typed over since, or for a field that lost focus, is no use.
            if (!self || !ok || serial != self->m_suggestSerial) return;
            self->m_completer->setCompletionMode(QCompleter::PopupCompletion);
            self->m_completerModel->setStringList(*names);
            self->m_completer->setCompletionPrefix(self->m_edtKeyword->text());
            self->m_completer->complete();
            emit self->suggestionsShown();
        });
    }));
}

void ClassifyWidget::onCompleterActivated(const QString& text) {
    (void)text;  // the completer has put it into the field already
    m_suggestTimer->stop();
    ++m_suggestSerial;
    m_completerModel->setStringList({});
    search(1);
}

bool ClassifyWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_lstClassfy && event->type() == QEvent::Resize) fitTiles();
    if (watched == m_edtKeyword) {
        if (event->type() == QEvent::FocusOut) {
            m_suggestTimer->stop();
            ++m_suggestSerial;
        } else if (event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backspace &&
                   m_edtKeyword->text().isEmpty()) {
            m_completerModel->setStringList(AppConfig::instance ? AppConfig::instance->get().SearchHistories
                                                                : QStringList());
            m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
            m_completer->setCompletionPrefix(QString());
            m_completer->complete();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool ClassifyWidget::searchOnFirstShow() {
    if (!m_searchPending) return false;
    m_searchPending = false;
    on_btnReset_clicked();
    return true;
}

void ClassifyWidget::focusKeyword() {
    m_edtKeyword->setFocus();
}
