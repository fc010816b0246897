#pragma once
// Ends a connection from another thread at once, whatever it waits for: its connect, the answer, or
// the rest of a body. The thread that makes the socket hands it over (hold) before it connects; any
// thread may cut it meanwhile. A copy of the descriptor is kept until release, so a cut never reaches
// a descriptor that was closed and given to something else in between. Any thread; owns that copy.

#include <mutex>

namespace platform {

class SocketCut {
public:
    SocketCut() = default;
    ~SocketCut() { release(); }
    SocketCut(const SocketCut&) = delete;
    SocketCut& operator=(const SocketCut&) = delete;

    // The socket the connection goes through now; a later one replaces it. Once cut, a socket
    // handed over is cut at once.
    void hold(int socket);
    // Shuts the socket both ways: a connect under way fails, a read or a write ends.
    void cut();
    // Closes the copy (the connection is over).
    void release();

private:
    std::mutex m_mutex;
    int m_copy = -1;  // under m_mutex
    bool m_cut = false;
};

}  // namespace platform
