#include "db/CDataBase.h"

#include "db/CDBConnectOptions.h"
#include "db/CDBConnection.h"
#include "fs/CDir.h"
#include "kernel/CSettings.h"
#include "kernel/CGlobal.h"

#include <QFile>

#include <sqlite3.h>

KL_DEFINE_SINGLETON(CDataBase, klDataBase)

namespace {

// The Qt driver does not pass QSQLITE_TEMP_DIRECTORY on, so the folder named
// there is given to SQLite itself. It may only change while no connection
// is open, which holds at start-up.
void applyTemporaryDirectory()
{
    const QStringList items = CDBConnectOptions::getDefault(CDBConnection::QSQLITE)
                                  .getConnectOptions()
                                  .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& item : items) {
        const QString trimmed = item.trimmed();
        if (!trimmed.startsWith(QLatin1String("QSQLITE_TEMP_DIRECTORY=")))
            continue;
        const QByteArray folder = QFile::encodeName(trimmed.mid(trimmed.indexOf(QLatin1Char('=')) + 1));
        if (folder.isEmpty())
            return;
        char* previous = sqlite3_temp_directory;
        sqlite3_temp_directory = sqlite3_mprintf("%s", folder.constData());
        sqlite3_free(previous);
        return;
    }
}

} // namespace

bool CDataBase::startUp()
{
    m_SQLTempFolder = CSettings::instance()->localSQLTempFolder();
    if (CDir(m_SQLTempFolder).exists())
        CDir().rmpath(m_SQLTempFolder, false, false);
    CDir().mkpath(m_SQLTempFolder);
    if (CDBConnection::openConnectionCount() == 0)
        applyTemporaryDirectory();
    return true;
}

bool CDataBase::shutDown(bool)
{
    CDBConnection::releaseAll();
    if (!m_SQLTempFolder.isEmpty() && CDir(m_SQLTempFolder).exists())
        CDir().rmpath(m_SQLTempFolder, false, false);
    return true;
}

bool CDataBase::kill() { return shutDown(true); }

bool CDataBase::isRunning() const { return true; }

bool CDataBase::getServerVersion(QString& version)
{
    version.clear();
    return true;
}
