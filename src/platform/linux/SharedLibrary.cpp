#include "platform/linux/SharedLibrary.h"

#include <dlfcn.h>

#include <QFile>

namespace platform {

SharedLibrary::~SharedLibrary() {
    if (m_handle && !m_kept) ::dlclose(m_handle);
}

Status SharedLibrary::open(const QString& file) {
    m_file = file;
    m_handle = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle) return Status::success();
    const char* error = ::dlerror();
    return Status::cause(Status::Code::MissingLibrary, {file})
        .withLogWords(QStringLiteral("%1 cannot be loaded (%2)")
                          .arg(file, error ? QString::fromLocal8Bit(error) : QStringLiteral("unknown error")));
}

void* SharedLibrary::symbol(const char* name) {
    void* address = m_handle ? ::dlsym(m_handle, name) : nullptr;
    if (!address) m_missing << QString::fromLatin1(name);
    return address;
}

Status SharedLibrary::complete() const {
    if (m_missing.isEmpty()) return Status::success();
    return Status::cause(Status::Code::MissingLibrary, {m_file})
        .withLogWords(QStringLiteral("%1 lacks %2").arg(m_file, m_missing.join(QStringLiteral(", "))));
}

}  // namespace platform
