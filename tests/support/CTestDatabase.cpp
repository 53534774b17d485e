#include "CTestDatabase.h"

#include "api/CListingBuilds.h"
#include "app/CStartUp.h"
#include "core/CActivities.h"
#include "core/CGuiItemCache.h"
#include "db/CCreateDatabase.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBConnection.h"
#include "db/CDBQuery.h"

#include <atomic>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The process's item cache holds rows of the database it read them from: a
// test's database starts and ends with none of another's.
void forgetCachedRows()
{
    if (!CGuiItemCache::exists() || CGuiItemCache::isDestroyed())
        return;
    CGuiItemCache::instance()->squeeze(0.0f);
    CGuiItemCache::instance()->invalidatePackageContentCache();
}

std::atomic<CTestDatabase::ReleaseGuard> s_ReleaseGuard{nullptr};

void releaseConnections()
{
    // The feeds' refreshes and the API's listings read on threads of their
    // own: they end before the connections go. (They start only from this
    // thread's event loop, so none starts meanwhile.)
    CActivities::waitForRefreshes();
    CListingBuilds::waitForBuilds();
    if (const CTestDatabase::ReleaseGuard guard = s_ReleaseGuard.load())
        guard(&CDBConnection::releaseAll);
    else
        CDBConnection::releaseAll();
}

} // namespace

void CTestDatabase::setReleaseGuard(ReleaseGuard guard)
{
    s_ReleaseGuard = guard;
}

CTestDatabase::CTestDatabase()
{
    forgetCachedRows();
    releaseConnections();
    CDBConnectOptions::setDefault(
        CDBConnection::QSQLITE,
        CDBConnectOptions(fileName(), QString(), QString(), QString(), QStringLiteral("QSQLITE_OPEN_NOMUTEX"), 0));
}

CTestDatabase::CTestDatabase(const QString& folder)
    : m_Folder(folder)
    , m_FileFound(QFileInfo(fileName()).isFile())
{
    forgetCachedRows();
    releaseConnections();
    CDBConnectOptions::setDefault(
        CDBConnection::QSQLITE,
        CDBConnectOptions(fileName(), QString(), QString(), QString(), QStringLiteral("QSQLITE_OPEN_NOMUTEX"), 0));
}

CTestDatabase::~CTestDatabase()
{
    forgetCachedRows();
    releaseConnections();
}

QString CTestDatabase::fileName() const { return QDir(folder()).filePath(QStringLiteral("keldarine.sqlite")); }

bool CTestDatabase::createSchema(CStartUp* startUp)
{
    CStartUp fallback;
    CCreateDatabase create(startUp ? startUp : &fallback);
    const int count = create.getTableCount();
    int version = 0;
    QString kernelVersion;
    return count >= 0 && create.createTables() && create.getDatabaseVersion(count, version, kernelVersion) &&
           create.update() && create.createIndices();
}

bool CTestDatabase::createSchemaFromCopy()
{
    static QTemporaryDir templateDir;
    static QString templateFile;
    if (templateFile.isEmpty()) {
        if (!templateDir.isValid() || !createSchema())
            return false;
        // Closing every connection checkpoints the write-ahead log into the file.
        releaseConnections();
        const QString target = templateDir.filePath(QStringLiteral("schema.sqlite"));
        if (!QFile::copy(fileName(), target))
            return false;
        templateFile = target;
        return true;
    }
    releaseConnections();
    QFile::remove(fileName());
    return QFile::copy(templateFile, fileName());
}

bool CTestDatabase::exec(const QString& statement)
{
    bool ok = false;
    CDBQuery query = CDBQuery::mkQuery(statement, &ok);
    return ok && query.execute();
}

QVariant CTestDatabase::scalar(const QString& statement)
{
    bool ok = false;
    CDBQuery query = CDBQuery::mkQuery(statement, &ok);
    if (!ok || !query.execute() || !query.next())
        return QVariant();
    return query.value(0);
}
