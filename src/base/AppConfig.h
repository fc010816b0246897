#pragma once
// The program's settings and their INI file. Any thread may call it: every field and every load or
// save goes through one mutex, so readers get whole values and two saves never interleave.
// Owns the values in memory; the file (CONFIG_PATH in the program) is rewritten whole on each save.

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <type_traits>

#include "base/Status.h"

class AppConfig {
    Q_DECLARE_TR_FUNCTIONS(AppConfig)

public:
    // The settings themselves, named after their keys in the file. Callers work on a copy taken
    // under the lock (get) or change them inside the lock (update), so no caller can touch them
    // unguarded while a pool thread reads or saves.
    struct Values {
        QString RomPath;
        int ControlMode = 0;  // 0 automatic, 1 gamepad, 2 keyboard
        bool LeftNavFolded = false;
        bool CheckUpdate = true;
        bool ShowKeyMapTips = true;
        bool Startup = false;
        bool IsTray = false;
        bool NoTipModuleDownloadOfPc = false;
        bool Maximized = false;
        QString Uid;     // secret: never log it
        QString Ticket;  // secret: never log it
        int W = 1440;
        int H = 900;
        int FirstRun = 1;
        QString SkipVersion;
        int LeftNavIndex = 0;
        int Lang = 0;      // 1 Simplified Chinese, 2 English, 0 not yet known
        int NextLang = 0;  // 0 the system's language, 1, 2
        QString LastInteriorVersion;
        QStringList SearchHistories;
        int Theme = 1;  // 0 follow the system, 1 light, 2 dark
        QString LastDeviceId;
        QString DiskDriveSN;  // in clear here, enciphered in the file
    };

    // Asks whether the gamepad slot (0 to 3) answers; installed by whoever owns the gamepads.
    using PadProbe = std::function<bool(int slot)>;

    // The process-wide settings, made once at start-up and never deleted; null before that.
    static AppConfig* instance;

    // Reads the file at once; a missing or unreadable file leaves the defaults.
    explicit AppConfig(const QString& filePath);
    AppConfig(const AppConfig&) = delete;
    AppConfig& operator=(const AppConfig&) = delete;

    QString filePath() const { return m_filePath; }

    // Replaces every value by the file's (defaults for what is missing), applying the corrections.
    // A file that is no settings text at all (binary or random bytes) is moved aside and every value
    // takes its default; unreadable() then says so.
    void load();
    // Whether the last load found a file that is no settings text. keptAs is where it was moved
    // (empty when it could not be moved: it then stays as it is, and save() leaves it alone).
    bool unreadable() const;
    QString unreadableKeptAs() const;
    // Writes every value into the file, keeping the file's other lines, order and comments, as one
    // atomic replacement of the file, user-only. Before a file whose content changes is replaced,
    // its bytes are kept in backupPath() (atomically too, user-only); without that copy the file is
    // not replaced. A failure (a file that cannot be read or is no settings text, a folder or file
    // that cannot be written) leaves the file and its copy as they were; its reason names the file
    // and the cause.
    Status save();
    // Where save keeps the file as it was before its last change: the file's path + ".bak".
    QString backupPath() const;

    // A consistent copy of all values.
    Values get() const;
    // Runs fn on the values under the lock; keep it short (fn must not call back into the settings),
    // and save() afterwards to keep the change.
    template <typename Fn>
    void update(Fn&& fn) {
        std::lock_guard<std::mutex> guard(m_mutex);
        fn(m_values);
        rememberSecrets();
    }
    // Reads, changes and saves the values as one step under one hold of the lock, for a caller
    // whose change depends on what it reads: no other thread's change comes in between, and no
    // other save writes them half changed. An fn that returns bool says with false that it changed
    // nothing: then nothing is saved (success).
    template <typename Fn>
    Status updateAndSave(Fn&& fn) {
        std::lock_guard<std::mutex> guard(m_mutex);
        if constexpr (std::is_same_v<std::invoke_result_t<Fn&, Values&>, bool>) {
            if (!fn(m_values)) return Status::success();
        } else {
            fn(m_values);
        }
        rememberSecrets();
        return saveLocked();
    }

    // The effective input mode: ControlMode when it is not 0, else 1 when a gamepad slot answers,
    // else 2.
    int resolveControlMode() const;
    void setPadProbe(PadProbe probe);

    // The values a missing file gives: the library root is "Games" in the user's home.
    static Values defaults();

private:
    // The ticket and uid are masked in the log from the moment they are read or set (LogMask).
    void rememberSecrets() const;
    // save, for a caller that holds the lock.
    Status saveLocked();

    const QString m_filePath;
    mutable std::mutex m_mutex;  // plain: no call takes it twice
    Values m_values;
    PadProbe m_padProbe;
    bool m_unreadable = false;
    QString m_unreadableKeptAs;
};
