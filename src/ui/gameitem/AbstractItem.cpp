#include "ui/gameitem/AbstractItem.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QTextDocument>

#include "app/ZqUtil.h"
#include "dialogs/ModalRunner.h"
#include "picturecache/DownloadItemMgr.h"
#include "ui/common/GameActions.h"
#include "ui/common/SignalMgr.h"
#include "ui/gameitem/GameInfoDialog.h"
#include "ui/gameitem/ProgressButton.h"
#include "widgets/QtFcLabel.h"

AbstractItem::AbstractItem(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_MouseTracking);
    // The theme draws the tile as a card that lights up under the mouse.
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Hover);
    if (SignalMgr::instance)
        connect(SignalMgr::instance, &SignalMgr::gameRemoved, this, &AbstractItem::onGameRemoved);
}

AbstractItem::~AbstractItem() = default;

QString AbstractItem::gameButtonText(uint64_t gameId) {
    return ProgressButton::offerForGame(gameId) == ProgressButton::Offer::Start
               ? QCoreApplication::translate("AppUtil2", "启动")
               : QCoreApplication::translate("AppUtil2", "获取");
}

void AbstractItem::setProgressButton(ProgressButton* button) {
    if (m_button) disconnect(m_button, nullptr, nullptr, nullptr);
    m_button = button;
    if (!m_button) return;
    m_button->setAttribute(Qt::WA_MouseTracking);
    connect(m_button, &QPushButton::clicked, this, &AbstractItem::onBtnProgressClicked);
    refreshButton();
}

void AbstractItem::refreshButton() {
    if (!m_button || !m_game) return;
    m_button->setOffer(ProgressButton::offerForGame(uint64_t(m_game->id)));
    m_button->bindItem(int32_t(m_game->id), 1);
}

void AbstractItem::setDbGame(const db::Game& game) {
    m_game = std::make_unique<db::Game>(game);
    refreshButton();
    QtFcLabel* cover = coverLabel();
    if (!cover) return;
    cover->setAttribute(Qt::WA_MouseTracking);
    if (!DownloadItemMgr::initialized()) return;
    QPointer<QtFcLabel> guard(cover);
    DownloadItemMgr::get(ZqUtil::imageUrl(m_game->icon))->into([guard](const QString& path) {
        if (guard) guard->setPicture(path);
    });
}

void AbstractItem::setBadges(const QStringList& texts) {
    QtFcLabel* cover = coverLabel();
    if (!cover) return;
    for (const QString& text : texts) cover->addBadge(text);
}

void AbstractItem::setGameName(const QString& name) {
    if (m_game) m_game->name = name.toStdString();
    showName(name);
}

AbstractItem::NameRow AbstractItem::buildNameRow() {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("wigName"));
    row->setFixedHeight(48);
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(2);
    layout->setContentsMargins(kNameRowMargin, 0, kNameRowMargin, 0);
    auto* name = new QLabel(row);
    name->setObjectName(QStringLiteral("lblName"));
    // The game's name is shown as it is, never as rich text.
    name->setTextFormat(Qt::PlainText);
    QFont font = name->font();
    font.setPointSize(11);
    name->setFont(font);
    layout->addWidget(name, 1);
    auto* button = new ProgressButton(row);
    button->setObjectName(QStringLiteral("btnDownload"));
    button->setFont(font);
    button->setFlat(false);
    layout->addWidget(button);
    return NameRow{row, name, button};
}

void AbstractItem::showName(const QString& name) {
    QLabel* label = nameLabel();
    if (!label) return;
    m_fullName = name;
    // A tile may be drawn first in a narrower cell than it ends up in (the page fits its tiles to
    // its width once laid out): the cut follows the label's width.
    if (label != m_watchedName) {
        m_watchedName = label;
        label->installEventFilter(this);
    }
    const QFontMetrics metrics(label->font());
    label->setToolTip(plainToolTip(name));
    QString shown = metrics.elidedText(name, Qt::ElideRight, label->width(), Qt::TextSingleLine);
    // A cut that falls just after a word leaves the ellipsis on its own ("Adventure …"): it follows
    // the word instead, which only makes the text narrower.
    if (shown != name && shown.endsWith(QChar(0x2026))) {
        qsizetype end = shown.size() - 1;
        while (end > 0 && shown.at(end - 1).isSpace()) --end;
        if (end > 0) shown = shown.left(end) + QChar(0x2026);
    }
    label->setText(shown);
}

void AbstractItem::onBtnProgressClicked() {
    if (!m_button || !m_game || m_button->taskId() != 0) return;  // the button's own slot has acted
    // The get path waits for a request and a dialog, during which a reload may delete this tile.
    QPointer<ProgressButton> button(m_button);
    ModalRunner::later(ModalRunner::dialogParent(this), [button, game = *m_game] {
        if (button) GameActions::gameButtonClicked(game, button);
    });
}

void AbstractItem::onGameRemoved(uint64_t gameId) {
    (void)gameId;  // any removal may change what this tile's game reads
    if (m_button && m_game) m_button->setOffer(ProgressButton::offerForGame(uint64_t(m_game->id)));
}

void AbstractItem::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_game && m_game->type == 1) {
        // The details wait for a request and then for their dialog: not inside this handler.
        QWidget* parent = ModalRunner::dialogParent(this);
        ModalRunner::later(parent, [parent, gameId = uint64_t(m_game->id)] {
            GameInfoDialog::showGameInfo(gameId, parent);
        });
    }
    QWidget::mouseReleaseEvent(event);
}

QString AbstractItem::plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

void AbstractItem::showEvent(QShowEvent* event) {
    if (m_firstShow && nameLabel()) {
        m_firstShow = false;
        showName(m_game ? QString::fromStdString(m_game->name) : QString());
    }
    QWidget::showEvent(event);
}

bool AbstractItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedName && event->type() == QEvent::Resize && !m_firstShow) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width()) showName(m_fullName);
    }
    return QWidget::eventFilter(watched, event);
}
