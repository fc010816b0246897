#pragma once
// Entries a test starts its own test program with, to run a piece in a process of its own: the
// program, started with childArguments(name), runs the entry registered under that name instead of
// its tests and exits with the entry's code. An entry is no test: it is not listed, run or counted
// among the tests. The tests start it as any other program of theirs (HelperProgram.h):
//
//     ZQ_CHILD_ENTRY(ReportDeviceId) { std::cout << ...; return 0; }
//     testenv::HelperProgram child(testenv::childCommand("ReportDeviceId"), options);

#include <QStringList>
#include <optional>

namespace testenv {

using ChildEntry = int (*)();

// Registers an entry under a name (at static initialisation, through ZQ_CHILD_ENTRY).
bool registerChildEntry(const char* name, ChildEntry entry);
// The arguments that make the test program run the entry `name`.
QStringList childArguments(const char* name);
// The whole command: this test program with those arguments.
QStringList childCommand(const char* name);
// For the test program's main: the exit code of the entry its arguments name, or nothing when they
// name none (then the tests run). An unknown name exits with 3.
std::optional<int> runChildEntry(int argc, char** argv);

}  // namespace testenv

#define ZQ_CHILD_ENTRY(name)                                           \
    static int zqChildEntry_##name();                                  \
    [[maybe_unused]] static const bool zqChildEntryRegistered_##name = \
        testenv::registerChildEntry(#name, zqChildEntry_##name);       \
    static int zqChildEntry_##name()
