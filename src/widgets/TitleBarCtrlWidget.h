#pragma once
// The minimise, maximise and close buttons of a frameless window; each acts on the window the strip
// sits in. GUI thread only. Owns its buttons.

#include <QWidget>

class QToolButton;

class TitleBarCtrlWidget : public QWidget {
    Q_OBJECT
public:
    explicit TitleBarCtrlWidget(QWidget* parent = nullptr);

    QToolButton* btnMin() const { return m_btnMin; }
    QToolButton* btnMax() const { return m_btnMax; }
    QToolButton* btnClose() const { return m_btnClose; }

protected:
    // Follows the window state of the program's windows and the pointer over the close button;
    // consumes nothing.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void on_btnClose_clicked();
    void on_btnMax_clicked();
    void on_btnMin_clicked();

private:
    void retranslate();
    void updateMaxButton();

    QToolButton* m_btnMin;
    QToolButton* m_btnMax;
    QToolButton* m_btnClose;
};
