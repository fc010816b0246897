#pragma once
// How a service call that can fail tells its caller: `Status` (success, or a failure with a typed
// cause the caller decides on and the cause's arguments kept as data), and `Result<T>` (a value, or
// the Status of why there is none). `text()` is the one place a failure becomes words for the user,
// in the user's language. Plain values: any thread may make, copy and read them.

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

class Status {
    Q_DECLARE_TR_FUNCTIONS(Status)

public:
    // A failure's cause: what the caller decides on. The arguments a cause takes are listed with it;
    // the service's own numbers (the web service's reply codes, a transfer's error) go in `detail`.
    enum class Code {
        Ok,
        Failed,     // anything else: the reason says what
        Cancelled,  // the user or the program's end stopped it; nothing to tell
        TimedOut,
        Offline,    // the service could not be reached
        NotFound,   // args: what was looked for
        Refused,    // checked and refused (a path outside its folder, a missing right)
        BadRecord,  // a record the service sent cannot be used; args: the record's id
        // The download folder of the settings is none to build game folders in (empty, relative, the
        // top or the home folder); args: it.
        BadDownloadFolder,
        // The entries to write do not fit the file system: args: folder, needed, left (sizes as
        // the user reads them for NoRoom, counts of files for NoMoreFiles).
        NoRoom,
        NoMoreFiles,
        // Writing failed; detail: the WriteFailure::Cause; args: folder, bytes needed, files needed
        // (0 when not known).
        NoWrite,
        MissingVolume,   // a split archive lacks a volume; args: the volume's file name
        MissingLibrary,  // a system library is not installed; args: the library, the package to install
        NotStarted,      // a program could not be started; args: its file name
        NoWine,          // a Windows program and no Wine
        No32BitWine,     // a 32-bit Windows program and Wine without 32-bit support
        No32BitSystem,   // a 32-bit Windows program and a system that runs no 32-bit program
        // A program was tried and did not run: Windows would not start it, it ended at once with an
        // error code or by a signal, its file is no program. The reason says how, naming no path.
        NotRun,
    };

    Status() = default;
    static Status success() { return Status(); }
    // A failure whose words the service wrote itself, already in the user's language.
    static Status failure(Code code, QString reason, int detail = 0) {
        Status s = cause(code, {}, detail);
        s.m_reason = std::move(reason);
        return s;
    }
    // A failure that `text()` words from its cause and arguments.
    static Status cause(Code code, QStringList args = {}, int detail = 0) {
        Status s;
        s.m_code = code == Code::Ok ? Code::Failed : code;
        s.m_args = std::move(args);
        s.m_detail = detail;
        return s;
    }

    bool ok() const { return m_code == Code::Ok; }
    explicit operator bool() const { return ok(); }
    Code code() const { return m_code; }
    const QStringList& args() const { return m_args; }
    int detail() const { return m_detail; }
    // The words the service gave, if any; empty on success and for a failure made by `cause`.
    const QString& reason() const { return m_reason; }
    // The same failure with the technical words of the call that failed (a program runner's, a
    // library loader's, Wine's): they are for the log only, never part of text().
    Status withLogWords(QString words) const {
        Status s = *this;
        s.m_logWords = std::move(words);
        return s;
    }
    const QString& logWords() const { return m_logWords; }
    // What the user reads, in the current language: the service's words when it gave some, else the
    // cause's text; empty on success and when cancelled.
    QString text() const;
    // The cause for the log, in the same words whatever the language: its name, its arguments and
    // detail, the service's words and the log words (BadDownloadFolder "Games").
    QString logText() const;

private:
    Code m_code = Code::Ok;
    QString m_reason;
    QString m_logWords;
    QStringList m_args;
    int m_detail = 0;
};

template <class T>
class Result {
public:
    Result(T value) : m_value(std::move(value)) {}  // NOLINT: a value is a successful result
    Result(Status failure) : m_status(std::move(failure)) {
        if (m_status.ok()) m_status = Status::failure(Status::Code::Failed, QString());
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const Status& status() const { return m_status; }
    // Only on success.
    const T& value() const& { return *m_value; }
    T&& value() && { return std::move(*m_value); }

private:
    std::optional<T> m_value;
    Status m_status;
};
