#include "db/CDBEnvironment.h"

#include <QDir>

#include <atomic>

// Interim values until the settings and the task gate take over: the data
// folder is "~/.moravelle" as the settings resolve it by default, the
// recovery switch and the application state live in this process only.
namespace {

std::atomic<int> s_ApplicationState{0};
std::atomic<bool> s_PerformRecovery{false};

QString dataPath()
{
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.moravelle"));
}

} // namespace

namespace CDBEnvironment {

QString sqliteFileName() { return QStringLiteral("keldarine.sqlite"); }
QString dataBaseName() { return dataPath() + QLatin1Char('/') + sqliteFileName(); }
QString sqlTempFolder() { return dataPath() + QStringLiteral("/sqltemp"); }
QString connectOptions()
{
    return QStringLiteral("QSQLITE_OPEN_NOMUTEX;QSQLITE_TEMP_DIRECTORY=%1").arg(QDir::toNativeSeparators(sqlTempFolder()));
}
QString hostName() { return QString(); }
QString userName() { return QString(); }
QString password() { return QString(); }
int port() { return 0; }

bool performRecovery() { return s_PerformRecovery.load(); }
void setPerformRecovery(bool on) { s_PerformRecovery.store(on); }
void clearPerformRecovery() { s_PerformRecovery.store(false); }

int applicationState() { return s_ApplicationState.load(std::memory_order_relaxed); }
void setApplicationState(int state) { s_ApplicationState.store(state); }

} // namespace CDBEnvironment
