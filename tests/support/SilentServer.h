#pragma once
// A web service that hangs: a TCP server on 127.0.0.1 that takes every connection and never answers,
// so a request waits until the client's own time-out ends it. Test thread only.

#include <QList>
#include <QTcpServer>
#include <memory>
#include <string>

class QTcpSocket;

namespace testenv {

class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool listening() const { return m_server.isListening(); }
    // "http://127.0.0.1:<port>", for the client's hosts.
    std::string baseUrl() const;
    // The connections taken so far (counted while the test thread delivers its events).
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    QList<QTcpSocket*> m_sockets;
    int m_connections = 0;
};

}  // namespace testenv
