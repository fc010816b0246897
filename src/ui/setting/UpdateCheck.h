#pragma once
// The check for a newer version of the program: asks the update host for the current version
// record, compares it with the compiled-in version and, when a newer one is offered, runs the
// update dialog over the caller's window. GUI thread only (the request waits in a nested event
// loop, so the window stays responsive). Owns nothing.

#include <QCoreApplication>
#include <QString>
#include <array>
#include <cstdint>
#include <string>

class QWidget;

class UpdateCheck {
    Q_DECLARE_TR_FUNCTIONS(UpdateCheck)

public:
    // What an offered version means against the program's own.
    enum class Verdict {
        Offer,             // newer: the update dialog opens
        UpToDate,          // the same three numbers (1.0.07 is 1.0.7)
        Older,             // the service offers an older version
        Skipped,           // an automatic check met the version the user chose to skip
        BadServerVersion,  // not three parts of decimal digits
        BadLocalVersion,
    };
    using Version = std::array<std::uint64_t, 3>;

    // Three parts separated by ".", each a non-empty run of decimal digits; false otherwise.
    static bool parseVersion(const std::string& text, Version& out);
    // The verdict on `offered` against `local`. An automatic check (manual false) says nothing about
    // the version `skipVersion` names, also when both read empty.
    static Verdict judge(const std::string& offered, const std::string& local, bool manual,
                         const std::string& skipVersion);

    // The whole check: the request, the verdict's toast or log line, and for a newer version the
    // update dialog run modally over `parent`. True only when that dialog was accepted, which none
    // of its buttons does.
    static bool needUpdate(bool manual, QWidget* parent);
};
