#pragma once
// Keeps one running instance of the program per data folder and lets a second start bring the
// running one forward. GUI thread only (acquire may run before the application object exists; the
// activation handler needs it). Owns the instance lock file and the listening local socket.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace platform {

class SingleInstance {
public:
    enum class Role {
        First,      // this process holds the lock and listens for bring-forward requests
        Second,     // another process holds it; the bring-forward message has been sent to it
        Unguarded,  // no lock could be made at all: run as a first instance without the guard
    };

    // dir: the user-only folder holding the lock and the socket (the program's data folder).
    explicit SingleInstance(const QString& dir);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock, or reaches the process that holds it and sends it the bring-forward message.
    // When nothing answers on the socket within a short wait (about a second), the lock is stale
    // whatever its record says (a process id now used by another process, another host name): it is
    // taken over and this process becomes the first one. Starts that race for a stale lock take it
    // over one at a time, so only one of them becomes the first.
    Role acquire();
    // After acquire: the holder named by the stale lock that was taken over ("process 12 (zoqari) on
    // host h"), empty when there was none. Start-up logs it once the log file exists.
    QString takenOverFrom() const;
    // Calls onActivate on the GUI thread for every bring-forward message, including one that
    // arrived before the handler was set. Needs the application object.
    void setActivationHandler(std::function<void()> onActivate);
    // Stops listening and frees the lock, so that a process started after this is the first one.
    void release();

    // The one message a second instance sends.
    static QByteArray activateMessage();
    // Where the socket lives for dir (a short runtime-folder name when dir's path is too long).
    static QString socketPath(const QString& dir);
    static QString lockPath(const QString& dir);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace platform
