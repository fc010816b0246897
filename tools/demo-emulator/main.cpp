// zq-demo-emulator: what the stand-in service's emulator packages hold, so a fresh machine can get
// and start a game end to end. It shows the game file's name in a window until it is closed.

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zq-demo-emulator"));

    // The launcher hands the game file as an argument; anything that is no file is shown as given.
    QString game;
    for (int i = 1; i < argc && game.isEmpty(); ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(arg).isFile()) game = QFileInfo(arg).fileName();
    }
    if (game.isEmpty() && argc > 1) game = QString::fromLocal8Bit(argv[argc - 1]);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Zoqari demo emulator"));
    auto* layout = new QVBoxLayout(&window);
    auto* heading = new QLabel(QStringLiteral("Playing:"), &window);
    auto* name = new QLabel(game.isEmpty() ? QStringLiteral("(no game)") : game, &window);
    QFont big = name->font();
    big.setPointSize(big.pointSize() * 2);
    name->setFont(big);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(heading);
    layout->addWidget(name);
    window.resize(480, 160);
    window.show();
    return app.exec();
}
