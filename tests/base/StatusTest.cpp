#include "base/Status.h"

#include <gtest/gtest.h>

#include <QStringList>

TEST(Status, AFailureNeverReadsAsSuccess) {
    EXPECT_TRUE(Status::success().ok());
    const Status failed = Status::failure(Status::Code::TimedOut, QStringLiteral("no answer"), 1008);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.code(), Status::Code::TimedOut);
    EXPECT_EQ(failed.reason(), QStringLiteral("no answer"));
    EXPECT_EQ(failed.detail(), 1008);
    // A failure made with the success code still fails.
    EXPECT_FALSE(Status::failure(Status::Code::Ok, QStringLiteral("x")).ok());
}

TEST(Result, HoldsAValueOrTheReasonThereIsNone) {
    Result<QStringList> names(QStringList{QStringLiteral("a")});
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names.value().size(), 1);
    const Result<int> none(Status::failure(Status::Code::Offline, QStringLiteral("offline")));
    EXPECT_FALSE(none.ok());
    EXPECT_EQ(none.status().code(), Status::Code::Offline);
    // A failure built from a success status is still a failure: a result without a value never
    // claims success.
    const Result<int> odd{Status::success()};
    EXPECT_FALSE(odd.ok());
    EXPECT_FALSE(odd.status().ok());
}
