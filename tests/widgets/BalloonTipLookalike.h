#pragma once
// A stand-in for the notice Qt draws for a tray icon where the desktop shows none of its own. Its
// class is private to Qt, so a test cannot make one; this one has what the style sheet acts on: the
// class name it selects on, the window kind, the title and message labels, and the light yellow card
// and black text Qt gives the notice before any style applies.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

class QBalloonTip : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kOwnCard = 0xffffe1;

    QBalloonTip(const QString& title, const QString& message) : QWidget(nullptr, Qt::ToolTip) {
        setObjectName(QStringLiteral("QBalloonTip"));
        auto* layout = new QVBoxLayout(this);
        titleLabel = new QLabel(title, this);
        QFont bold = titleLabel->font();
        bold.setBold(true);
        titleLabel->setFont(bold);
        messageLabel = new QLabel(message, this);
        layout->addWidget(titleLabel);
        layout->addWidget(messageLabel);
        QPalette own = palette();
        own.setColor(QPalette::Window, QColor(kOwnCard));
        own.setColor(QPalette::WindowText, Qt::black);
        setPalette(own);
    }

    QLabel* titleLabel;
    QLabel* messageLabel;
};
