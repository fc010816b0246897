#pragma once
// Static file, folder, path and INI helpers. Any thread may call them; they own nothing and take no
// lock, so two threads working on the same path race as the file system lets them.
//
// Failures come back as false, an empty text or list, or 0. Copy, folder creation, removal, folder
// emptying and renaming also write one line on standard output or error, for whoever has a console.
//
// Path text: the pure path functions (fileName ... parentDir) accept both '/' and '\' as separators
// and an optional drive prefix such as "C:"; everything that touches the disk takes the path
// literally, and the paths built here are joined with '/'.
//
// Names and relative paths that come from outside (the web service, archives, configuration items,
// the database) must pass isSafeName or resolveInside before they reach the disk.

#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <functional>

#include "base/Seam.h"

class FileUtil {
public:
    // The settings section; the settings object reads and writes its keys here too.
    static inline const QString SET_SECTION = QStringLiteral("Set");
    // Private-profile reads go through a 512-character buffer, so at most 511 characters come back.
    static constexpr int INI_MAX_VALUE = 511;

    // One byte per character: byte b becomes U+00bb, and CR LF on disk is LF in memory. Empty when
    // the file cannot be opened.
    static QString readAll(const QString& path);
    // The reverse of readAll: LF becomes CR LF, each character one byte. A character above U+00FF
    // cannot be stored that way: the file is then left empty and the result is false, so nobody
    // reads an altered text back. False as well when the file cannot be opened or written.
    static bool writeAll(const QString& text, const QString& path);

    // A file or folder at the path (links followed; a dangling link is nothing).
    static bool exists(const QString& path);
    // True when anything exists at the path already (also a file); false for an empty path.
    static bool createDirs(const QString& path);
    // Like createDirs, but every folder it creates is user-only (0700), and the final folder is made
    // user-only when it already exists. For the program's private folders. False when a file is
    // there, and when the final folder is a link (nothing is changed then, the link's target least).
    static bool createPrivateDirs(const QString& path);

    // Copies a file, or a folder with its whole tree. An existing target is replaced only with
    // `overwrite` (a folder is deleted first, never merged into). Refuses when source and target are
    // the same or one lies inside the other, since deleting or filling the target would eat the source.
    // Only regular files, folders and links to them are copied: a FIFO, socket or device inside a
    // folder is skipped with a warning (never opened); as the source itself it fails the copy.
    static bool copy(const QString& source, const QString& target, bool overwrite);
    // Deletes a file or link itself (never a link's target), or a folder depth first. False for a
    // missing path, without a message. A folder's delete stays on the file system of the folder that
    // holds it: a folder that is a mount point (bind mounts included) is kept with all it holds, and
    // so is every folder when the mount table cannot be read.
    static bool remove(const QString& path);
    // Removes every entry of the folder and keeps the folder; stops at the first entry that stays.
    // True for a missing folder.
    static bool clearDir(const QString& dir);
    // Renames or moves; a file at the new path is replaced, and a file may move to another disk.
    static bool rename(const QString& oldPath, const QString& newPath);

    // Full path of every entry (no "." and ".."), not recursive, in the order the system lists them.
    static QStringList listDir(const QString& dir);
    static QStringList listFiles(const QString& dir);
    // The regular files only: no link (whatever it points at), folder, FIFO, socket or device.
    static QStringList listPlainFiles(const QString& dir);
    static QStringList listDirs(const QString& dir);
    // Size of a file in bytes; 0 for a folder or when it cannot be read.
    static quint64 fileSize(const QString& path);

    // Text after the last separator or drive prefix; empty when the path ends with a separator.
    static QString fileName(const QString& path);
    // The file name up to its first '.'.
    static QString baseName(const QString& path);
    // Text after the last '.' of the file name, without the dot; none for ".cfg", "." and "..".
    static QString extension(const QString& path);
    // The path without its file name and the separators before it; a root keeps its separator.
    static QString parentDir(const QString& path);
    static QString toBackslash(const QString& path);
    // Absolute and cleaned, a relative path taken against the current folder.
    static QString absolutePath(const QString& path);
    static QString currentDir();

    // The user's own folder for temporary files, below the per-user cache folder (never the shared
    // /tmp); created user-only when missing. No trailing separator.
    static QString tempDir();
    // Where tempDir() is, without creating anything.
    static QString tempDirPath();
    // The user's data home; empty when it cannot be determined. No trailing separator.
    static QString appDataDir();

    // Private-profile style INI access: UTF-8, sections and keys match without regard to ASCII case,
    // values trimmed and one pair of surrounding quotes dropped. A write changes only its own line
    // (a missing key goes to the end of its section, a missing section to the end of the file), keeps
    // every other byte, and replaces the file whole; a new file is created user-only (0600).
    // Concurrent writers of the same file must be serialised by their owner.
    static QString iniReadString(const QString& section, const QString& key, const QString& defaultValue,
                                 const QString& file);
    // Read as the C library reads a long (blanks, sign, digits, rest ignored); the default when there
    // is no digit or the number lies outside the 32-bit signed range. Section SET_SECTION.
    static int iniReadInt(const QString& key, int defaultValue, const QString& file);
    static void iniWriteInt(const QString& key, int value, const QString& file);
    // False, with nothing written, when the section, key or value cannot stay on one line of its kind
    // (a line break could otherwise plant keys of its own), or when the file cannot be written.
    static bool iniWriteString(const QString& section, const QString& key, const QString& value,
                               const QString& file);

    // The path guard. A safe name is one path component: not empty, not "." or "..", without '/',
    // '\', NUL or a drive prefix ("C:").
    static bool isSafeName(const QString& name);
    // Whether `path` lies strictly inside the folder `root`, by their text alone: both are cleaned
    // first ("." and ".." components, doubled and trailing separators), a folder is not inside
    // itself, "/a/bc" is not inside "/a/b", letters compare case-sensitively (Linux names do), and
    // an empty root or path holds nothing. Links are not followed: where a link could lead out, pass
    // the resolved paths (the other guards below do). Any thread.
    static bool strictlyInside(const QString& root, const QString& path);
    // The lexical half of the guard, without touching the disk: a relative path from outside
    // (separators '/' or '\') whose every component is a safe name becomes `out`, '/'-joined, with
    // empty and "." components dropped. False, `out` left alone, for an absolute path, an unsafe
    // component or nothing left.
    static bool cleanRelative(const QString& relative, QString* out);
    // Joins a relative path from outside (separators '/' or '\') to `root` when every component is a
    // safe name and the result, links resolved, lies strictly inside the resolved root. `out` gets
    // the cleaned path below `root` as given, joined with '/'; it is left alone on failure.
    static bool resolveInside(const QString& root, const QString& relative, QString* out);
    // remove(path), but only when the path (its parent's links resolved; the entry itself is never
    // followed) lies strictly inside `root` and on root's file system: no mount point between them.
    // A refusal is logged.
    static bool removeInside(const QString& root, const QString& path);

    // The mount point of the file system an existing folder lies on (the folder itself when it is
    // one); empty when that cannot be told. Deletes compare it to stay on one file system.
    static QString mountRoot(const QString& dir);
    // What mountRoot asks; tests replace it to stand for a mount table that cannot be read.
    static Seam<std::function<QString(const QString&)>>& mountRootSeam();

    static constexpr QFileDevice::Permissions USER_ONLY_DIR =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    static constexpr QFileDevice::Permissions USER_ONLY_FILE =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner;
};
