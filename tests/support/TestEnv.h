#pragma once
// The test process's private home: HOME and XDG_* point below it, so no test touches the real profile.

#include <QString>

namespace testenv {
// The temporary folder that stands in for the user's home during this test run.
QString home();
// A fresh, empty folder below the test home, unique per call.
QString freshDir(const QString& hint = QString());
}  // namespace testenv
