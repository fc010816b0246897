#pragma once
// The contact details the web service gives: customer-service QQ, e-mail, QQ group and web site, each
// value copied to the clipboard by its copy button or a left press on it; the web site opens in the
// browser when it is an http(s) address. GUI thread only. Owns its widgets; the values are fixed at
// construction.

#include "dialogs/BaseDialog.h"
#include "records/ContactUs.h"

class QLabel;
class QPushButton;
class QToolButton;

class ContactUsDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit ContactUsDialog(const apifox::ContactUs& info, QWidget* parent = nullptr);
    ~ContactUsDialog() override;

    // The texts are applied once, when the dialog is made.
    void retranslate() override;

public slots:
    void on_tbCopyEmail_clicked();
    void on_tbCopyQQ_clicked();
    void on_tbCopyQQGroup_clicked();
    void on_btnWebSite_clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // From the end of a caption to the start of its value.
    static constexpr int kCaptionGap = 12;

    void copy(const QLabel* label);

    QLabel* m_lblQQGroup = nullptr;
    QLabel* m_lblQQ = nullptr;
    QLabel* m_lblEmail = nullptr;
    QPushButton* m_btnWebSite = nullptr;
};
