#pragma once
// Writes files and folders below one folder without ever following a link below it: each folder on
// the way is opened relative to the one above it and refused when it is a link, so no name can lead
// out of the folder whatever happens to the tree meanwhile, and no path is resolved component by
// component with a system call each (the folders opened are kept open). One object belongs to one
// thread; several objects may write below the same folder at once.
//
// Relative paths are '/'-joined names. A name that is empty, "." or ".." is refused here as well,
// though callers check names before.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>

namespace platform {

class TreeWriter {
public:
    // Opens `root`, a folder the caller made or resolved; links in its own path are followed.
    explicit TreeWriter(const QString& root);
    ~TreeWriter();
    TreeWriter(const TreeWriter&) = delete;
    TreeWriter& operator=(const TreeWriter&) = delete;

    bool isOpen() const;

    // Creates the folder and the missing ones above it (mode 0755 less the umask). A file where a
    // folder goes is replaced; a link there refuses.
    bool makeDir(const QString& relative);
    // Creates the file, and the missing folders above it, for writing with `mode` (less the umask),
    // replacing a file or link (never written through) or an empty folder of that name. One file
    // is open at a time; opening the next closes the last one.
    bool openFile(const QString& relative, int mode);
    // Writes to the open file at `offset`.
    bool write(const void* data, size_t size, qint64 offset);
    // Sets the open file's times (seconds and nanoseconds since the epoch) and closes it.
    bool closeFile(qint64 atimeSec, long atimeNsec, qint64 mtimeSec, long mtimeNsec);
    // Sets an existing folder's permissions (less the umask, as a file's) and times; after its
    // content is written, since a folder may be read-only.
    bool setDirAttributes(const QString& relative, int mode, qint64 atimeSec, long atimeNsec, qint64 mtimeSec,
                          long mtimeNsec);

    // Writes the file so that it is on disk whole or not at all, also across a power cut: the bytes
    // go to "<name>.tmp" beside it (user-only), are flushed, renamed over the file, and the folder is
    // flushed. Closes an open file first.
    bool writeDurably(const QString& relative, const QByteArray& data);
    // Flushes the existing folder's entries (names made, renamed, removed) to disk; "" is the root.
    bool syncDir(const QString& relative);

    // What the last failure was, for the log.
    QString errorText() const;
    // The error number of the last failure (ENOSPC, EDQUOT, ...); 0 before any.
    int errorNumber() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

}  // namespace platform
