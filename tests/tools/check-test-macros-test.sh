#!/usr/bin/env bash
# The Qt test macro check against small trees: a tree with none passes (a macro named in a comment
# does not count), and each use in code fails with a line that names the file and the line.
set -u
check="$(cd "$(dirname "$0")/../.." && pwd)/tools/check-test-macros.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# tree <name> <file>=<text>... : a tree of small files (printf escapes in the text)
tree() {
    local dir="$work/$1"
    shift
    mkdir -p "$dir"
    for entry in "$@"; do
        mkdir -p "$dir/$(dirname "${entry%%=*}")"
        printf "${entry#*=}\n" >>"$dir/${entry%%=*}"
    done
    echo "$dir"
}

# expect <tree> <exit code> <text the output must hold, or "">
expect() {
    local out rc
    out=$("$check" "$1" 2>&1)
    rc=$?
    if [ "$rc" -ne "$2" ] || { [ -n "$3" ] && [[ "$out" != *"$3"* ]]; }; then
        echo "FAIL on $1: exit $rc (wanted $2), output:"
        echo "$out"
        failures=$((failures + 1))
    fi
}

good=$(tree good 'a/ATest.cpp=// QTRY_VERIFY(x) cannot fail here\nASSERT_TRUE(testenv::waitFor([] { return x; }));' \
    'a/BTest.cpp=/* QCOMPARE(a, b)\n   QVERIFY(c) */ EXPECT_EQ(a, b);\nbool ok = QTest::qWaitForWindowExposed(&w);' \
    'support/Wait.h=// Qt'"'"'s own QTRY_* / QVERIFY / QCOMPARE are not used here.\nMYQVERIFY(x);')
expect "$good" 0 ""

for use in 'QTRY_VERIFY(done)' 'QTRY_VERIFY_WITH_TIMEOUT(done, 500)' 'QTRY_COMPARE_WITH_TIMEOUT(a, b, 5000)' \
    'QVERIFY(ok)' 'QVERIFY2(ok, "why")' 'QCOMPARE (a, b)' 'QFAIL("no")' 'QSKIP("later")'; do
    bad=$(tree "bad$failures-${use%%(*}" "ui/XTest.cpp=int f() {\n    ${use};\n}")
    expect "$bad" 1 "ui/XTest.cpp:2: a Qt test macro cannot fail a GoogleTest test"
done

# After a block comment ends on a line, the rest of that line counts.
after=$(tree after 'x/YTest.cpp=/* a\n b */ QVERIFY(ok);')
expect "$after" 1 "x/YTest.cpp:2:"

expect "$work/missing" 2 "no test folder"

if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all cases passed"
