#include "ui/paneldialogs/QrDialog.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

#include "base/AppUtil2.h"
#include "picturecache/DownloadItem.h"
#include "picturecache/DownloadItemMgr.h"
#include "webapi/ZQHttp.h"

QrDialog::QrDialog(QWidget* parent) : BaseDialog(parent) {
    setObjectName(QStringLiteral("QrDialog"));
    const Frame frame = buildFrame(QStringLiteral("verticalLayout"), 0);
    QWidget* central = frame.central;
    auto* layout = new QVBoxLayout(central);
    layout->setObjectName(QStringLiteral("verticalLayout_2"));
    // No bottom margin: the caption's own margin below its text is the room there, as wide as the sides.
    layout->setContentsMargins(16, 16, 16, 0);
    m_lblQr = new QLabel(central);
    m_lblQr->setObjectName(QStringLiteral("lblQr"));
    m_lblQr->setFixedSize(300, 300);
    m_lblQr->setScaledContents(true);
    layout->addWidget(m_lblQr);
    m_lblWxScan = new QLabel(central);
    m_lblWxScan->setObjectName(QStringLiteral("lblWxScan"));
    m_lblWxScan->setAlignment(Qt::AlignCenter);
    m_lblWxScan->setMargin(16);
    layout->addWidget(m_lblWxScan);
    retranslate();

    setWindowTitle(tr("购买手柄"));
    initTitleBar(frame.titleBar);
    adjustSize();

    if (!DownloadItemMgr::initialized()) return;  // no picture cache (never so in the program)
    QPointer<QLabel> qr(m_lblQr);
    DownloadItem* item = DownloadItemMgr::get(STORE_HOST + kShopPicturePath);
    item->into([qr](const QString& path) {
        if (!qr) return;
        const QPixmap rounded = AppUtil2::roundedPixmap(QPixmap(path), qr->size(), 8);
        if (qr) qr->setPixmap(rounded);
    });
}

QrDialog::~QrDialog() = default;

void QrDialog::retranslate() {
    m_lblWxScan->setText(tr("微信扫一扫"));
}
