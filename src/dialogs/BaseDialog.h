#pragma once
// The base of every dialog: modal, frameless, with a title strip of its own (title, close button) by
// which it is moved. Centres itself over its parent's window when first shown and applies its
// translated texts again on a language change. GUI thread only. Owns its title-bar control and
// the frameless helper (both children).
//
// A dialog must read as a window of its own over whatever lies behind it, with or without a
// compositor: it draws a 1 px edge around itself, and while it is shown it lays a backdrop over the
// window right behind it (the dialog shown before it that is still open, else its parent's window),
// which dims that window and draws the dialog's soft shadow on it. So a dialog over a dialog dims the
// one below, and every dialog follows the same rule.

#include <QDialog>
#include <QPointer>

#include "dialogs/IBaseWidget.h"

class FramelessHelper;
class QHBoxLayout;
class QLabel;
class TitleBarCtrlWidget;

class BaseDialog : public QDialog, public IBaseWidget {
    Q_OBJECT
    Q_INTERFACES(IBaseWidget)
public:
    explicit BaseDialog(QWidget* parent = nullptr);
    ~BaseDialog() override;

    // Does nothing here; dialogs with translated texts apply them again.
    void retranslate() override;

    TitleBarCtrlWidget* titleBarCtrl() const { return m_titleBarCtrl; }
    // The layer dimming the window behind this dialog while it is shown (null when hidden).
    QWidget* backdrop() const { return m_backdrop; }
    // The width of the edge the dialog draws around itself.
    static constexpr int kEdgeWidth = 1;
    // Where the title starts in a dialog whose content keeps no margin of its own.
    static constexpr int kTitleInset = 16;
    FramelessHelper* framelessHelper() const { return m_frameless; }

protected:
    // The frame of every dialog form: a layout without margins (named layoutName) holding the 40 px
    // title container "wigTitleBar" above the content widget "centralWidget".
    struct Frame {
        QWidget* titleBar;
        QWidget* central;
    };
    Frame buildFrame(const QString& layoutName, int centralStretch);

    // Fills titleBar (the form's title container) with the current window title and the close
    // button, and makes it the strip that moves the dialog. Called once, by the derived dialog's
    // constructor, after it set the window title. The title starts where the content does (the
    // left margin of the frame's "centralWidget" layout, else kTitleInset).
    void initTitleBar(QWidget* titleBar);

    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layBackdrop();
    void dropBackdrop();
    // Lines the title up with the content's left edge.
    void alignTitle();

    QPointer<QWidget> m_backdrop;
    // The edge, drawn over the children (which fill the dialog to its border).
    QWidget* m_edge = nullptr;
    FramelessHelper* m_frameless = nullptr;
    QHBoxLayout* m_titleLayout = nullptr;
    bool m_firstShow = true;
    TitleBarCtrlWidget* m_titleBarCtrl = nullptr;
};
