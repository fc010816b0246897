#include "ui/paneldialogs/ContactUsDialog.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "base/AppUtil2.h"
#include "base/DesktopOpener.h"

ContactUsDialog::ContactUsDialog(const apifox::ContactUs& info, QWidget* parent) : BaseDialog(parent) {
    setObjectName(QStringLiteral("ContactUsDialog"));
    const Frame frame = buildFrame(QStringLiteral("verticalLayout"), 1);
    QWidget* central = frame.central;
    auto* layout = new QVBoxLayout(central);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    layout->setSpacing(8);
    layout->setContentsMargins(16, 16, 16, 16);

    auto* grid = new QGridLayout();
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setColumnStretch(1, 1);
    // The captions end at one edge, so each stands as far from its value as every other does.
    grid->setHorizontalSpacing(kCaptionGap);
    auto caption = [central, grid](const char* name, const QString& text, int row) {
        auto* label = new QLabel(text, central);
        label->setObjectName(QLatin1String(name));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, row, 0);
    };
    auto value = [central, grid](const char* name, int row) {
        auto* label = new QLabel(central);
        label->setObjectName(QLatin1String(name));
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setCursor(Qt::PointingHandCursor);
        grid->addWidget(label, row, 1);
        return label;
    };
    auto copyButton = [central, grid](const char* name, int row) {
        auto* button = new QToolButton(central);
        button->setObjectName(QLatin1String(name));
        button->setIcon(QIcon(QStringLiteral(":/icon/ic_copy_24px.svg")));
        grid->addWidget(button, row, 2);
        return button;
    };
    caption("label", tr("官网："), 0);
    m_btnWebSite = new QPushButton(central);
    m_btnWebSite->setObjectName(QStringLiteral("btnWebSite"));
    m_btnWebSite->setFlat(true);
    // A link, never the dialog's default: Enter closes, as in every dialog with one close button.
    m_btnWebSite->setAutoDefault(false);
    m_btnWebSite->setCursor(Qt::PointingHandCursor);
    grid->addWidget(m_btnWebSite, 0, 1, Qt::AlignLeft);
    caption("label_2", tr("QQ群："), 1);
    m_lblQQGroup = value("lblQQGroup", 1);
    QToolButton* tbCopyQQGroup = copyButton("tbCopyQQGroup", 1);
    caption("label_3", tr("客服QQ："), 2);
    m_lblQQ = value("lblQQ", 2);
    QToolButton* tbCopyQQ = copyButton("tbCopyQQ", 2);
    caption("label_4", tr("邮箱："), 3);
    m_lblEmail = value("lblEmail", 3);
    QToolButton* tbCopyEmail = copyButton("tbCopyEmail", 3);
    grid->setVerticalSpacing(10);
    layout->addLayout(grid);
    layout->addSpacing(12);

    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addStretch(1);
    auto* btnClose = new QPushButton(tr("关闭"), central);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    setTabOrder(tbCopyQQGroup, tbCopyQQ);
    setTabOrder(tbCopyQQ, tbCopyEmail);
    setTabOrder(tbCopyEmail, btnClose);

    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(tbCopyEmail, &QToolButton::clicked, this, &ContactUsDialog::on_tbCopyEmail_clicked);
    connect(tbCopyQQ, &QToolButton::clicked, this, &ContactUsDialog::on_tbCopyQQ_clicked);
    connect(tbCopyQQGroup, &QToolButton::clicked, this, &ContactUsDialog::on_tbCopyQQGroup_clicked);
    connect(m_btnWebSite, &QPushButton::clicked, this, &ContactUsDialog::on_btnWebSite_clicked);

    setWindowTitle(tr("联系我们"));
    initTitleBar(frame.titleBar);
    m_lblEmail->setText(QString::fromStdString(info.email));
    m_lblQQ->setText(QString::fromStdString(info.qq));
    m_lblQQGroup->setText(QString::fromStdString(info.qq_group));
    m_btnWebSite->setText(QString::fromStdString(info.website));
    for (QLabel* label : {m_lblQQ, m_lblEmail, m_lblQQGroup}) label->installEventFilter(this);
    // Every row as tall as the tallest (the web site's flat button stands taller than a label with its
    // copy button), so the rows fall at one pitch. Measured once the theme's sheet has sized them.
    int rowHeight = 0;
    for (int row = 0; row < grid->rowCount(); ++row) {
        for (int column = 0; column < grid->columnCount(); ++column) {
            QLayoutItem* item = grid->itemAtPosition(row, column);
            if (!item) continue;
            if (QWidget* widget = item->widget()) widget->ensurePolished();
            rowHeight = std::max(rowHeight, item->sizeHint().height());
        }
    }
    for (int row = 0; row < grid->rowCount(); ++row) grid->setRowMinimumHeight(row, rowHeight);
    // As large as what it holds: no empty band between the details and the button.
    adjustSize();
}

ContactUsDialog::~ContactUsDialog() = default;

void ContactUsDialog::retranslate() {}

void ContactUsDialog::copy(const QLabel* label) {
    QGuiApplication::clipboard()->setText(label->text(), QClipboard::Clipboard);
    AppUtil2::info(tr("复制成功"));
}

void ContactUsDialog::on_tbCopyEmail_clicked() {
    copy(m_lblEmail);
}

void ContactUsDialog::on_tbCopyQQ_clicked() {
    copy(m_lblQQ);
}

void ContactUsDialog::on_tbCopyQQGroup_clicked() {
    copy(m_lblQQGroup);
}

void ContactUsDialog::on_btnWebSite_clicked() {
    // The address comes from the web service: only http(s) goes to the browser.
    DesktopOpener::openWebPageOrSay(QUrl(m_btnWebSite->text(), QUrl::TolerantMode), this);
}

bool ContactUsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == m_lblQQ)
            on_tbCopyQQ_clicked();
        else if (watched == m_lblEmail)
            on_tbCopyEmail_clicked();
        else if (watched == m_lblQQGroup)
            on_tbCopyQQGroup_clicked();
    }
    return QDialog::eventFilter(watched, event);
}
