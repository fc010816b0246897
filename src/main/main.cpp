#include <QApplication>
#include <QFont>

#include "ui/mainwindow/MainWindow.h"
#include "utils/core/Log.h"
#include "utils/core/ZqUtil.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Hinting distorts the Chinese glyphs at the window's small font sizes.
    QFont font = QApplication::font();
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);

    ZqUtil::initPathAndLog();
    ZqUtil::initEnv();

    MainWindow w;
    w.show();
    const int code = QApplication::exec();

    ZqUtil::unInitEnv();
    LOG_INFO("over");
    return code;
}
