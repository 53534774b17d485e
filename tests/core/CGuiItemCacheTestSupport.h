// The world of the item-cache tests: a schema-51 database file, a cache of
// its own for each test (empty, every maximum at 1000), and builders of the
// file, version, inbox and package rows the cache reads.
#pragma once

#include "core/CGuiItemCache.h"
#include "core/CTask.h"
#include "db/CDBPackage.h"
#include "db/CDBTransactionGuard.h"
#include "support/CLogCapture.h"
#include "support/CTestDatabase.h"
#include "support/CTestStatementTrace.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// A cache of the test's own beside the process's one.
class CFreshGuiItemCache : public CGuiItemCache
{
};

class CGuiItemCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_DB.createSchemaFromCopy());
        m_Cache = std::make_unique<CFreshGuiItemCache>();
    }
    void TearDown() override { CTask::setApplicationState(CTask::AS_Running); }

    CGuiItemCache& cache() { return *m_Cache; }

    // Flags for addFile.
    static CDBFileFlag::Flags fileFlags() { return CDBFileFlag::Visible; }
    static CDBFileFlag::Flags folderFlags()
    {
        return CDBFileFlag::Flags(CDBFileFlag::Directory | CDBFileFlag::Visible);
    }
    static CDBFileFlag::Flags trashed(CDBFileFlag::Flags flags) { return flags | CDBFileFlag::Trashed; }

    // A row of tbl_file; `path` is the stored form of the folder ("/", "/a/").
    CDBFile makeFile(unsigned int spaceID, const QString& path, const QString& name,
        CDBFileFlag::Flags flags = fileFlags(), unsigned int versionInFS = 0, unsigned int current = 0)
    {
        CDBFile file;
        file.setSpaceID(spaceID);
        file.setPath(path);
        file.setName(name);
        file.setGlobalID(QByteArray::number(++m_GlobalIDs).rightJustified(32, '0'));
        file.setCreatorID(1);
        file.setCreateTime(QDateTime::fromMSecsSinceEpoch(1600000000000LL, Qt::UTC));
        file.setFlags(flags);
        file.setCurrentVersionIDInFS(versionInFS);
        file.setCurrentVersionID(current);
        if (flags.testFlag(CDBFileFlag::Trashed)) {
            file.setTrasherID(1);
            file.setTrashTime(QDateTime::fromMSecsSinceEpoch(1600000001000LL, Qt::UTC));
        }
        return file;
    }
    CDBFile addFile(unsigned int spaceID, const QString& path, const QString& name,
        CDBFileFlag::Flags flags = fileFlags(), unsigned int versionInFS = 0, unsigned int current = 0)
    {
        CDBFile file = makeFile(spaceID, path, name, flags, versionInFS, current);
        EXPECT_TRUE(file.commitDB(CDBFile::CM_Insert));
        return file;
    }
    // `count` files "f00000" ... of one folder, in one transaction.
    QList<CDBFile> addFiles(unsigned int spaceID, const QString& path, int count)
    {
        QList<CDBFile> files;
        CDBTransactionGuard transaction;
        EXPECT_TRUE(transaction.begin());
        for (int i = 0; i < count; ++i)
            files.append(addFile(spaceID, path, QStringLiteral("f%1").arg(i, 5, 10, QLatin1Char('0'))));
        EXPECT_TRUE(transaction.commit());
        return files;
    }

    // A row of tbl_version, with its ID when one is given.
    CDBVersion addVersion(
        unsigned int spaceID, unsigned int fileID, const QByteArray& resourceID = QByteArray(), unsigned int id = 0)
    {
        CDBVersion version;
        version.setID(id);
        version.setSpaceID(spaceID);
        version.setFileID(fileID);
        version.setGlobalID(QByteArray::number(++m_GlobalIDs).rightJustified(32, 'v'));
        version.setCreatorID(1);
        version.setCreateTime(QDateTime::fromMSecsSinceEpoch(1600000000000LL, Qt::UTC));
        version.setResourceID(resourceID);
        EXPECT_TRUE(version.commitDB(CDBVersion::CM_Insert));
        return version;
    }

    // An inbox on the folder whose stored path and name give `folder` ("/box").
    CDBInbox addInbox(unsigned int spaceID, const QString& folder)
    {
        EXPECT_TRUE(CTestDatabase::exec(QStringLiteral("INSERT INTO tbl_inbox (SpaceID, CreatorID, CreateTime, "
                                                       "GlobalID, Path) VALUES (%1, 1, 1.6e12, 'IB%2', '%3/')")
                                            .arg(spaceID)
                                            .arg(++m_GlobalIDs)
                                            .arg(folder)));
        const unsigned int id = CTestDatabase::scalar(QStringLiteral("SELECT MAX(ID) FROM tbl_inbox")).toUInt();
        bool ok = false;
        const CDBInbox inbox = CDBInbox::getEntryByID<unsigned int>(id, &ok);
        EXPECT_TRUE(ok);
        return inbox;
    }

    void addPackage(unsigned int spaceID, const QByteArray& resourceID)
    {
        CDBPackage package;
        package.setSpaceID(spaceID);
        package.setResourceID(resourceID);
        package.setSize(1);
        package.setStatus(CVersionCache::S_NEW);
        package.setStatusUpdateTimeDouble(1.6e12);
        package.setAccessTimeDouble(1.6e12);
        EXPECT_TRUE(package.commitDB());
    }

    static QList<unsigned int> ids(const QList<CDBFile>& files)
    {
        QList<unsigned int> result;
        for (const CDBFile& file : files)
            result.append(file.getID());
        return result;
    }
    static QList<unsigned int> ids(const QList<CDBVersion>& versions)
    {
        QList<unsigned int> result;
        for (const CDBVersion& version : versions)
            result.append(version.getID());
        return result;
    }
    static QStringList names(const QList<CDBFile>& files)
    {
        QStringList result;
        for (const CDBFile& file : files)
            result.append(file.getName());
        return result;
    }
    // The statements of the trace that read the table.
    static QStringList reads(const CTestStatementTrace& trace, const QString& table)
    {
        QStringList result;
        for (const QString& statement : trace.startingWith(QStringLiteral("SELECT"))) {
            if (statement.contains(table))
                result.append(statement);
        }
        return result;
    }

    CTestDatabase m_DB;
    std::unique_ptr<CFreshGuiItemCache> m_Cache;
    int m_GlobalIDs = 0;
};
