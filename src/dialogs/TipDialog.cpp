#include "dialogs/TipDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/LineBreaks.h"

namespace {

constexpr int kTextWidth = 420;

}  // namespace

TipDialog::TipDialog(const QString& text, QWidget* parent) : BaseDialog(parent) {
    setObjectName(QStringLiteral("TipDialog"));
    resize(352, 154);
    const Frame frame = buildFrame(QStringLiteral("verticalLayout"), 1);
    QWidget* titleBar = frame.titleBar;
    QWidget* central = frame.central;

    auto* verticalLayout2 = new QVBoxLayout(central);
    verticalLayout2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout2->setSpacing(32);
    verticalLayout2->setContentsMargins(16, 16, 16, 9);
    m_lblMessage = new QLabel(central);
    m_lblMessage->setObjectName(QStringLiteral("lblMessage"));
    m_lblMessage->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    m_lblMessage->setMinimumWidth(kTextWidth);
    m_lblMessage->setWordWrap(true);
    verticalLayout2->addWidget(m_lblMessage, 1);

    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_cbNoTip = new QCheckBox(tr("不再提示"), central);
    m_cbNoTip->setObjectName(QStringLiteral("cbNoTip"));
    auto* btnClose = new QPushButton(tr("关闭"), central);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    horizontalLayout->addWidget(m_cbNoTip, 1);
    horizontalLayout->addWidget(btnClose);
    verticalLayout2->addLayout(horizontalLayout);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    m_lblMessage->setText(text);
    // Near its usual width, at one where no word is left alone on a line.
    ensurePolished();
    m_lblMessage->setFixedWidth(LineBreaks::widthWithoutLoneLine(text, m_lblMessage->font(), kTextWidth,
                                                                 kTextWidth - 60, kTextWidth + 60));
    setWindowTitle(tr("提示"));
    initTitleBar(titleBar);
    adjustSize();
}

TipDialog::~TipDialog() = default;

bool TipDialog::isNoTipChecked() const {
    return m_cbNoTip->isChecked();
}
