#pragma once
// The gamepad shop: the shop's code picture, fetched through the picture cache and shown with rounded
// corners, and the caption to scan it. GUI thread only. Owns its widgets; a picture that arrives after
// the dialog is gone is dropped.

#include "dialogs/BaseDialog.h"

class QLabel;

class QrDialog : public BaseDialog {
    Q_OBJECT
public:
    // The picture's place on the store host.
    static constexpr char kShopPicturePath[] = "/images/zqsbnew.jpg";

    explicit QrDialog(QWidget* parent = nullptr);
    ~QrDialog() override;

    void retranslate() override;

private:
    QLabel* m_lblQr = nullptr;
    QLabel* m_lblWxScan = nullptr;
};
