// The world of the transfer-queue tests: a real database file with Spaces 3
// and 4 (active), a transfer manager of the test's own loaded from it, and a
// recording double of the services the queues tell about ends of downloads.
#pragma once

#include "db/CDBFile.h"
#include "support/CApacheDav.h"
#include "support/CServiceCalls.h"
#include "support/CTestSpaces.h"
#include "transfer/CTransferManager.h"

#include <gtest/gtest.h>

#include <memory>

// A manager apart from the process-wide one, so that every test starts
// from its own database.
class CTestTransferManager : public CTransferManager
{
public:
    CTestTransferManager() = default;
    ~CTestTransferManager() override = default;

    using CTransferManager::downloadSortOrder;
};

class CRecordingTransferSources : public ATransferManagerSources, public CServiceCalls
{
public:
    void guiEventDownloadComplete(unsigned int spaceID, const QByteArray& resourceID, bool successful) override
    {
        add(QStringLiteral("gui %1 %2 %3").arg(spaceID).arg(QString::fromLatin1(resourceID.left(1))).arg(successful));
    }
    bool setFilesNotOfflineAvailable(const CDBFileList& files) override
    {
        add(QStringLiteral("notOffline %1").arg(files.size()));
        return true;
    }
};

// A resource or global ID in the generator's form: 32 times the letter.
QByteArray gid(char c);

class CTransferQueueTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh manager loaded from the database, as after a restart.
    void restart();
    CTransferManager& manager() { return *m_Manager; }
    CTestSpaces& world() { return *m_World; }

    // Rows written directly, as an earlier run left them.
    static bool addUploadRow(unsigned int id, unsigned int spaceID, CTransferTypes::Type type, const QByteArray& globalID,
                             qint64 size, unsigned int flags = 0);
    static bool addDownloadRow(unsigned int id, unsigned int spaceID, CTransferTypes::Type type,
                               const QByteArray& resourceID, qint64 size, unsigned int flags = 0);
    static bool addVersion(unsigned int id, unsigned int spaceID, const QByteArray& resourceID, qint64 size = 10);
    static bool addSnapshot(unsigned int id, unsigned int spaceID, const QByteArray& resourceID, int phase);
    static bool addErrorPackage(unsigned int spaceID, const QByteArray& resourceID, int errorStatus,
                                const QDateTime& when);
    static int count(const QString& table);

    // A new entry of the upload queue, not yet stored.
    static CUploadResource upload(unsigned int spaceID, CTransferTypes::Type type, const QByteArray& globalID,
                                  qint64 size = 100);
    bool setSpaceFlags(unsigned int spaceID, unsigned int flags);

    std::unique_ptr<CTestSpaces> m_World;
    std::unique_ptr<CTestTransferManager> m_Manager;
    std::shared_ptr<CRecordingTransferSources> m_Sources;
};
