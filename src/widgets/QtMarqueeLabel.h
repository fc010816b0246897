#pragma once
// A label that scrolls its plain text sideways while the text does not fit. GUI thread only.

#include <QLabel>

class QtMarqueeLabel : public QLabel {
    Q_OBJECT
public:
    explicit QtMarqueeLabel(QWidget* parent = nullptr);
    ~QtMarqueeLabel() override;

    bool isRolling() const { return m_rolling; }
    int offset() const { return m_offset; }

public slots:
    // The scroll step interval in ms; a running scroll keeps its interval until it restarts.
    void setSpeed(int speed) { m_speed = speed; }
    void startRoll();
    void stopRoll();

protected:
    void timerEvent(QTimerEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateRolling();
    void killRollTimer();

    int m_timerId = -1;
    int m_textWidth = 0;
    int m_speed = 30;
    int m_offset = 0;
    QString m_separator;
    int m_separatorWidth = 0;
    bool m_rolling = false;
};
