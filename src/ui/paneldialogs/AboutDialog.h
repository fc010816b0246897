#pragma once
// The about box: the product picture, name and version, the build id and time, and the rights notice.
// GUI thread only. Owns its widgets.

#include "dialogs/BaseDialog.h"

class QLabel;
class QPushButton;

class AboutDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    void retranslate() override;

private:
    QLabel* m_lbl = nullptr;
    QLabel* m_lblVersion = nullptr;
    QLabel* m_lblBuild = nullptr;
    QLabel* m_lblCopyright = nullptr;
    QPushButton* m_btnClose = nullptr;
};
