#include "ui/paneldialogs/AboutDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Version.h"

AboutDialog::AboutDialog(QWidget* parent) : BaseDialog(parent) {
    setObjectName(QStringLiteral("AboutDialog"));
    resize(339, 152);
    const Frame frame = buildFrame(QStringLiteral("verticalLayout_3"), 0);
    QWidget* central = frame.central;
    auto* layout = new QVBoxLayout(central);
    layout->setObjectName(QStringLiteral("verticalLayout_4"));
    layout->setContentsMargins(16, 16, 16, 16);

    auto* top = new QWidget(central);
    top->setObjectName(QStringLiteral("widget_2"));
    top->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(top);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(16);
    row->setContentsMargins(0, 0, 0, 0);
    auto* pictureColumn = new QVBoxLayout();
    pictureColumn->setObjectName(QStringLiteral("verticalLayout"));
    m_lbl = new QLabel(top);
    m_lbl->setObjectName(QStringLiteral("lbl"));
    m_lbl->setFixedSize(64, 64);
    m_lbl->setScaledContents(true);
    pictureColumn->addWidget(m_lbl);
    pictureColumn->addStretch(1);
    row->addLayout(pictureColumn);
    auto* textColumn = new QVBoxLayout();
    textColumn->setObjectName(QStringLiteral("verticalLayout_2"));
    m_lblVersion = new QLabel(top);
    m_lblVersion->setObjectName(QStringLiteral("lblVersion"));
    m_lblBuild = new QLabel(top);
    m_lblBuild->setObjectName(QStringLiteral("lblBuild"));
    m_lblCopyright = new QLabel(top);
    m_lblCopyright->setObjectName(QStringLiteral("lblCopyright"));
    textColumn->addWidget(m_lblVersion);
    textColumn->addWidget(m_lblBuild);
    textColumn->addWidget(m_lblCopyright);
    row->addLayout(textColumn, 1);
    layout->addWidget(top);
    // The button stands apart from the copyright line above it.
    layout->addSpacing(12);

    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttons->addStretch(1);
    m_btnClose = new QPushButton(central);
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    // The one close button is the dialog's default (drawn as the primary one), as in every dialog.
    m_btnClose->setDefault(true);
    buttons->addWidget(m_btnClose);
    layout->addLayout(buttons);
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::accept);

    setWindowTitle(tr("关于"));
    initTitleBar(frame.titleBar);
    m_lbl->setPixmap(QPixmap(QStringLiteral(":/icon/zoqari.png")));
    retranslate();
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::retranslate() {
    const QString product = tr("佐卡模拟器");
    // One multi-argument fill, so a "%2" inside a translated name is left alone.
    m_lblVersion->setText(QStringLiteral("%1 v%2").arg(product, QLatin1String(zq::kVersion)));
    m_lblBuild->setText(
        tr("内部版本号 %1 %2 构建").arg(QLatin1String(zq::kBuildId), QLatin1String(zq::kBuildTime)));
    m_lblCopyright->setText(tr("版权所有 © 2024 %1，保留所有权利。").arg(product));
    m_btnClose->setText(tr("关闭"));
    adjustSize();
}
