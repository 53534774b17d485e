#include "db/CDBStartUp.h"

#include "app/CStartUp.h"
#include "db/CCreateDatabase.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBConnection.h"
#include "IniFile/CVersionNumber.h"
#include "kernel/CSettings.h"
#include "db/CDataBase.h"
#include "kernel/CGlobal.h"

#include <atomic>

namespace {

std::atomic<bool> s_Started{false};

// Data conversions that a schema version step needs, and the restore of the
// last backup after a fresh start, belong to the statement catalogue; until
// it exists these have nothing to convert.
bool convertBeforeUpdate(int /*version*/) { return true; }
bool convertAfterUpdate(int /*version*/) { return true; }
bool restoreLastBackup() { return true; }

// Runs the schema steps in their fixed order; false with a reason on failure.
bool prepareSchema(CStartUp* startUp, CDataBase* database, QString& errorText, int& version)
{
    CCreateDatabase create(startUp);
    if (!create.isUsingSQLite()) {
        errorText = QStringLiteral("The database connection could not be made.");
        return false;
    }
    const int tableCount = create.getTableCount();
    if (tableCount < 0) {
        errorText = QStringLiteral("The database could not be read.");
        return false;
    }
    if (!create.restore()) {
        errorText = QStringLiteral("The database could not be recovered.");
        return false;
    }
    if (!create.createTables()) {
        errorText = QStringLiteral("The database tables could not be created.");
        return false;
    }
    QString kernelVersion;
    if (!create.getDatabaseVersion(tableCount, version, kernelVersion)) {
        errorText = QStringLiteral("The database version could not be read.");
        return false;
    }
    if (version > CCreateDatabase::CURRENT_DATABASE_VERSION ||
        CVersionNumber::readKernelString(kernelVersion).getMajor() > CVersionNumber().getMajor()) {
        errorText = QStringLiteral("The database was written by a newer version of the program (%1, %2).")
                        .arg(version)
                        .arg(kernelVersion);
        return false;
    }
    if (version < CCreateDatabase::UPGRADE_DATABASE_VERSION) {
        if (!create.deleteAndShutdownDatabase(database) || !database->startUp() || !create.createTables() ||
            !create.setCurrentVersion() || !restoreLastBackup()) {
            errorText = QStringLiteral("The database could not be created anew.");
            return false;
        }
    } else {
        if (!convertBeforeUpdate(version)) {
            errorText = QStringLiteral("The database could not be converted.");
            return false;
        }
        if (!create.update()) {
            CSettings::instance()->setSetting(CSetting::PerformDbRecovery, true);
            errorText = QStringLiteral("The database could not be upgraded.");
            return false;
        }
        if (!convertAfterUpdate(version)) {
            errorText = QStringLiteral("The database could not be converted.");
            return false;
        }
        if (version < CCreateDatabase::CURRENT_DATABASE_VERSION && !create.setCurrentVersion()) {
            errorText = QStringLiteral("The database version could not be written.");
            return false;
        }
    }
    if (!create.createIndices()) {
        errorText = QStringLiteral("The database indices could not be created.");
        return false;
    }
    if (!create.removeDeprecated())
        KL_CRITICAL << "failed to remove deprecated database objects";
    return true;
}

} // namespace

namespace CDBStartUp {

bool startDataBase(CStartUp* startUp, QString& errorText, int* versionFound)
{
    errorText.clear();
    CSettings* settings = CSettings::instance();
    CDBConnectOptions::makeDefault(CDBConnection::QSQLITE);
    CDBConnectOptions::setDefault(CDBConnection::QSQLITE,
                                  CDBConnectOptions(settings->DBDataBaseName(), settings->DBHostName(),
                                                    settings->DBUserName(), settings->DBPassword(),
                                                    settings->DBConnectOptions(), settings->DBPort()));
    // Statements of the upgrade run once; caching them would keep prepared
    // statements on tables that are about to be dropped.
    CDBConnection::enablePreparedStatementCache(false);

    CDataBase* database = CDataBase::instance();
    QString serverVersion;
    if (!database || !database->startUp() || !database->getServerVersion(serverVersion)) {
        CDBConnection::enablePreparedStatementCache(true);
        errorText = QStringLiteral("The database could not be started.");
        return false;
    }
    int version = CCreateDatabase::CURRENT_DATABASE_VERSION;
    const bool ok = prepareSchema(startUp, database, errorText, version);
    if (versionFound)
        *versionFound = version;
    CDBConnection::enablePreparedStatementCache(true);
    if (!ok) {
        KL_CRITICAL << "database start failed:" << errorText;
        database->shutDown(true);
        return false;
    }
    s_Started = true;
    return true;
}

void stopDatabase()
{
    if (!s_Started.exchange(false))
        return;
    if (CDataBase* database = CDataBase::instance())
        database->shutDown(false);
}

bool isStarted() { return s_Started.load(); }

} // namespace CDBStartUp
