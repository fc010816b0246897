#pragma once
// How a service call that can fail tells its caller: `Status` (success, or a failure with a code the
// caller decides on and a reason the user can read), and `Result<T>` (a value, or the Status of why
// there is none). Plain values: any thread may make, copy and read them.

#include <QString>

#include <optional>
#include <utility>

class Status {
public:
    // A failure's code: what the caller decides on. The service's own numbers (the web service's
    // reply codes, a transfer's error) go in `detail`.
    enum class Code {
        Ok,
        Failed,     // anything else: the reason says what
        Cancelled,  // the user or the program's end stopped it; nothing to tell
        TimedOut,
        Offline,    // the service could not be reached
        NotFound,
        Refused,    // checked and refused (a path outside its folder, a missing right)
    };

    Status() = default;
    static Status success() { return Status(); }
    static Status failure(Code code, QString reason, int detail = 0) {
        Status s;
        s.m_code = code == Code::Ok ? Code::Failed : code;
        s.m_reason = std::move(reason);
        s.m_detail = detail;
        return s;
    }

    bool ok() const { return m_code == Code::Ok; }
    explicit operator bool() const { return ok(); }
    Code code() const { return m_code; }
    // What the user reads; empty on success.
    const QString& reason() const { return m_reason; }
    int detail() const { return m_detail; }

private:
    Code m_code = Code::Ok;
    QString m_reason;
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
