#pragma once
// A notice with a "do not show again" check box that the caller reads after the dialog closed.
// GUI thread only. Owns its widgets.

#include <QString>

#include "dialogs/BaseDialog.h"

class QCheckBox;
class QLabel;

class TipDialog : public BaseDialog {
    Q_OBJECT
public:
    explicit TipDialog(const QString& text, QWidget* parent = nullptr);
    ~TipDialog() override;

    // Whether the user asked not to see the notice again, however the dialog was closed.
    bool isNoTipChecked() const;
    QCheckBox* noTipBox() const { return m_cbNoTip; }

private:
    QLabel* m_lblMessage;
    QCheckBox* m_cbNoTip;
};
