#pragma once
// The read-only text of a game's description. The text is the web service's HTML: QTextDocument
// would read any local file an <img> names, so no resource is loaded here except inline data:
// pictures. It is as high as its text at its width (between one line and kMaxHeight, past which it
// scrolls), so a short description leaves no empty band; its text may wrap a little short of the
// box's width so that no paragraph ends on a word or two alone. GUI thread only.

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <cmath>

#include "widgets/LineBreaks.h"

class DescriptionEdit : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 240;

    explicit DescriptionEdit(QWidget* parent = nullptr) : QTextEdit(parent) {
        // The text wraps at a width this box sets, never wider than its viewport.
        setLineWrapMode(QTextEdit::FixedPixelWidth);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(document(), &QTextDocument::contentsChanged, this, &DescriptionEdit::fitHeight);
    }

    // Whether a paragraph's last line holds too little to stand alone: one short word, or one or
    // two Chinese characters (punctuation aside).
    static bool shortEnding(const QString& line) {
        if (LineBreaks::hasLoneLine({QString(), line})) return true;
        int chinese = 0;
        for (const QChar c : line) {
            if (c.isPunct() || c.isSpace()) continue;
            if (c.unicode() < 0x2E80) return false;
            ++chinese;
        }
        return chinese > 0 && chinese <= 2;
    }
    // Whether some paragraph of the document, laid out as it is now, ends on a short line.
    bool endsShort() const {
        document()->documentLayout()->documentSize();  // lays every paragraph out
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            if (!layout || layout->lineCount() < 2) continue;
            const QTextLine last = layout->lineAt(layout->lineCount() - 1);
            if (shortEnding(block.text().mid(last.textStart(), last.textLength()))) return true;
        }
        return false;
    }

    QVariant loadResource(int type, const QUrl& name) override {
        // A null answer lets the document decode a data: address itself, and read anything else
        // from the disk; so does the image drawing for a picture that comes back empty. A blank
        // picture stops both.
        if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) return QVariant();
        if (type == QTextDocument::ImageResource) {
            QImage blank(1, 1, QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            return QVariant(blank);
        }
        return QVariant(QByteArray());
    }

signals:
    // The height changed to follow the text: the dialog can take its new size.
    void heightFitted();

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        if (event->size().width() != event->oldSize().width()) fitHeight();
    }

private:
    // The widest text width up to `room`, and no narrower than a seventh less, at which no
    // paragraph ends on a short line; `room` when none is.
    int widthWithoutShortEnding(int room) {
        const int step = std::max(1, fontMetrics().horizontalAdvance(QChar(0x4E00)) / 2);
        for (int width = room; width >= room - room / 7; width -= step) {
            document()->setTextWidth(width);
            if (!endsShort()) return width;
        }
        return room;
    }

    void fitHeight() {
        // The text's height at the viewport's width, plus what lies around the viewport (edge, padding).
        const int room = viewport()->width();
        if (room <= 0) return;
        const int width = widthWithoutShortEnding(room);
        if (lineWrapColumnOrWidth() != width) setLineWrapColumnOrWidth(width);
        document()->setTextWidth(width);
        const int chrome = height() - viewport()->height();
        // As high as its lines, so the padding is even above and below them: a short text leaves no
        // empty band under it, and an empty one still keeps the box of one line.
        const int lines = fontMetrics().lineSpacing() + int(2 * document()->documentMargin());
        const int text = int(std::ceil(document()->size().height()));
        const int wanted = std::clamp(std::max(text, lines) + chrome, 0, kMaxHeight);
        if (wanted == height() && minimumHeight() == maximumHeight()) return;
        setFixedHeight(wanted);
        emit heightFitted();
    }
};
