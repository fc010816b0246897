#pragma once
// A web service that hangs: a TCP server on 127.0.0.1 that takes every connection and never answers,
// so a request waits until the client's own time-out ends it. Its options make it hang in other
// places: an answer whose headers come one line at a time and never end, or a connect that never
// completes. It serves while the test thread delivers its events (testenv::waitFor does): the
// request under test runs on another thread. Test thread only.

#include <QList>
#include <QTcpServer>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class QTcpSocket;

namespace testenv {

class SilentServer {
public:
    struct Options {
        // Not 0: each request's answer begins (its status line), then one more header line follows
        // every so many ms, and the headers never end. 0: a request is never answered.
        int headerLineMs = 0;
        // Not empty: only requests of this method ("GET") are held so; any other is answered at once
        // with a 200, "Content-Length: length" and no body, as a mirror answers a HEAD.
        std::string heldMethod;
        std::uint64_t length = 0;
        // Not negative: it takes this many connections and then no more, and its queue is full, so
        // a connection after those waits in its connect until the client gives up.
        int acceptOnly = -1;

        // Headers one line every lineMs, for requests of heldMethod (of any, when empty).
        static Options trickle(int lineMs, std::string heldMethod = std::string(), std::uint64_t length = 0);
        // Takes `count` connections and no more; requests of heldMethod (of any, when empty) are
        // never answered.
        static Options acceptingOnly(int count, std::string heldMethod = std::string(),
                                     std::uint64_t length = 0);
    };

    SilentServer();
    explicit SilentServer(Options options);
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool listening() const { return m_server.isListening(); }
    // "http://127.0.0.1:<port>", for the client's hosts.
    std::string baseUrl() const;
    // The connections taken so far (counted while the test thread delivers its events).
    int connections() const { return m_connections; }
    // The requests of a method read so far (read only with headerLineMs or heldMethod set).
    int requests(const std::string& method) const;

private:
    void take(QTcpSocket* socket);
    void read(QTcpSocket* socket);
    void fillQueue();

    Options m_options;
    QTcpServer m_server;
    QList<QTcpSocket*> m_sockets;
    std::unique_ptr<QTcpSocket> m_filler;  // the connection that keeps the queue full
    int m_connections = 0;
    std::map<std::string, int> m_requests;
};

}  // namespace testenv
