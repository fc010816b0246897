#pragma once
// The program's modal message box: a message with an icon and standard buttons inside a dialog with
// the program's title strip, so it shows its title and can be moved. GUI thread only. Owns nothing
// beyond the box it shows; its slot holds the responder tests put in place of the user.

#include <QFontMetrics>
#include <QMap>
#include <QMessageBox>
#include <QPixmap>
#include <QString>
#include <functional>

#include "base/Seam.h"
#include "dialogs/BaseDialog.h"

class QLabel;

class MessageBox2 : public BaseDialog {
    Q_OBJECT
public:
    struct Request {
        QWidget* parent = nullptr;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        // Words of the caller's for some of the buttons (the action a question's Ok does).
        QMap<QMessageBox::StandardButton, QString> buttonTexts;
    };
    using Responder = std::function<QMessageBox::StandardButton(const Request& request)>;

    // Shows the message modally and returns the button that closed it: NoButton when it was closed
    // otherwise (the title strip's close button), Cancel when the modal run could not start.
    // defaultButton is shown even when buttons lacks it; without one, the first accepting button is
    // the default. A question whose yes deletes, resets or quits gives Cancel as the default: the
    // safe answer is the one Enter gives. The text shows whole at any length (the label "lblMessage"): a long
    // one wraps, a path breaks after its separators, and past a height that keeps the dialog on the screen it
    // scrolls (in "scrMessage").
    static QMessageBox::StandardButton showMessage(
        QWidget* parent, const QString& title, const QString& text, QMessageBox::Icon icon,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
        const QMap<QMessageBox::StandardButton, QString>& buttonTexts = {});

    // A question that follows a statement starts a line of its own when the whole would not hold on
    // one line of `room` pixels in `metrics`: it breaks after the statement's last sentence (for
    // Chinese, after its last comma when it has no full stop), never inside the question.
    static QString questionOnItsOwnLine(const QString& text, const QFontMetrics& metrics, int room);

    // The program's own flat picture for a message of `icon` (none for NoIcon), `side` pixels wide
    // and high, drawn from its SVG at the device pixel size of `ratio`.
    static QPixmap iconPixmap(QMessageBox::Icon icon, int side, qreal ratio);
    // Lines up a picture with the first line of the text beside it (both at the top of one row,
    // the line `lineHeight` high): their middles meet, the shorter one moved down by a top margin.
    static void alignWithFirstLine(QLabel* picture, QLabel* text, int lineHeight);

    // While the slot holds a responder (tests answer the boxes), no box is shown and the
    // responder's answer is returned.
    static Seam<Responder>& responderSeam();

    explicit MessageBox2(QWidget* parent = nullptr, const QString& title = QString());
    ~MessageBox2() override;

    void retranslate() override;

    // The message inside, once showMessage made it; null before.
    QMessageBox* messageBox() const { return m_box; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fill(const Request& request);
    // How tall the text may grow before it scrolls, for lines `lineHeight` apart on this screen.
    int mostTextHeight(int lineHeight) const;

    QWidget* m_centralWidget;
    QMessageBox* m_box = nullptr;
    bool m_adjustOnFirstShow = true;
};
