#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <vector>

#include "utils/core/Log.h"

namespace platform {
namespace {

constexpr int kConnectAttempts = 10;  // the first instance may hold the lock a moment before it listens
constexpr unsigned kConnectRetryMs = 100;
constexpr int kMaxPendingReads = 8;

bool fillAddress(const QString& path, sockaddr_un& addr) {
    const QByteArray native = QFile::encodeName(path);
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (native.size() >= qsizetype(sizeof addr.sun_path)) return false;
    std::memcpy(addr.sun_path, native.constData(), std::size_t(native.size()));
    return true;
}

bool sameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// One accepted connection: reads at most the message's length and never blocks the GUI thread.
struct Client {
    int fd = -1;
    QByteArray data;
    std::unique_ptr<QSocketNotifier> notifier;
};

}  // namespace

struct SingleInstance::Impl {
    QString dir;
    std::unique_ptr<QLockFile> lock;
    int serverFd = -1;
    QString socketFile;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<std::unique_ptr<Client>> clients;
    std::function<void()> onActivate;
    bool pending = false;

    bool listen();
    bool sendActivate() const;
    void acceptAll();
    void readClient(Client* client);
    void dropClient(Client* client);
    void activated();
    void closeServer();
};

bool SingleInstance::Impl::listen() {
    socketFile = SingleInstance::socketPath(dir);
    sockaddr_un addr;
    if (!fillAddress(socketFile, addr)) return false;
    serverFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (serverFd < 0) return false;
    // We hold the lock, so a socket file still there was left by a process that died.
    ::unlink(addr.sun_path);
    // Created user-only from the start: nobody else may ask this instance for anything.
    const mode_t old = ::umask(0077);
    const bool bound = ::bind(serverFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::listen(serverFd, kMaxPendingReads) != 0) {
        LOG_WARN("single instance: cannot listen on {}. {}", socketFile, std::strerror(errno));
        ::close(serverFd);
        serverFd = -1;
        return false;
    }
    return true;
}

bool SingleInstance::Impl::sendActivate() const {
    sockaddr_un addr;
    if (!fillAddress(SingleInstance::socketPath(dir), addr)) return false;
    const QByteArray msg = SingleInstance::activateMessage();
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        if (attempt > 0) QThread::msleep(kConnectRetryMs);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            continue;
        }
        const bool ok = ::send(fd, msg.constData(), std::size_t(msg.size()), MSG_NOSIGNAL) == msg.size();
        ::close(fd);
        return ok;
    }
    return false;
}

void SingleInstance::Impl::acceptAll() {
    for (;;) {
        const int fd = ::accept4(serverFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (!sameUser(fd) || int(clients.size()) >= kMaxPendingReads) {
            ::close(fd);
            continue;
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        Client* raw = client.get();
        QObject::connect(raw->notifier.get(), &QSocketNotifier::activated, raw->notifier.get(),
                         [this, raw] { readClient(raw); });
        clients.push_back(std::move(client));
        readClient(raw);
    }
}

void SingleInstance::Impl::readClient(Client* client) {
    const QByteArray msg = SingleInstance::activateMessage();
    char buf[64];
    for (;;) {
        const ssize_t n = ::recv(client->fd, buf, sizeof buf, 0);
        if (n > 0) {
            client->data.append(buf, n);
            if (client->data.size() > msg.size()) break;  // not our message
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // wait for more
        if (n < 0 && errno == EINTR) continue;
        break;  // the sender closed
    }
    if (client->data == msg) activated();
    dropClient(client);
}

void SingleInstance::Impl::dropClient(Client* client) {
    for (auto it = clients.begin(); it != clients.end(); ++it) {
        if (it->get() != client) continue;
        client->notifier->setEnabled(false);
        ::close(client->fd);
        // Deleting the notifier from inside its own signal is not allowed.
        client->notifier.release()->deleteLater();
        clients.erase(it);
        return;
    }
}

void SingleInstance::Impl::activated() {
    if (onActivate) {
        onActivate();
    } else {
        pending = true;
    }
}

void SingleInstance::Impl::closeServer() {
    for (auto& client : clients) {
        client->notifier->setEnabled(false);
        ::close(client->fd);
        client->notifier.release()->deleteLater();
    }
    clients.clear();
    notifier.reset();
    if (serverFd >= 0) {
        ::close(serverFd);
        serverFd = -1;
        QFile::remove(socketFile);
    }
}

SingleInstance::SingleInstance(const QString& dir) : d(std::make_unique<Impl>()) {
    d->dir = dir;
}

SingleInstance::~SingleInstance() {
    release();
}

SingleInstance::Role SingleInstance::acquire() {
    d->lock = std::make_unique<QLockFile>(lockPath(d->dir));
    // A running instance can be up for days: its lock must never be taken for stale by age. A lock
    // left by a process that died is still recognised by its process id.
    d->lock->setStaleLockTime(0);
    if (d->lock->tryLock(0)) {
        d->listen();
        return Role::First;
    }
    if (d->lock->error() != QLockFile::LockFailedError) {
        d->lock.reset();
        return Role::Unguarded;
    }
    d->lock.reset();
    d->sendActivate();
    return Role::Second;
}

void SingleInstance::setActivationHandler(std::function<void()> onActivate) {
    d->onActivate = std::move(onActivate);
    if (d->serverFd >= 0 && !d->notifier) {
        d->notifier = std::make_unique<QSocketNotifier>(d->serverFd, QSocketNotifier::Read);
        QObject::connect(d->notifier.get(), &QSocketNotifier::activated, d->notifier.get(),
                         [impl = d.get()] { impl->acceptAll(); });
        // Requests that queued up while the program was starting.
        d->acceptAll();
    }
    if (d->pending && d->onActivate) {
        d->pending = false;
        d->onActivate();
    }
}

void SingleInstance::release() {
    if (!d) return;
    d->closeServer();
    if (d->lock) {
        d->lock->unlock();
        d->lock.reset();
    }
}

QByteArray SingleInstance::activateMessage() {
    return QByteArrayLiteral("zoqari:activate:2024\n");
}

QString SingleInstance::socketPath(const QString& dir) {
    const QString inDir = dir + QStringLiteral("/zoqari.sock");
    sockaddr_un addr;
    if (fillAddress(inDir, addr)) return inDir;
    // Socket paths are limited to about 100 bytes; the runtime folder is user-only as well.
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) runtime = dir;
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(dir), QCryptographicHash::Md5).toHex().left(16);
    return runtime + QStringLiteral("/zoqari-") + QString::fromLatin1(hash) + QStringLiteral(".sock");
}

QString SingleInstance::lockPath(const QString& dir) {
    return dir + QStringLiteral("/zoqari.lock");
}

}  // namespace platform
