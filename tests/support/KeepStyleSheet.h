#pragma once
// The application's style sheet as it was when this was made, put back when it goes: a test may
// apply a theme's sheet without changing what the next test sees. GUI thread.

#include <QApplication>
#include <QString>

namespace testenv {

class KeepStyleSheet {
public:
    KeepStyleSheet() : m_sheet(qApp->styleSheet()) {}
    ~KeepStyleSheet() { qApp->setStyleSheet(m_sheet); }
    KeepStyleSheet(const KeepStyleSheet&) = delete;
    KeepStyleSheet& operator=(const KeepStyleSheet&) = delete;

private:
    QString m_sheet;
};

}  // namespace testenv
