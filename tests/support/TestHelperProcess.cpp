#include "TestHelperProcess.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

const char* const c_HelperVariable = "KL_TEST_HELPER";

std::map<std::string, TestHelperMain>& helpers()
{
    static std::map<std::string, TestHelperMain> registry;
    return registry;
}

} // namespace

bool registerTestHelper(const char* name, TestHelperMain main)
{
    return helpers().emplace(name, main).second;
}

int runRequestedTestHelper(int argc, char** argv, bool* ran)
{
    *ran = false;
    const char* name = std::getenv(c_HelperVariable);
    if (!name || !*name)
        return 0;
    *ran = true;
    const auto found = helpers().find(name);
    if (found == helpers().end()) {
        std::fprintf(stderr, "unknown test helper %s\n", name);
        return 127;
    }
    return found->second(argc, argv);
}

void startTestHelper(QProcess& process, const QString& name, const QStringList& arguments)
{
    startTestHelperUnder(process, QStringList(), name, arguments);
}

void startTestHelperUnder(QProcess& process, const QStringList& wrapper, const QString& name,
                          const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(c_HelperVariable), name);
    process.setProcessEnvironment(environment);
    QStringList command = wrapper;
    command.append(QCoreApplication::applicationFilePath());
    command.append(arguments);
    process.setProgram(command.takeFirst());
    process.setArguments(command);
    process.start();
}
