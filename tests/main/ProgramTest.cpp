#include <gtest/gtest.h>

#include <QFileInfo>

// The program under test is built beside the tests.
TEST(Program, IsBuilt) { EXPECT_TRUE(QFileInfo(QStringLiteral(ZQ_PROGRAM_PATH)).isExecutable()); }
