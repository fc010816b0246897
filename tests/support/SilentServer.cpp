#include "support/SilentServer.h"

#include <QTcpSocket>

namespace testenv {

SilentServer::SilentServer() {
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // Kept open and never read from or written to.
            m_sockets.append(socket);
            ++m_connections;
        }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
}

SilentServer::~SilentServer() {
    m_server.close();
    qDeleteAll(m_sockets);
}

std::string SilentServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_server.serverPort());
}

}  // namespace testenv
