#pragma once
// The read-only text of a game's description. The text is the web service's HTML: QTextDocument
// would read any local file an <img> names, so no resource is loaded here except inline data:
// pictures. GUI thread only.

#include <QImage>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QVariant>

class DescriptionEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit DescriptionEdit(QWidget* parent = nullptr) : QTextEdit(parent) {}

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
};
