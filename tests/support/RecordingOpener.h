#pragma once
// Records what DesktopOpener would have handed to the desktop, for the scope of the object.

#include <QList>
#include <QUrl>
#include <memory>

#include "ScopedSeam.h"
#include "base/DesktopOpener.h"

class RecordingOpener {
public:
    // `accepts` is what the desktop answers.
    explicit RecordingOpener(bool accepts = true)
        : m_opened(std::make_shared<QList<QUrl>>()),
          m_scope(DesktopOpener::seam(), DesktopOpener::Opener([list = m_opened, accepts](const QUrl& url) {
                      list->append(url);
                      return accepts;
                  })) {}

    const QList<QUrl>& opened() const { return *m_opened; }

private:
    std::shared_ptr<QList<QUrl>> m_opened;
    ScopedSeam m_scope;
};
