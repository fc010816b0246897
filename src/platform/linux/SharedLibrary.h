#pragma once
// A shared library opened at run time, its names kept out of the global scope (where libraries
// loaded later would bind to them). Closed again when it goes unless keep() was called: a library
// whose functions were handed out stays for the rest of the process.
// Threads: any thread; one object is used by one thread at a time.

#include <QString>
#include <QStringList>

#include "base/Status.h"

namespace platform {

class SharedLibrary {
public:
    SharedLibrary() = default;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    ~SharedLibrary();

    // Opens `file` (a soname or a path); MissingLibrary (args: the file) with log words saying why
    // it could not be loaded.
    Status open(const QString& file);
    // Sets `function` to the library's `name`; a name it lacks is remembered for complete().
    template <typename Function>
    void resolve(const char* name, Function& function) {
        function = reinterpret_cast<Function>(symbol(name));
    }
    // Whether every name resolved; else MissingLibrary (args: the file) with log words listing
    // those the library lacks.
    Status complete() const;
    void keep() { m_kept = true; }

private:
    void* symbol(const char* name);

    QString m_file;
    void* m_handle = nullptr;
    QStringList m_missing;
    bool m_kept = false;
};

}  // namespace platform
