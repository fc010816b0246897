#pragma once
// The user panel: a small popup under the main window's avatar button with the user name (this
// installation's device id, copied by a click) and the buttons of the settings, the gamepad shop,
// the feedback form, the contact details, Qt's about box, the about box and the help page. GUI
// thread only. Owns its form; the dialogs it opens are modal over the main window.
//
// Its card has round corners. A translucent window shows them only under a compositor; without one
// the corners, and every half-covered pixel of a smoothed edge, would show over black. So the window
// is opaque and its shape itself is the rounded card (a mask, which every X server honours), painted
// pixel for pixel: the card's colour inside, its edge colour on the shape's outline.

#include <QFrame>
#include <QRegion>

#include "records/ContactUs.h"

namespace Ui {
class UserInfoWidget;
}

class UserInfoWidget : public QFrame {
    Q_OBJECT
public:
    // Hidden until refresh(); a popup of parent's window, placed in parent's coordinates.
    explicit UserInfoWidget(QWidget* parent = nullptr);
    ~UserInfoWidget() override;

    // Fills in the user name and shows the panel.
    void refresh();

    Ui::UserInfoWidget* form() const { return ui; }

    // The window's shape at `size`: a rectangle with evenly rounded corners, and its outline (the
    // pixels of the shape next to one outside it), where the edge is painted.
    static QRegion cardShape(const QSize& size);
    static QRegion cardEdge(const QRegion& shape);

    // Copies the user name when it is clicked; never consumes the event.
    Q_INVOKABLE bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void on_btnFeedback_clicked();
    void on_btnAbout_clicked();
    void on_btnContactUs_clicked();
    void on_btnAboutQT_clicked();
    void on_btnBuyHandShank_clicked();
    void on_btnHelp_clicked();
    void on_btnSetting_clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Keeps the window's shape to its rounded card.
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void initView();

    // Each logs what the user asked for and opens its dialog modally (the settings dialog is not
    // built yet).
    void openSettingDialog();
    void openShopDialog();
    void openFeedbackDialog();
    void openContactDialog(const apifox::ContactUs& contact);
    void openAboutDialog();

    Ui::UserInfoWidget* ui;
    QWidget* m_dialogParent = nullptr;
};
