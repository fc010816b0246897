#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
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

#include "base/Log.h"

namespace platform {
namespace {

// How long a second start waits for the holder of the lock to answer before it judges the lock
// stale: the first instance listens right after it took the lock, so a living one answers at once.
constexpr int kConnectAttempts = 10;
constexpr unsigned kConnectRetryMs = 100;
constexpr int kMaxPendingReads = 8;
// Taking over a stale lock is one quick step; a start that waits longer than this for another one's
// take-over gives up on the guard.
constexpr int kTakeOverGuardAttempts = 50;
constexpr unsigned kTakeOverGuardRetryMs = 100;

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

// Lets one start at a time judge and replace a stale lock, so two starts that both find it stale do
// not both take it over. A kernel lock on a file of its own: a process that dies gives it up.
class TakeOverGuard {
public:
    explicit TakeOverGuard(const QString& path) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) return;
        for (int attempt = 0; attempt < kTakeOverGuardAttempts; ++attempt) {
            if (attempt > 0) QThread::msleep(kTakeOverGuardRetryMs);
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_held = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
        }
    }
    ~TakeOverGuard() {
        if (m_fd >= 0) ::close(m_fd);  // gives the lock up as well
    }
    TakeOverGuard(const TakeOverGuard&) = delete;
    TakeOverGuard& operator=(const TakeOverGuard&) = delete;

    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

QString describeHolder(QLockFile& lock) {
    qint64 pid = 0;
    QString host, app;
    if (!lock.getLockInfo(&pid, &host, &app)) return QStringLiteral("an unreadable record");
    return QStringLiteral("process %1 (%2) on host %3").arg(pid).arg(app, host);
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
    QString takenOver;
    int serverFd = -1;
    QString socketFile;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<std::unique_ptr<Client>> clients;
    std::function<void()> onActivate;
    bool pending = false;

    bool listen();
    bool sendActivate(int attempts) const;
    std::unique_ptr<QLockFile> makeLock() const;
    SingleInstance::Role takeOver();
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

bool SingleInstance::Impl::sendActivate(int attempts) const {
    sockaddr_un addr;
    if (!fillAddress(SingleInstance::socketPath(dir), addr)) return false;
    const QByteArray msg = SingleInstance::activateMessage();
    for (int attempt = 0; attempt < attempts; ++attempt) {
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

std::unique_ptr<QLockFile> SingleInstance::Impl::makeLock() const {
    auto made = std::make_unique<QLockFile>(SingleInstance::lockPath(dir));
    // A running instance can be up for days: its lock must never be taken for stale by age.
    made->setStaleLockTime(0);
    return made;
}

// Nobody answered for the lock's holder. Its record cannot prove a living instance: the process id
// may belong to another process by now (reused, or this very process where every run gets a fresh
// process-id space), and a record written under another host name cannot be checked at all. Only an
// answer on the socket proves one, so the lock is taken over.
SingleInstance::Role SingleInstance::Impl::takeOver() {
    const TakeOverGuard guard(SingleInstance::lockPath(dir) + QStringLiteral(".takeover"));
    // A start that took the lock over before us listens by now.
    if (sendActivate(1)) {
        LOG_INFO("single instance: another instance is running; asked it to come forward");
        lock.reset();
        return Role::Second;
    }
    if (!guard.held()) {
        LOG_WARN("single instance: cannot take over the lock {}; running without it", lockPath(dir));
        lock.reset();
        return Role::Unguarded;
    }
    const QString holder = describeHolder(*lock);
    const QString path = SingleInstance::lockPath(dir);
    // The removal Qt offers refuses while the holder still has the file open; a holder that never
    // answers is gone for our purpose all the same.
    if (!lock->removeStaleLockFile()) QFile::remove(path);
    lock = makeLock();
    if (lock->tryLock(0)) {
        listen();
        takenOver = holder;
        LOG_WARN("single instance: nobody answered for the lock of {}; took it over", holder);
        return Role::First;
    }
    // A start that came in just now took the free lock first: it is the first instance.
    const bool takenByAnother = lock->error() == QLockFile::LockFailedError;
    lock.reset();
    if (takenByAnother && sendActivate(kConnectAttempts)) {
        LOG_INFO("single instance: another instance is running; asked it to come forward");
        return Role::Second;
    }
    LOG_WARN("single instance: cannot take over the lock {} from {}; running without it", path, holder);
    return Role::Unguarded;
}

SingleInstance::Role SingleInstance::acquire() {
    d->takenOver.clear();
    d->lock = d->makeLock();
    if (d->lock->tryLock(0)) {
        d->listen();
        return Role::First;
    }
    if (d->lock->error() != QLockFile::LockFailedError) {
        d->lock.reset();
        return Role::Unguarded;
    }
    if (d->sendActivate(kConnectAttempts)) {
        LOG_INFO("single instance: another instance is running; asked it to come forward");
        d->lock.reset();
        return Role::Second;
    }
    return d->takeOver();
}

QString SingleInstance::takenOverFrom() const {
    return d->takenOver;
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
