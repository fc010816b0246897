#include "ui/mainwindow/MainWindow.h"

#include <QLabel>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(tr("佐卡模拟器"));
    auto* label = new QLabel(tr("佐卡模拟器"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(1280, 800);
}

void MainWindow::bringToFront() {
    activateWindow();
    showNormal();
    raise();
}
