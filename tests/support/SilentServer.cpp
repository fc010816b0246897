#include "support/SilentServer.h"

#include <QTcpSocket>
#include <QTimer>

namespace testenv {

SilentServer::Options SilentServer::Options::trickle(int lineMs, std::string heldMethod,
                                                     std::uint64_t length) {
    Options o;
    o.headerLineMs = lineMs;
    o.heldMethod = std::move(heldMethod);
    o.length = length;
    return o;
}

SilentServer::Options SilentServer::Options::acceptingOnly(int count, std::string heldMethod,
                                                           std::uint64_t length) {
    Options o;
    o.acceptOnly = count;
    o.heldMethod = std::move(heldMethod);
    o.length = length;
    return o;
}

SilentServer::SilentServer() : SilentServer(Options()) {}

SilentServer::SilentServer(Options options) : m_options(std::move(options)) {
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) take(socket);
    });
    // With no backlog one connection waiting to be taken fills the queue: the system then drops a
    // new connection's first packet, again and again, and its connect waits.
    if (m_options.acceptOnly >= 0) m_server.setListenBacklogSize(0);
    m_server.listen(QHostAddress::LocalHost, 0);
    if (m_options.acceptOnly == 0) fillQueue();
}

SilentServer::~SilentServer() {
    m_server.close();
    qDeleteAll(m_sockets);
}

std::string SilentServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_server.serverPort());
}

int SilentServer::requests(const std::string& method) const {
    const auto found = m_requests.find(method);
    return found == m_requests.end() ? 0 : found->second;
}

void SilentServer::take(QTcpSocket* socket) {
    m_sockets.append(socket);
    ++m_connections;
    // Filled before the request is answered: the client's next connection comes after that.
    if (m_options.acceptOnly >= 0 && m_connections >= m_options.acceptOnly) fillQueue();
    // Kept open; never read from or written to unless the options say how to answer.
    if (m_options.headerLineMs > 0 || !m_options.heldMethod.empty())
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
}

void SilentServer::read(QTcpSocket* socket) {
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    if (!head.contains("\r\n\r\n") || socket->property("answered").toBool()) return;
    socket->setProperty("answered", true);
    const std::string method = head.left(head.indexOf(' ')).toStdString();
    ++m_requests[method];
    if (!m_options.heldMethod.empty() && method != m_options.heldMethod) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " +
                      QByteArray::number(qulonglong(m_options.length)) + "\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    if (m_options.headerLineMs <= 0) return;
    socket->write("HTTP/1.1 200 OK\r\n");
    auto* trickle = new QTimer(socket);
    QObject::connect(trickle, &QTimer::timeout, socket, [socket] {
        const int line = socket->property("lines").toInt() + 1;
        socket->setProperty("lines", line);
        socket->write("X-Line-" + QByteArray::number(line) + ": " + QByteArray::number(line) + "\r\n");
    });
    QObject::connect(socket, &QTcpSocket::disconnected, trickle, &QTimer::stop);
    trickle->start(m_options.headerLineMs);
}

void SilentServer::fillQueue() {
    if (m_filler) return;
    m_server.pauseAccepting();
    m_filler = std::make_unique<QTcpSocket>();
    m_filler->connectToHost(QHostAddress::LocalHost, m_server.serverPort());
    // The system completes it into the queue, where it stays untaken.
    m_filler->waitForConnected(5000);
}

}  // namespace testenv
