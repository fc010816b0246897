#pragma once
// A push button that fills with a progress bar while its progress lies between 0 and 100; the base of
// the get/start button. setProgress may be called from any thread; everything else belongs to the
// GUI thread, where the queued progressChange brings the value to be painted.

#include <QColor>
#include <QPushButton>
#include <atomic>

class QProgressButton : public QPushButton {
    Q_OBJECT
public:
    explicit QProgressButton(QWidget* parent = nullptr);

    // Emits progressChange when the value differs from the last one requested. Any thread.
    void setProgress(float progress);
    // The value painted (GUI thread).
    float progress() const { return m_shown; }

signals:
    void progressChange(float progress);

public slots:
    void onProgressChanged(float progress);

protected:
    void paintEvent(QPaintEvent* e) override;

    float m_shown = 0;
    // Swapped in one step so that two threads setting the same value emit once.
    std::atomic<float> m_requested{-1};
    // The theme's when the button is made.
    QColor m_trackColor;
    QColor m_fillColor;
    QColor m_trackTextColor;
    QColor m_fillTextColor;
};
