#pragma once
// A library of games on many pages, one page in the middle of its file made nonsense: the start finds
// it damaged, and going on with what can be read gives back the games of every other page. Test
// thread.

#include <gtest/gtest.h>

#include <QFile>
#include <string>

#include "base/AppPaths.h"
#include "db/DbUtil.h"

namespace testenv {

// Writes `games` games with long names (a few to a page) into the library at DB_PATH(), closes it and
// damages a page in the middle.
inline void writeDamagedLibrary(int games) {
    ASSERT_TRUE(DbUtil::init());
    {
        DbUtil::Transaction batch;
        for (int i = 1; i <= games; ++i) {
            db::Game g;
            g.id = i;
            g.name = std::string(300, 'n');
            DbUtil::replace(g);
        }
        ASSERT_TRUE(batch.commit());
    }
    DbUtil::close();
    QFile f(DB_PATH());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(f.size() / 4096 / 2 * 4096));
    ASSERT_EQ(f.write(QByteArray(4096, char(0x5a))), 4096);
}

}  // namespace testenv
