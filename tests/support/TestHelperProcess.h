// Code that a test runs in a second process: the test program starts itself
// again with the helper's name in the environment variable KL_TEST_HELPER,
// and main() then runs that helper instead of the tests. The helper gets the
// arguments given to startTestHelper() after the program name and makes its
// own application object if it needs one; its return value is the exit code.
//
//   KL_TEST_HELPER(sendWakeUp)
//   {
//       QCoreApplication app(argc, argv);
//       ...
//       return 0;
//   }
//
//   QProcess process;
//   startTestHelper(process, "sendWakeUp", {"first argument"});
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

using TestHelperMain = int (*)(int argc, char** argv);

bool registerTestHelper(const char* name, TestHelperMain main);

// Called by main(): runs the helper named in KL_TEST_HELPER and sets `*ran`;
// leaves `*ran` false when the variable is not set.
int runRequestedTestHelper(int argc, char** argv, bool* ran);

// Starts this test program as helper `name`, with the current environment.
void startTestHelper(QProcess& process, const QString& name, const QStringList& arguments = {});
// The same run by another program that starts the test program (a tracer):
// `wrapper` is that program and its arguments before the test program's path.
void startTestHelperUnder(QProcess& process, const QStringList& wrapper, const QString& name,
                          const QStringList& arguments = {});

#define KL_TEST_HELPER(name)                                                        \
    static int klTestHelper_##name(int argc, char** argv);                          \
    [[maybe_unused]] static const bool klTestHelperRegistered_##name = registerTestHelper(#name, &klTestHelper_##name); \
    static int klTestHelper_##name(int argc, char** argv)
