#include <gtest/gtest.h>

#include "db/Storage.h"
#include "db/TableSpec.h"

TEST(TableSpec, DeclaresColumnsTheWayTheFileStoresThem) {
    EXPECT_EQ(db::Storage::games().spec().createSql("Game"),
              "CREATE TABLE \"Game\" (\"id\" INTEGER PRIMARY KEY NOT NULL, \"name\" TEXT NOT NULL, \"size\" "
              "TEXT NOT "
              "NULL, \"icon\" TEXT NOT NULL, \"save_menu\" TEXT NOT NULL, \"filenames\" BLOB NOT NULL, "
              "\"emu_type\" "
              "INTEGER NOT NULL, \"type\" INTEGER NOT NULL, \"update_time\" INTEGER NOT NULL, \"installed\" "
              "INTEGER "
              "DEFAULT (1) NOT NULL, \"lang\" INTEGER NOT NULL)");
    EXPECT_EQ(db::quoteIdentifier("a\"b"), "\"a\"\"b\"");
}
