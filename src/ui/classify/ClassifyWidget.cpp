#include "ui/classify/ClassifyWidget.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStringListModel>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <utility>

#include "db/DbConvert.h"
#include "records/EmuType.h"
#include "ui/gameitem/GameItem.h"
#include "base/AppConfig.h"
#include "base/AppPaths.h"
#include "base/AppUtil2.h"
#include "base/Handler.h"
#include "base/Log.h"
#include "base/PoolTask.h"
#include "webapi/ZQHttp.h"
#include "widgets/QtFcLabel.h"
#include "widgets/QtPagination.h"
#include "widgets/ClearButton.h"

namespace {

// The language entries the store's games are actually tagged with; the others only confuse.
const QStringList& keptLanguages() {
    static const QStringList names = {QStringLiteral("简体中文"), QStringLiteral("繁体中文"),
                                      QStringLiteral("日文"), QStringLiteral("英文")};
    return names;
}

QString zq(const QString& text) {
    return QCoreApplication::translate("ZQ", text.toUtf8().constData());
}

QComboBox* makeCombo(const char* name, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setMinimumWidth(150);
    return combo;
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
    buildResultList();
    column->addWidget(lstClassfy, 1);
    column->addWidget(buildPager());

    setTabOrder(edtKeyword, cbCategory);
    setTabOrder(cbCategory, cbLanguage);
    setTabOrder(cbLanguage, cbEmulator);
    setTabOrder(cbEmulator, lstClassfy);
    setTabOrder(lstClassfy, btnReset);
    setTabOrder(btnReset, btnSearch);

    suggestTimer = new QTimer(this);
    suggestTimer->setObjectName(QStringLiteral("suggestTimer"));
    suggestTimer->setSingleShot(true);
    suggestTimer->setInterval(kSuggestDelayMs);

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
    // The filter rows are wider than the window may be made; they are cut at the right rather than
    // hold the whole window wide.
    frmClassify->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* rows = new QVBoxLayout(frmClassify);
    rows->setSpacing(8);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addLayout(buildFilterRow(frmClassify));
    rows->addLayout(buildKeywordRow(frmClassify));
    return frmClassify;
}

QHBoxLayout* ClassifyWidget::buildFilterRow(QFrame* frmClassify) {
    auto* filters = new QHBoxLayout();
    cbCategory = makeCombo("cbCategory", frmClassify);
    cbLanguage = makeCombo("cbLanguage", frmClassify);
    cbOrder = makeCombo("cbOrder", frmClassify);
    cbEmulator = makeCombo("cbEmulator", frmClassify);
    filters->addWidget(makeLabel("label", tr("分类"), cbCategory, frmClassify));
    filters->addWidget(cbCategory);
    filters->addWidget(makeLabel("label_2", tr("语言"), cbLanguage, frmClassify));
    filters->addWidget(cbLanguage);
    filters->addWidget(makeLabel("label_5", tr("排序"), cbOrder, frmClassify));
    filters->addWidget(cbOrder);
    filters->addWidget(makeLabel("label_4", tr("模拟器"), cbEmulator, frmClassify));
    filters->addWidget(cbEmulator);
    filters->addStretch(1);
    return filters;
}

QHBoxLayout* ClassifyWidget::buildKeywordRow(QFrame* frmClassify) {
    auto* keyword = new QHBoxLayout();
    edtKeyword = new QLineEdit(frmClassify);
    edtKeyword->setObjectName(QStringLiteral("edtKeyword"));
    edtKeyword->setFocusPolicy(Qt::StrongFocus);
    addClearButton(edtKeyword);
    edtKeyword->setMinimumWidth(360);
    btnReset = new QPushButton(tr("重置"), frmClassify);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    btnReset->setCursor(Qt::PointingHandCursor);
    btnSearch = new QPushButton(tr("搜索"), frmClassify);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    btnSearch->setCursor(Qt::PointingHandCursor);
    btnSearch->setDefault(true);
    keyword->addWidget(makeLabel("label_3", tr("关键字"), edtKeyword, frmClassify));
    keyword->addWidget(edtKeyword);
    keyword->addWidget(btnReset);
    keyword->addWidget(btnSearch);
    keyword->addStretch(1);
    return keyword;
}

void ClassifyWidget::buildResultList() {
    lstClassfy = new QListWidget(this);
    lstClassfy->setObjectName(QStringLiteral("lstClassfy"));
    lstClassfy->setViewMode(QListView::IconMode);
    lstClassfy->setMovement(QListView::Static);
    lstClassfy->setResizeMode(QListView::Adjust);
    lstClassfy->setSpacing(8);
    lstClassfy->setFocusPolicy(Qt::NoFocus);
    lstClassfy->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstClassfy->setDropIndicatorShown(false);
    lstClassfy->setSelectionMode(QAbstractItemView::NoSelection);
    lstClassfy->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

QFrame* ClassifyWidget::buildPager() {
    auto* frame2 = new QFrame(this);
    frame2->setObjectName(QStringLiteral("frame_2"));
    frame2->setFrameShape(QFrame::StyledPanel);
    frame2->setFrameShadow(QFrame::Raised);
    auto* pagerRow = new QHBoxLayout(frame2);
    pagerRow->setContentsMargins(0, 0, 0, 0);
    pagerRow->addStretch(1);
    pagination = new QtPagination(frame2);
    pagination->setObjectName(QStringLiteral("pagination"));
    pagination->setPageSize(kPageSize);
    pagerRow->addWidget(pagination);
    return frame2;
}

ClassifyWidget::~ClassifyWidget() = default;

void ClassifyWidget::initView() {
    edtKeyword->installEventFilter(this);
    edtKeyword->setPlaceholderText(tr("请输入关键字（按Backspace弹出搜索历史）"));
    edtKeyword->addAction(QIcon(QStringLiteral(":/icon/ic_search_dark.svg")), QLineEdit::LeadingPosition);

    completerModel = new QStringListModel(this);
    completer = new QCompleter(completerModel, this);
    completer->setMaxVisibleItems(10);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setFilterMode(Qt::MatchContains);
    edtKeyword->setCompleter(completer);

    lstClassfy->setContentsMargins(23, 0, 23, 0);
    findChild<QFrame*>(QStringLiteral("frmClassify"))->setContentsMargins(23, 0, 23, 0);
}

void ClassifyWidget::initSignal() {
    connect(pagination, &QtPagination::currentChanged, this, [this](int page) {
        if (page == lastPage) return;
        search(page);
    });
    for (QComboBox* combo : {cbEmulator, cbOrder, cbLanguage, cbCategory})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { search(1); });
    connect(this, &ClassifyWidget::httpSuccessful, this, &ClassifyWidget::onHttpSuccessful);
    connect(suggestTimer, &QTimer::timeout, this, &ClassifyWidget::onTimeout);
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this,
            &ClassifyWidget::onCompleterActivated);
    connect(btnSearch, &QPushButton::clicked, this, &ClassifyWidget::on_btnSearch_clicked);
    connect(btnReset, &QPushButton::clicked, this, &ClassifyWidget::on_btnReset_clicked);
    connect(edtKeyword, &QLineEdit::textChanged, this, &ClassifyWidget::on_edtKeyword_textChanged);
    connect(edtKeyword, &QLineEdit::returnPressed, btnSearch, &QPushButton::click);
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
    const int code = ZQHttp::getClassifyItemData(data, std::move(err));
    if (code != 1) LOG_WARN("classifyItemData failed. {}", code);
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
    const QList<QComboBox*> combos = {cbCategory, cbLanguage, cbOrder, cbEmulator};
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
    cbCategory->addItem(all, QStringLiteral("0"));
    for (const auto& item : data.categorygroup)
        cbCategory->addItem(zq(QString::fromStdString(item.name)), QString::fromStdString(item.id));
    cbLanguage->addItem(all, QStringLiteral("0"));
    for (const auto& item : data.languagegroup)
        cbLanguage->addItem(zq(QString::fromStdString(item.name)), QString::fromStdString(item.id));
    cbOrder->addItem(zq(tr("推荐")), QStringLiteral("0"));
    cbOrder->addItem(zq(tr("最新")), QStringLiteral("1"));
    cbOrder->addItem(zq(tr("最热")), QStringLiteral("2"));
    for (const int code : EmuType::kCodes)
        cbEmulator->addItem(code == EmuType::ALLEMULATOR ? all : EmuType::name(code), code);
    for (QComboBox* combo : {cbOrder, cbLanguage, cbEmulator, cbCategory}) combo->setCurrentIndex(0);
    for (QComboBox* combo : combos) combo->blockSignals(false);
}

