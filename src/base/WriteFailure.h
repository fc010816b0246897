#pragma once
// What the user reads when a write failed: "写入文件失败", and the cause when the file system refused
// it for room (platform::fullCauseOf tells which from the error number). Any thread; stateless.

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

class WriteFailure {
    Q_DECLARE_TR_FUNCTIONS(WriteFailure)

public:
    // Why the file system refused a write: no space left, no more files (inodes) to make, the
    // user's quota used up; None for any other failure.
    enum class Cause { None, NoSpace, NoMoreFiles, Quota };

    // "写入文件失败", then the cause, with the folder and what is needed (`neededBytes` of space, or
    // `neededFiles` files; 0 or less when it is not known).
    static QString text(Cause cause, const QString& folder, qint64 neededBytes, qint64 neededFiles = 0);
};
