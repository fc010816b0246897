#include "platform/SocketCut.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

void SocketCut::hold(int socket) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_copy >= 0) ::close(m_copy);
    m_copy = socket >= 0 ? ::fcntl(socket, F_DUPFD_CLOEXEC, 0) : -1;
    if (m_cut && m_copy >= 0) ::shutdown(m_copy, SHUT_RDWR);
}

void SocketCut::cut() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cut = true;
    // A connect under way fails at once (the socket is disconnected), a wait to read or write
    // wakes to an end.
    if (m_copy >= 0) ::shutdown(m_copy, SHUT_RDWR);
}

void SocketCut::release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_copy >= 0) ::close(m_copy);
    m_copy = -1;
}

}  // namespace platform