QString ClassifyWidget::comboValue(const QComboBox* combo) {
    const QVariant value = combo->currentData();
    return value.isValid() ? value.toString() : QStringLiteral("0");
}

void ClassifyWidget::search(int page) {
    const QString category = comboValue(cbCategory);
    const QString emulator = comboValue(cbEmulator);
    const QString language = comboValue(cbLanguage);
    const QString keyword = edtKeyword->text().trimmed();
    // "|" separates the stored history entries, so such a keyword could never be kept whole.
    if (keyword.contains(QLatin1Char('|'))) return;
    if (!keyword.isEmpty() && AppConfig::instance) {
        AppConfig::instance->update([&keyword](AppConfig::Values& v) {
            v.SearchHistories.removeAll(keyword);
            v.SearchHistories.prepend(keyword);
            while (v.SearchHistories.size() > kHistorySize) v.SearchHistories.removeLast();
        });
    }
    const int order = comboValue(cbOrder).toInt();

    const int previousPage = lastPage;
    lastPage = page;
    pagination->setCurrent(page);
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
        Handler::runInMain([self, serial, page, previousPage, reply, text, code] {
            if (!self || serial != self->m_searchSerial) return;
            self->m_searching = false;
            self->m_loading.reset();
            if (code != 1) {
                // The pager and lastPage go back to the page still on screen.
                self->lastPage = previousPage;
                self->pagination->setCurrent(std::max(previousPage, 1));
                if (previousPage > 0) self->pagination->refresh();
                AppUtil2::error(QString::fromStdString(*text));
                emit self->searchFinished(code);
                return;
            }
            bool ok = false;
            const int total = QString::fromStdString(reply->count.value_or("0")).trimmed().toInt(&ok);
            self->pagination->setPageSize(kPageSize);
            self->pagination->setTotal(ok && total > 0 ? total : 0);
            self->pagination->setCurrent(page);
            self->pagination->refresh();
            self->fillList(reply->gamelist);
            emit self->searchFinished(code);
        });
    };
    threadPool()->start(caughtTask("category search", search));
}

