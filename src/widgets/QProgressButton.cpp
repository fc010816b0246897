#include "widgets/QProgressButton.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <utility>

#include "app/ThemeSheet.h"

QProgressButton::QProgressButton(QWidget* parent)
    : QPushButton(parent),
      m_trackColor(ThemeSheet::colour(QStringLiteral("progress-track"))),
      m_fillColor(ThemeSheet::colour(QStringLiteral("progress-fill"))),
      m_trackTextColor(ThemeSheet::colour(QStringLiteral("progress-track-text"))),
      m_fillTextColor(ThemeSheet::colour(QStringLiteral("on-accent"))) {
    connect(this, &QProgressButton::progressChange, this, &QProgressButton::onProgressChanged,
            Qt::QueuedConnection);
}

void QProgressButton::setProgress(float progress) {
    if (m_requested.exchange(progress) != progress) emit progressChange(progress);
}

void QProgressButton::onProgressChanged(float progress) {
    m_shown = progress;
    update();
}

void QProgressButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QStyleOptionButton option;
    initStyleOption(&option);
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    if (m_shown <= 0 || m_shown >= 100) {
        style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
        return;
    }

    const QRect whole = rect();
    QPainterPath clip;
    clip.addRoundedRect(QRectF(whole), 4, 4, Qt::AbsoluteSize);
    painter.setClipPath(clip);
    painter.setPen(Qt::NoPen);
    painter.fillRect(whole, m_trackColor);
    if (option.state & QStyle::State_Sunken)
        painter.setOpacity(0.7);
    else if (option.state & QStyle::State_MouseOver)
        painter.setOpacity(0.6);
    QRect filled = whole;
    filled.setRight(whole.right() - static_cast<int>((100.0 - m_shown) * whole.width() / 100.0));
    painter.fillRect(filled, m_fillColor);
    painter.setOpacity(1.0);
    // The text in two colours, each readable on the part it lies over: the track may be pale.
    const QRect text = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const int flags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
    const QRect track(filled.right() + 1, whole.top(), whole.right() - filled.right(), whole.height());
    for (const auto& [part, colour] :
         {std::pair{filled, m_fillTextColor}, std::pair{track, m_trackTextColor}}) {
        painter.save();
        painter.setClipRect(part, Qt::IntersectClip);
        painter.setPen(colour.isValid() ? colour : palette().color(QPalette::ButtonText));
        painter.drawText(text, flags, option.text);
        painter.restore();
    }
}
