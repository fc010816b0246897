#pragma once
// What the scenes of the screenshot maker share: waiting for a window to settle, saving a grab,
// a stand-in host window, and the list of scenes. A file of scenes registers each of its scenes
// with ZQ_SCENE; main() draws every scene once per theme, in the order of their names.

#include <QPixmap>
#include <QString>
#include <functional>

class QWidget;

namespace shots {

// Set by main(): where the pictures go, and the failures so far.
extern QString g_outDir;
extern int g_failures;

// Runs the event loop for `ms`.
void settle(int ms);
// Runs the event loop until `condition` holds or `ms` passed; returns the condition.
bool waitFor(const std::function<bool()>& condition, int ms = 5000);
// Saves `picture` as <output folder>/<name>.png; an empty picture or a failed write counts as a
// failure of the run.
void save(const QPixmap& picture, const QString& name);
// Counts a failure of the run (with a line on stderr).
void fail(const QString& what);
// A window the size of a page, standing in for the main window behind toasts and pages; returns
// its page (delete the page's window() afterwards).
QWidget* makeHost();

// A scene draws its windows for one theme: `suffix` is "light" or "dark", `theme` the Theme
// setting (1 light, 2 dark) already applied.
using SceneFn = std::function<void(const QString& suffix, int theme)>;
bool registerScene(const char* name, SceneFn fn);
void runScenes(const QString& suffix, int theme);

}  // namespace shots

#define ZQ_SCENE_CAT2(a, b) a##b
#define ZQ_SCENE_CAT(a, b) ZQ_SCENE_CAT2(a, b)
// Registers `fn` under `name` at start-up.
#define ZQ_SCENE(name, fn) \
    static const bool ZQ_SCENE_CAT(zqSceneRegistered, __LINE__) = shots::registerScene(name, fn)