void ClassifyWidget::fillList(const std::vector<apifox::Game>& games) {
    lstClassfy->clear();
    for (const apifox::Game& game : games) {
        db::Game row;
        try {
            toDbGame(game, row);
        } catch (const std::exception& e) {
            LOG_WARN("category page: game {} skipped: {}", game.gameid, e.what());
            continue;
        }
        auto* tile = new GameItem();
        tile->coverLabel()->setPictureSize(QSize(70, 70));
        tile->setBadges({QString::fromStdString(game.emulatorshortname),
                         QString::fromStdString(game.size) + QStringLiteral("M")});
        auto* item = new QListWidgetItem();
        item->setSizeHint(tile->size());
        tile->setDbGame(row);
        lstClassfy->addItem(item);
        lstClassfy->setItemWidget(item, tile);
    }
}

void ClassifyWidget::on_btnSearch_clicked() {
    search(1);
}

void ClassifyWidget::on_btnReset_clicked() {
    for (QComboBox* combo : {cbOrder, cbLanguage, cbEmulator, cbCategory}) combo->setCurrentIndex(0);
    edtKeyword->clear();
}

void ClassifyWidget::on_edtKeyword_textChanged(const QString& text) {
    if (text.isEmpty())
        suggestTimer->stop();
    else
        suggestTimer->start(kSuggestDelayMs);
}

void ClassifyWidget::onTimeout() {
    const QString text = edtKeyword->text();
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
            self->completer->setCompletionMode(QCompleter::PopupCompletion);
            self->completerModel->setStringList(*names);
            self->completer->setCompletionPrefix(self->edtKeyword->text());
            self->completer->complete();
            emit self->suggestionsShown();
        });
    }));
}

void ClassifyWidget::onCompleterActivated(const QString& text) {
    (void)text;  // the completer has put it into the field already
    suggestTimer->stop();
    ++m_suggestSerial;
    completerModel->setStringList({});
    search(1);
}

bool ClassifyWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtKeyword) {
        if (event->type() == QEvent::FocusOut) {
            suggestTimer->stop();
            ++m_suggestSerial;
        } else if (event->type() == QEvent::KeyPress &&
                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backspace &&
                   edtKeyword->text().isEmpty()) {
            completerModel->setStringList(AppConfig::instance ? AppConfig::instance->get().SearchHistories
                                                              : QStringList());
            completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
            completer->setCompletionPrefix(QString());
            completer->complete();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
