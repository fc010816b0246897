#pragma once
// What the scenes of the screenshot maker share: waiting for a window to settle, saving a grab, the
// stand-in store, the program's main window that dialogs open over, and the list of scenes. A file
// of scenes registers each of its scenes with ZQ_SCENE; main() draws every scene once per theme and
// language, in the order of their names.

#include <QPixmap>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <functional>

#include "standin/StandIn.h"

class MainWindow;
class QDialog;
class QWidget;

namespace shots {

// Set by main(): where the pictures go, the failures so far, and the main window's size in this
// pass (its width is in every picture's name).
extern QString g_outDir;
extern int g_failures;
extern QSize g_windowSize;

// Runs the event loop for `ms`.
void settle(int ms);
// Runs the event loop until `condition` holds or `ms` passed; returns the condition.
bool waitFor(const std::function<bool()>& condition, int ms = 5000);
// Saves `picture` as <output folder>/<name>.png; an empty picture or a failed write counts as a
// failure of the run.
void save(const QPixmap& picture, const QString& name);
// Counts a failure of the run (with a line on stderr).
void fail(const QString& what);
// A window as large as the main window of this pass, standing in for it behind a widget shown on
// its own; returns its content widget (delete its window() afterwards).
QWidget* makeHost();

// A cover stand-in: a coloured square of `side` pixels with the name's first letter.
QPixmap coverPicture(const QString& name, int hue, int side);

// The local stand-in of the web service with the run's own library, picture cache and a download
// manager without a worker (tasks only stand still for the pictures); made once for the run, and
// the web client's hosts point at it.
struct Store {
    QTemporaryDir dir;
    standin::StandIn service;
    bool ready = false;
};
Store& store();
// Makes the library the file `name` in the store's folder (the scenes that fill a library of their
// own take a fresh name); useLibrary() goes back to the shared one.
bool useLibrary(const QString& name = QStringLiteral("zoqari"));

// The program's main window, made as main makes it on first use in a pass (theme and language) and
// shown once its start-up has ended; closed at the end of the pass. Null when it cannot be made.
MainWindow* mainWindow();
void closeMainWindow();
// Shows page `index` of the main window (0 featured, 1 category, 2 my games, 3 downloads) as its
// navigation entry does; false without a main window.
bool showPage(int index);
// Moves the pointer off every window (to the screen's far corner): no hover shows unless a scene
// puts the pointer somewhere itself.
void parkPointer();
// `window` as the user sees it: what the screen shows where the window stands, with every window
// over it (dialogs, a dialog over a dialog, popups) as the X server draws them without a
// compositor. Off an X display (no screen to read), the window drawn by itself.
QPixmap grabScreen(QWidget* window);
// `window` as the user sees it with `over` (a dialog or popup window of it) where it stands.
QPixmap grabOver(QWidget* window, QWidget* over);
// Runs `open`, which opens a dialog as the program does (through ModalRunner); the dialog is
// prepared by `prepare` (when given), and the main window is saved as `name` with the dialog over
// it. The dialog is then closed without being accepted. False when no dialog opened.
bool grabModal(const QString& name, const std::function<void()>& open,
               const std::function<void(QDialog&)>& prepare = {});

// The window's least size: the pages hold together from there up.
constexpr int kLeastWidth = 740;
constexpr int kLeastHeight = 500;
// Runs `draw` with the main window at its least size, in the pass of the widest window only, with
// the suffix naming the least width ("light-en-740"); the window gets its size back after.
void atLeastSize(const QString& suffix, const std::function<void(const QString& suffix)>& draw);

// A scene draws its windows for one theme, language and window width: `suffix` is "light" or
// "dark", then "-en" in English, then the window's width ("-1080"); `theme` the Theme setting (1
// light, 2 dark) already applied, as is the language.
using SceneFn = std::function<void(const QString& suffix, int theme)>;
bool registerScene(const char* name, SceneFn fn);
void runScenes(const QString& suffix, int theme);

}  // namespace shots

#define ZQ_SCENE_CAT2(a, b) a##b
#define ZQ_SCENE_CAT(a, b) ZQ_SCENE_CAT2(a, b)
// Registers `fn` under `name` at start-up.
#define ZQ_SCENE(name, fn) \
    static const bool ZQ_SCENE_CAT(zqSceneRegistered, __LINE__) = shots::registerScene(name, fn)
