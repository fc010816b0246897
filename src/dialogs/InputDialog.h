#pragma once
// A prompt with a one-line text field (getText) or a list to pick one entry from (setLabelText,
// setItems, exec, then currentRow). GUI thread only. Owns its widgets.

#include <QLineEdit>
#include <QString>
#include <QStringList>

#include "dialogs/BaseDialog.h"

class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

class InputDialog : public BaseDialog {
    Q_OBJECT
public:
    // An empty title shows the default one.
    explicit InputDialog(const QString& title = QString(), QWidget* parent = nullptr);
    ~InputDialog() override;

    // Asks for one line, shown in clear whatever mode says, with text preset and selected. The text
    // as typed when accepted, else "".
    static QString getText(QWidget* parent, const QString& title, const QString& label,
                           QLineEdit::EchoMode mode = QLineEdit::Normal, const QString& text = QString());

    void setLabelText(const QString& label);
    // Replaces the entries of the choice list (made on first use) and selects the first.
    void setItems(const QStringList& items);
    // The chosen row, read after exec() returned Accepted; -1 without a list.
    int currentRow() const;

    QListWidget* listWidget() const { return m_list; }
    QLineEdit* lineEdit() const { return m_edit; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* ensureLineEdit();

    QVBoxLayout* m_layout;
    QLabel* m_lblTip;
    QPushButton* m_btnOk;
    QPushButton* m_btnCancel;
    QListWidget* m_list = nullptr;
    QLineEdit* m_edit = nullptr;
    bool m_adjustOnFirstShow = true;
};
