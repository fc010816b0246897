#!/usr/bin/env bash
# Checks that no test uses Qt's test macros (QVERIFY, QCOMPARE, QTRY_*, QFAIL, ...): inside a
# GoogleTest test a failed one only returns from the test body, and the test is recorded as passed.
# Tests wait with testenv::waitFor (tests/support/Wait.h) under a GoogleTest assertion instead.
# Prints each use with its file and line and exits 1 when there is one. Comments are not looked at.
#
#   tools/check-test-macros.sh [test-root]     (default: the tests folder next to this script)
set -u

root="${1:-$(cd "$(dirname "$0")/.." && pwd)/tests}"
if [ ! -d "$root" ]; then
    echo "check-test-macros: no test folder $root" >&2
    exit 2
fi

# The macros of QtTest that assert, fail, skip or feed data; followed by their opening parenthesis.
macros='Q(VERIFY|VERIFY2|COMPARE|TRY_[A-Z_]+|FAIL|SKIP|EXPECT_FAIL|FETCH|FETCH_GLOBAL|TEST|THROWS_[A-Z_]+)'
found=$(find "$root" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \) -print0 |
    xargs -0 -r awk -v pattern="(^|[^A-Za-z0-9_])${macros}[ \t]*\\(" '
        FNR == 1 { block = 0 }
        {
            line = $0
            # Block comments, then line comments, are dropped before the line is searched.
            out = ""
            while (line != "") {
                if (block) {
                    end = index(line, "*/")
                    if (end == 0) { line = ""; break }
                    line = substr(line, end + 2)
                    block = 0
                    continue
                }
                start = index(line, "/*")
                if (start == 0) { out = out line; break }
                out = out substr(line, 1, start - 1)
                line = substr(line, start + 2)
                block = 1
            }
            sub(/\/\/.*/, "", out)
            if (out ~ pattern) {
                printf "%s:%d: a Qt test macro cannot fail a GoogleTest test: %s\n", FILENAME, FNR, $0
                bad = 1
            }
        }
        END { exit bad ? 1 : 0 }')
if [ -n "$found" ]; then
    echo "$found"
    echo "check-test-macros: use ASSERT_TRUE(testenv::waitFor(...)) or a GoogleTest assertion instead"
    exit 1
fi
exit 0
