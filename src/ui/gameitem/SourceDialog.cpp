#include "ui/gameitem/SourceDialog.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

#include "dialogs/ModalRunner.h"
#include "app/ZqUtil.h"
#include "base/AppConfig.h"
#include "base/AppUtil2.h"
#include "base/DesktopOpener.h"
#include "base/StringUtil.h"
#include "picturecache/DownloadItemMgr.h"
#include "webapi/ZQHttp.h"

namespace {

std::string removeAll(std::string text, const std::string& word) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at))
        text.erase(at, word.size());
    return text;
}

// Catalogue texts (names, the sharer, the source) are shown as they are, never as rich text.
QLabel* label(const QString& name, QWidget* parent) {
    auto* made = new QLabel(parent);
    made->setObjectName(name);
    made->setTextFormat(Qt::PlainText);
    return made;
}

}  // namespace

SourceDialog::SourceDialog(const apifox::DownloadUrl& reply, const db::Game& game, QWidget* parent)
    : BaseDialog(parent) {
    setObjectName(QStringLiteral("SourceDialog"));
    resize(352, 320);
    const Frame frame = buildFrame(QStringLiteral("verticalLayout"), 1);
    auto* centralLayout = new QVBoxLayout(frame.central);
    centralLayout->setContentsMargins(16, 16, 16, 16);

    centralLayout->addWidget(buildCard(frame.central));
    centralLayout->addLayout(buildStatementRow(frame.central));
    centralLayout->addStretch(1);
    centralLayout->addLayout(buildButtons(frame.central));
    setTabOrder(m_btnOk, m_btnCancel);

    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_btnStatement, &QPushButton::clicked, this, &SourceDialog::on_btnStatement_clicked);

    if (DownloadItemMgr::initialized()) {
        QPointer<QLabel> icon(m_lblIco);
        DownloadItemMgr::get(ZqUtil::imageUrl(game.icon))->into([icon](const QString& path) {
            if (!icon) return;
            const QSize size = icon->size();
            icon->setPixmap(AppUtil2::roundedPixmap(ZqUtil::cropPixmap(size, QPixmap(path)), size, 8));
        });
    }
    const std::string sharer = removeAll(removeAll(reply.source_data.share_name, "来自"), "的分享");
    m_sharer = QString::fromStdString(StringUtil::trim(sharer));
    m_size = QString::fromStdString(game.size);
    m_lblName->setText(QString::fromStdString(game.name));
    // "来源：..." names the source; without its word the colon would be left in front of the name.
    m_source = QString::fromStdString(removeAll(reply.source_data.address, "来源"))
                   .remove(QRegularExpression(QStringLiteral("^[\\s:：]+")))
                   .trimmed();

    retranslate();
    initTitleBar(frame.titleBar);
}

// The game's card: the sharer's address over the cover, the name, the size and the sharer.
QFrame* SourceDialog::buildCard(QWidget* central) {
    auto* frmCard = new QFrame(central);
    frmCard->setObjectName(QStringLiteral("frmCard"));
    auto* card = new QVBoxLayout(frmCard);
    card->setContentsMargins(kCardMargin, kCardMargin, kCardMargin, kCardMargin);
    card->setSpacing(16);
    m_lblSharerUrl = label(QStringLiteral("lblSharerUrl"), frmCard);
    m_lblSharerUrl->setWordWrap(true);
    card->addWidget(m_lblSharerUrl);
    auto* row = new QHBoxLayout();
    row->setSpacing(16);
    m_lblIco = label(QStringLiteral("lblIco"), frmCard);
    m_lblIco->setFixedSize(100, 100);
    m_lblIco->setScaledContents(true);
    row->addWidget(m_lblIco);
    auto* column = new QVBoxLayout();
    column->setSpacing(8);
    m_lblName = label(QStringLiteral("lblName"), frmCard);
    QFont bold = m_lblName->font();
    bold.setBold(true);
    m_lblName->setFont(bold);
    m_lblName->setWordWrap(true);
    m_lblSize = label(QStringLiteral("lblSize"), frmCard);
    m_lblSharer = label(QStringLiteral("lblSharer"), frmCard);
    m_lblSharer->setMinimumWidth(200);
    m_lblSharer->setWordWrap(true);
    column->addWidget(m_lblName);
    column->addWidget(m_lblSize);
    column->addWidget(m_lblSharer);
    column->addStretch(1);
    row->addLayout(column, 1);
    card->addLayout(row);
    return frmCard;
}

QHBoxLayout* SourceDialog::buildStatementRow(QWidget* central) {
    m_statementRow = new QHBoxLayout();
    auto* statementRow = m_statementRow;
    // Its text starts where the card's does.
    statementRow->setContentsMargins(kCardMargin, 16, 0, 0);
    m_lbl2 = label(QStringLiteral("lbl2"), central);
    m_btnStatement = new QPushButton(central);
    m_btnStatement->setObjectName(QStringLiteral("btnStatement"));
    m_btnStatement->setFlat(true);
    m_btnStatement->setAutoDefault(false);
    m_btnStatement->setCursor(Qt::PointingHandCursor);
    statementRow->addWidget(m_lbl2);
    statementRow->addWidget(m_btnStatement);
    statementRow->addStretch(1);
    return statementRow;
}

QHBoxLayout* SourceDialog::buildButtons(QWidget* central) {
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 20, 0, 0);
    buttons->setSpacing(6);
    buttons->addStretch(1);
    m_btnOk = new QPushButton(central);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_btnOk->setAutoDefault(false);
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton(central);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setAutoDefault(false);
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);
    return buttons;
}

SourceDialog::~SourceDialog() = default;

void SourceDialog::retranslate() {
    setWindowTitle(tr("搜索结果"));
    m_lblSharer->setText(tr("来自%1的分享").arg(m_sharer));
    m_lblSize->setText(tr("大小：%1M").arg(m_size));
    m_lblSharerUrl->setText(tr("本次搜索结果由%1提供").arg(m_source));
    m_lbl2->setText(tr("下载即代表同意"));
    m_btnStatement->setText(tr("《免责声明》"));
    // A word's gap between the text and the link, which the English texts need; a full-width
    // bracket or mark brings its own gap, which a space would double.
    const char16_t first = m_btnStatement->text().isEmpty() ? u' ' : m_btnStatement->text().at(0).unicode();
    const bool wideMark = (first >= 0x3000 && first <= 0x303f) || (first >= 0xff00 && first <= 0xff0f);
    m_statementRow->setSpacing(wideMark ? 0 : fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    m_btnOk->setText(tr("下载"));
    m_btnCancel->setText(tr("取消"));
}

bool SourceDialog::confirm(const apifox::DownloadUrl& reply, const db::Game& game, QWidget* parent) {
    SourceDialog dialog(reply, game, parent);
    return ModalRunner::exec(dialog) == QDialog::Accepted;
}

QString SourceDialog::statementUrl() {
    const bool english = AppConfig::instance && AppConfig::instance->get().Lang == 2;
    return QString::fromStdString(SITE_URL) +
           (english ? QStringLiteral("/m/dutynew_en.html") : QStringLiteral("/m/dutynew.html"));
}

void SourceDialog::on_btnStatement_clicked() {
    // The site's address is configurable: only an http(s) page goes to the browser.
    DesktopOpener::openWebPageOrSay(QUrl(statementUrl()), this);
}
