#include "widgets/QtFcLabel.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "app/ThemeSheet.h"
#include "picturecache/DecodedPictures.h"

QtFcLabel::QtFcLabel(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
}

void QtFcLabel::setPicture(const QString& path) {
    m_path = path;
    m_picture = QPixmap();
    forgetScaled();
    update();
}

void QtFcLabel::setPixmap(const QPixmap& picture) {
    m_path.clear();
    m_picture = picture;
    forgetScaled();
    update();
}

void QtFcLabel::setPictureSize(const QSize& size) {
    m_pictureSize = size;
    forgetScaled();
}

void QtFcLabel::forgetScaled() {
    m_scaled = QPixmap();
    m_asked = false;
    ++m_generation;
}

void QtFcLabel::prepareScaled(bool fill) {
    const QSize drawn = fill ? size() : m_pictureSize;
    const auto shape = fill ? DecodedPictures::Shape::Fill : DecodedPictures::Shape::Rounded;
    const qreal ratio = devicePixelRatioF();
    if (m_path.isEmpty()) {
        m_scaled = DecodedPictures::prepare(m_picture.toImage(), drawn, ratio, shape, 8);
        return;
    }
    m_scaled = DecodedPictures::find(m_path, drawn, ratio, shape, 8);
    // Asked for once per picture: a file that cannot be read is not read again at every paint.
    if (!m_scaled.isNull() || m_asked || drawn.isEmpty()) return;
    m_asked = true;
    const int generation = m_generation;
    // The label is the receiver: the copy reaches it only while it lives.
    DecodedPictures::request(m_path, drawn, ratio, shape, 8, this, [this, generation](const QPixmap& copy) {
        if (generation != m_generation || copy.isNull()) return;
        m_scaled = copy;
        update();
    });
}

void QtFcLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    const QRect whole = rect();
    QPainterPath clip;
    clip.setFillRule(Qt::WindingFill);
    clip.addRoundedRect(QRectF(whole), 8, 8, Qt::AbsoluteSize);
    if (!m_roundAll) clip.addRect(QRectF(0, whole.height() / 2.0, whole.width(), whole.height() / 2.0));
    painter.setClipPath(clip);

    const bool fill = m_pictureSize.width() < 0 || m_pictureSize.height() < 0;
    if (m_scaled.isNull() && hasPicture()) prepareScaled(fill);
    if (!m_scaled.isNull()) {
        if (fill) {
            painter.drawPixmap(whole, m_scaled);
        } else {
            const QRect target((width() - m_pictureSize.width()) / 2, (height() - m_pictureSize.height()) / 2,
                               m_pictureSize.width(), m_pictureSize.height());
            painter.drawPixmap(target, m_scaled);
        }
    }

    const QColor start = ThemeSheet::colour(QStringLiteral("badge-start"));
    const QColor end = ThemeSheet::colour(QStringLiteral("badge-end"));
    const QColor ink = ThemeSheet::colour(QStringLiteral("badge-text"));
    QFont font = painter.font();
    for (const BadgeLayout& badge : badgeLayout()) {
        QLinearGradient gradient(badge.box.topLeft(), badge.box.bottomRight());
        gradient.setColorAt(0, start);
        gradient.setColorAt(1, end);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawRoundedRect(badge.box, 4, 4, Qt::AbsoluteSize);
        font.setPixelSize(badge.pixelSize);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(badge.box, Qt::AlignCenter, badge.text);
    }
}

QList<QtFcLabel::BadgeLayout> QtFcLabel::badgeLayout() const {
    constexpr int kLargest = 12;
    constexpr int kSmallest = 9;  // smaller than this a tag is no longer read at a glance
    constexpr int kPadding = 7;   // the text's room inside its box, both sides together
    constexpr int kGap = 3;
    const int kInset = m_badgeInset;
    QList<BadgeLayout> out;
    QFont font = this->font();
    const int bottom = height() - 1;
    int x = kInset;
    for (const QString& badge : m_badges) {
        const QString text = badge.trimmed();
        if (text.isEmpty()) continue;
        const int room = width() - 1 - kInset - x - kPadding;
        if (room < 8) break;
        int pixels = kLargest;
        font.setPixelSize(pixels);
        while (QFontMetrics(font).horizontalAdvance(text) > room && pixels > kSmallest) {
            font.setPixelSize(--pixels);
        }
        const QFontMetrics metrics(font);
        const QString shown =
            metrics.horizontalAdvance(text) > room ? metrics.elidedText(text, Qt::ElideRight, room) : text;
        const int w = metrics.horizontalAdvance(shown);
        // The box keeps the height of the largest text, so tags of one tile line up.
        font.setPixelSize(kLargest);
        const int h = QFontMetrics(font).height();
        out.append({QRect(QPoint(x, bottom - h - 7), QPoint(x + w + kPadding, bottom - 4)), pixels, shown});
        x += w + kPadding + kGap;
    }
    return out;
}
