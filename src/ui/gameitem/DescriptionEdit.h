#pragma once
// The read-only text of a game's description. The text is the web service's HTML: QTextDocument
// would read any local file an <img> names, so no resource is loaded here except inline data:
// pictures. It is as high as its text at its width (between one line and kMaxHeight, past which it
// scrolls), so a short description leaves no empty band. GUI thread only.

#include <QImage>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <cmath>

class DescriptionEdit : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 240;

    explicit DescriptionEdit(QWidget* parent = nullptr) : QTextEdit(parent) {
        connect(document(), &QTextDocument::contentsChanged, this, &DescriptionEdit::fitHeight);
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
    void fitHeight() {
        // The text's height at the viewport's width, plus what lies around the viewport (edge, padding).
        const int room = viewport()->width();
        if (room <= 0) return;
        document()->setTextWidth(room);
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
