#include "platform/TreeWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

namespace platform {

namespace {

// Open folders kept for the names that follow; a tree with more folders than this starts over.
constexpr size_t kMaxOpenDirs = 256;

bool isBadName(const std::string& name) {
    return name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos;
}

// The part before the last '/' and the name after it.
void splitLast(const std::string& path, std::string* parent, std::string* name) {
    const size_t cut = path.rfind('/');
    if (cut == std::string::npos) {
        parent->clear();
        *name = path;
    } else {
        *parent = path.substr(0, cut);
        *name = path.substr(cut + 1);
    }
}

bool statNoFollow(int dirFd, const char* name, struct stat* st) {
    return ::fstatat(dirFd, name, st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The process's umask, read without changing it where the kernel reports it (Linux 4.7 on). Files
// get it from the kernel as they are made; a folder's mode is set with fchmod, which ignores it.
mode_t currentUmask() {
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return mode_t(mask & 0777);
    }
    // Swapped for a moment: a file another thread makes meanwhile only comes out stricter.
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

bool fsyncRetry(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

struct TreeWriter::State {
    int root = -1;
    std::unordered_map<std::string, int> dirs;  // relative folder path -> open descriptor
    int file = -1;
    int error = 0;
    int umaskBits = -1;  // read once, at the first folder's mode
    std::string errorWhere;

    ~State() {
        closeFileQuietly();
        dropDirs();
        if (root >= 0) ::close(root);
    }

    void closeFileQuietly() {
        if (file >= 0) ::close(file);
        file = -1;
    }

    void dropDirs() {
        for (auto& d : dirs) ::close(d.second);
        dirs.clear();
    }

    bool fail(int code, const std::string& where) {
        error = code;
        errorWhere = where;
        return false;
    }

    // The open folder at `path` ("" is the root), made with its missing parents when `create`.
    int dir(const std::string& path, bool create) {
        if (path.empty()) return root;
        const auto known = dirs.find(path);
        if (known != dirs.end()) return known->second;
        std::string parentPath, name;
        splitLast(path, &parentPath, &name);
        if (isBadName(name)) return fail(EINVAL, path), -1;
        const int parent = dir(parentPath, create);
        if (parent < 0) return -1;
        int fd = openDir(parent, name, path, create);
        if (fd < 0) return -1;
        if (dirs.size() >= kMaxOpenDirs) dropDirs();
        dirs.emplace(path, fd);
        return fd;
    }

    // Where a file entry at `relative` goes: its folder (made as needed) and its own name; -1 when
    // the tree is not open or the name is unusable.
    int fileParent(const QString& relative, std::string* path, std::string* name) {
        closeFileQuietly();
        if (root < 0) return -1;
        *path = QFile::encodeName(relative).toStdString();
        std::string parentPath;
        splitLast(*path, &parentPath, name);
        if (isBadName(*name)) return fail(EINVAL, *path), -1;
        return dir(parentPath, true);
    }

    int openDir(int parent, const std::string& name, const std::string& path, bool create) {
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        if (create && ::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST)
            return fail(errno, path), -1;
        int fd = ::openat(parent, name.c_str(), flags);
        if (fd >= 0) return fd;
        const int openError = errno;
        struct stat st {};
        // A file of the same name, written by an earlier entry: the folder takes its place.
        if (create && statNoFollow(parent, name.c_str(), &st) && S_ISREG(st.st_mode)) {
            if (::unlinkat(parent, name.c_str(), 0) != 0 ||
                (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST))
                return fail(errno, path), -1;
            fd = ::openat(parent, name.c_str(), flags);
            if (fd >= 0) return fd;
            return fail(errno, path), -1;
        }
        return fail(openError, path), -1;
    }
};

TreeWriter::TreeWriter(const QString& root) : d(std::make_unique<State>()) {
    d->root = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d->root < 0) d->fail(errno, root.toStdString());
}

TreeWriter::~TreeWriter() = default;

bool TreeWriter::isOpen() const {
    return d->root >= 0;
}

bool TreeWriter::makeDir(const QString& relative) {
    return d->root >= 0 && d->dir(QFile::encodeName(relative).toStdString(), true) >= 0;
}

bool TreeWriter::openFile(const QString& relative, int mode) {
    std::string path, name;
    const int parent = d->fileParent(relative, &path, &name);
    if (parent < 0) return false;
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent, name.c_str(), flags, mode & 07777);
    if (fd < 0 && errno == EEXIST) {
        // An earlier entry of the same name: replaced, a folder only when it is empty.
        struct stat st {};
        const bool isDir = statNoFollow(parent, name.c_str(), &st) && S_ISDIR(st.st_mode);
        if (::unlinkat(parent, name.c_str(), isDir ? AT_REMOVEDIR : 0) != 0) return d->fail(errno, path);
        if (isDir) d->dirs.erase(path);
        fd = ::openat(parent, name.c_str(), flags, mode & 07777);
    }
    if (fd < 0) return d->fail(errno, path);
    d->file = fd;
    return true;
}

bool TreeWriter::write(const void* data, size_t size, qint64 offset) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(d->file, p, size, off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return d->fail(errno, "write");
        }
        p += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

bool TreeWriter::closeFile(qint64 atimeSec, long atimeNsec, qint64 mtimeSec, long mtimeNsec) {
    if (d->file < 0) return d->fail(EBADF, "close");
    const struct timespec times[2] = {{time_t(atimeSec), atimeNsec}, {time_t(mtimeSec), mtimeNsec}};
    const bool timed = ::futimens(d->file, times) == 0;
    const int timeError = errno;
    const int fd = d->file;
    d->file = -1;
    if (::close(fd) != 0) return d->fail(errno, "close");
    return timed || d->fail(timeError, "times");
}

bool TreeWriter::setDirAttributes(const QString& relative, int mode, qint64 atimeSec, long atimeNsec,
                                  qint64 mtimeSec, long mtimeNsec) {
    if (d->root < 0) return false;
    const std::string path = QFile::encodeName(relative).toStdString();
    const int fd = d->dir(path, false);
    if (fd < 0) return false;
    const struct timespec times[2] = {{time_t(atimeSec), atimeNsec}, {time_t(mtimeSec), mtimeNsec}};
    if (::futimens(fd, times) != 0) return d->fail(errno, path);
    if (d->umaskBits < 0) d->umaskBits = int(currentUmask());
    if (::fchmod(fd, mode_t(mode & 07777) & ~mode_t(d->umaskBits)) != 0) return d->fail(errno, path);
    return true;
}

bool TreeWriter::writeDurably(const QString& relative, const QByteArray& data) {
    std::string path, name;
    const int parent = d->fileParent(relative, &path, &name);
    if (parent < 0) return false;
    const std::string temporary = name + ".tmp";
    // A temporary file of an earlier attempt, or a link planted under its name, goes first.
    if (::unlinkat(parent, temporary.c_str(), 0) != 0 && errno != ENOENT) return d->fail(errno, path);
    const int fd =
        ::openat(parent, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return d->fail(errno, path);
    const char* p = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlinkat(parent, temporary.c_str(), 0);
            return d->fail(error, path);
        }
        p += n;
        left -= size_t(n);
    }
    const bool synced = fsyncRetry(fd);
    const int syncError = errno;
    if (::close(fd) != 0 || !synced) {
        const int error = synced ? errno : syncError;
        ::unlinkat(parent, temporary.c_str(), 0);
        return d->fail(error, path);
    }
    if (::renameat(parent, temporary.c_str(), parent, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(parent, temporary.c_str(), 0);
        return d->fail(error, path);
    }
    return fsyncRetry(parent) || d->fail(errno, path);
}

bool TreeWriter::syncDir(const QString& relative) {
    if (d->root < 0) return false;
    const std::string path = QFile::encodeName(relative).toStdString();
    const int fd = d->dir(path, false);
    if (fd < 0) return false;
    return fsyncRetry(fd) || d->fail(errno, path.empty() ? std::string(".") : path);
}

int TreeWriter::errorNumber() const {
    return d->error;
}

QString TreeWriter::errorText() const {
    return QString::fromStdString(d->errorWhere) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(d->error));
}

}  // namespace platform
