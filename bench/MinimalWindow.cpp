// The start-up bench's reference: a minimal Qt widgets program that shows one frameless window of the
// given size (default 1440 x 900) and runs until it is closed.

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.resize(args.value(1, QStringLiteral("1440")).toInt(),
                  args.value(2, QStringLiteral("900")).toInt());
    window.show();
    return QApplication::exec();
}
