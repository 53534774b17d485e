// The world of the Space tests: the task queues without workers (tasks that
// get scheduled wait where a test can see them), a real database file with
// an account of the test's choosing, the Space manager loaded from it, and
// recording doubles of the services the Spaces call.
#pragma once

#include "CTestTasks.h"

#include "core/ABackupWriter.h"
#include "core/AGuiItemCache.h"
#include "core/AUserManager.h"
#include "core/CMember.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePhaseTask.h"
#include "core/CTaskQueue.h"
#include "kernel/CSettings.h"
#include "RegServerCom/CRegRepository.h"
#include "support/CLogCapture.h"
#include "support/CServiceCalls.h"
#include "support/CTestSpaces.h"
#include "support/QtPrinters.h"
#include "sync/AArchiveManager.h"
#include "transfer/ATransferManager.h"
#include "transfer/CMultiGetLogTask.h"
#include "transfer/CStatisticsPollerTask.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

#include <memory>

// A phase as the Phase column stores it.
inline unsigned int storedPhase(CSpace::Phase phase, CSpace::PhaseOptions options = CSpace::PF_None)
{
    unsigned int value = 0;
    CSpace::encodePhase(phase, options, value);
    return value;
}

class CRecordingTransferManager : public ATransferManager
{
public:
    explicit CRecordingTransferManager(CServiceCalls* calls) : m_Calls(calls) {}
    void stopCurrentDownloads(quint32 spaceID) override { m_Calls->add(QStringLiteral("stopDownloads %1").arg(spaceID)); }
    void cancelDownloads(quint32 spaceID, const QList<QByteArray>& ids) override
    {
        m_Calls->add(QStringLiteral("cancelDownloads %1 %2").arg(spaceID).arg(ids.size()));
    }
    void transferEnabled(quint32 spaceID, bool enabled) override
    {
        m_Calls->add(QStringLiteral("transferEnabled %1 %2").arg(spaceID).arg(enabled));
    }
    void removeTransfersBySpaceID(quint32 spaceID, bool reset) override
    {
        m_Calls->add(QStringLiteral("removeTransfers %1 %2").arg(spaceID).arg(reset));
    }

private:
    CServiceCalls* m_Calls;
};

class CRecordingArchiveManager : public AArchiveManager
{
public:
    explicit CRecordingArchiveManager(CServiceCalls* calls) : m_Calls(calls) {}
    void cleanupArchive(bool a, bool b, bool c) override
    {
        m_Calls->add(QStringLiteral("cleanupArchive %1 %2 %3").arg(a).arg(b).arg(c));
    }

private:
    CServiceCalls* m_Calls;
};

class CRecordingGuiItemCache : public AGuiItemCache
{
public:
    explicit CRecordingGuiItemCache(CServiceCalls* calls) : m_Calls(calls) {}
    void invalidateSpace(quint32 spaceID) override { m_Calls->add(QStringLiteral("invalidateSpace %1").arg(spaceID)); }

private:
    CServiceCalls* m_Calls;
};

class CRecordingBackupWriter : public ABackupWriter
{
public:
    explicit CRecordingBackupWriter(CServiceCalls* calls) : m_Calls(calls) {}
    void backupSpacesAndServers() override { m_Calls->add(QStringLiteral("backup")); }

private:
    CServiceCalls* m_Calls;
};

class CRecordingUserManager : public AUserManager
{
public:
    explicit CRecordingUserManager(CServiceCalls* calls) : m_Calls(calls) {}
    bool makeAllVisible(quint32 spaceID) override
    {
        m_Calls->add(QStringLiteral("makeAllVisible %1").arg(spaceID));
        return m_Visible;
    }
    bool addLocalUser(quint32 spaceID, const QDateTime&, CRightMap::ERightFlags, bool, quint32& userID) override
    {
        m_Calls->add(QStringLiteral("addLocalUser %1").arg(spaceID));
        userID = 1;
        return m_AddLocal;
    }
    // The address book is the test file's tbl_addressbook.
    quint32 getAddressBook(const QString& userName, const QString& email) override
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_addressbook WHERE (UserRegName = ? AND ? != '') "
                                                  "OR (RegEmail = ? AND ? != '') ORDER BY ID"),
                                   {userName, userName, email, email})
            .toUInt();
    }
    bool updateAddressBook(const QString& userName, const QString& server, const QString& email, const QString&,
                           int policy, quint32& id, bool& changed) override
    {
        m_Calls->add(QStringLiteral("updateAddressBook %1 %2").arg(userName).arg(policy));
        changed = false;
        id = 0;
        if (!m_AddAddress)
            return false;
        if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_addressbook (RegistrationID, UserRegName, "
                                              "RegServerName, RegEmail) VALUES (1, ?, ?, ?)"),
                               {userName, server, email}))
            return false;
        id = getAddressBook(userName, email);
        changed = true;
        return id != 0;
    }
    // The member of the test file's rows whose device has the global ID.
    bool getUserNameByGlobalDeviceID(quint32 spaceID, const QString& deviceGlobalID, QString& userName) override
    {
        userName = CTestSpaces::scalar(QStringLiteral("SELECT a.UserRegName FROM tbl_device d, tbl_user u, "
                                                      "tbl_addressbook a WHERE d.DeviceUserID = u.ID AND u.AddressID "
                                                      "= a.ID AND u.UserSpaceID = ? AND d.DeviceGlobalID = ?"),
                                       {spaceID, deviceGlobalID})
                       .toString();
        return !userName.isEmpty();
    }
    CVersionNumber getMinimumClientVersionNumber(const QList<quint32>& addressIDs) override
    {
        QStringList ids;
        for (const quint32 id : addressIDs)
            ids.append(QString::number(id));
        m_Calls->add(QStringLiteral("minimumVersion %1").arg(ids.join(QLatin1Char(','))));
        return m_MinimumVersion;
    }
    bool m_Visible = true;
    bool m_AddLocal = true;
    bool m_AddAddress = true;
    CVersionNumber m_MinimumVersion = CVersionNumber(4, 1, 0);

private:
    CServiceCalls* m_Calls;
};

class CRecordingRepository : public CRegRepository
{
public:
    explicit CRecordingRepository(CServiceCalls* calls) : m_Calls(calls) {}
    void setParcelChange(QString globalID, ParcelAction action, ParcelStatus status, bool flag) override
    {
        m_Calls->add(QStringLiteral("parcel %1 %2 %3 %4").arg(globalID).arg(action).arg(status).arg(flag));
    }

private:
    CServiceCalls* m_Calls;
};

class CSpaceTest : public CTaskSystemTest
{
protected:
    void SetUp() override
    {
        CTaskSystemTest::SetUp();
        m_World.reset(new CTestSpaces());
        ASSERT_TRUE(m_World->isValid());
        m_UserManager = std::make_shared<CRecordingUserManager>(&m_Calls);
        CTransferManagerService::install(std::make_shared<CRecordingTransferManager>(&m_Calls));
        CArchiveManagerService::install(std::make_shared<CRecordingArchiveManager>(&m_Calls));
        CGuiItemCacheService::install(std::make_shared<CRecordingGuiItemCache>(&m_Calls));
        CBackupWriterService::install(std::make_shared<CRecordingBackupWriter>(&m_Calls));
        CUserManagerService::install(m_UserManager);
        m_Repository.reset(new CRecordingRepository(&m_Calls));
        CRegRepository::install(m_Repository.get());
        setSetting(CSetting::EnableFolderDecoration, QStringLiteral("false"));
    }
    void TearDown() override
    {
        for (auto it = m_Defaults.cbegin(); it != m_Defaults.cend(); ++it)
            CSettings::instance()->setSetting(it.key(), it.value());
        m_Defaults.clear();
        m_Spaces.clear();
        m_World.reset();
        CRegRepository::install(nullptr);
        CTransferManagerService::install(nullptr);
        CArchiveManagerService::install(nullptr);
        CGuiItemCacheService::install(nullptr);
        CBackupWriterService::install(nullptr);
        CUserManagerService::install(nullptr);
        CTaskSystemTest::TearDown();
    }

    void setSetting(CSetting::ID id, const QString& value)
    {
        CSettings* settings = CSettings::instance();
        if (!m_Defaults.contains(id))
            m_Defaults.insert(id, settings->getSettingAsString(id));
        settings->setSetting(id, value);
    }

    // A Space row, loaded by the manager and kept for the test.
    QSharedPointer<CSpace> load(quint32 id, const QVariantHash& columns = QVariantHash())
    {
        EXPECT_TRUE(m_World->addSpace(id, columns));
        QSharedPointer<CSpace> space = m_World->space(id);
        EXPECT_TRUE(space);
        m_Spaces.append(space);
        return space;
    }
    // A loaded Space with a local member (user 10, device 100) holding the
    // rights, enabled as the manager enables its Spaces.
    QSharedPointer<CSpace> loadWithMember(quint32 id, quint32 rights, QVariantHash columns = QVariantHash())
    {
        columns.insert(QStringLiteral("LocalUser"), 10 + id * 100);
        columns.insert(QStringLiteral("LocalDevice"), 100 + id * 100);
        EXPECT_TRUE(m_World->addSpace(id, columns));
        EXPECT_TRUE(m_World->addMember(id, 10 + id * 100, QStringLiteral("alice"), rights, 100 + id * 100,
                                       QStringLiteral("DEV-%1").arg(id)));
        QSharedPointer<CSpace> space = m_World->space(id);
        EXPECT_TRUE(space);
        if (space)
            space->setEnabled(true);
        m_Spaces.append(space);
        return space;
    }
    // A writable, enabled Space with a local administrator on a host of
    // protocol version 3.7 (ZODa3-compatible), its statistics fetched.
    QSharedPointer<CSpace> loadOnZoda3Host(quint32 id, QVariantHash columns = QVariantHash())
    {
        static const QString host = QStringLiteral("kl2s://zoda.example:443");
        if (!CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_host")).toInt()) {
            EXPECT_TRUE(m_World->addHost(1, host, QStringLiteral("3.7.1")));
            m_World->reload();
        }
        columns.insert(QStringLiteral("URL"), QStringLiteral("kl2s://%1@zoda.example:443/spaces").arg(id));
        const QSharedPointer<CSpace> space = loadWithMember(id, 0x7FF, columns);
        if (space)
            space->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
        return space;
    }
    // A v3 host at kl2s://zoda.example:443 of the version; the manager
    // reloads, so Spaces are loaded after it.
    void addZoda3Host(const QString& version = QStringLiteral("3.7.1"))
    {
        EXPECT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://zoda.example:443"), version));
        m_World->reload();
    }
    // A Space on that host with a local member of the rights and its
    // statistics read.
    QSharedPointer<CSpace> loadOnZoda3Host(quint32 id, quint32 rights, QVariantHash columns = QVariantHash())
    {
        columns.insert(QStringLiteral("URL"), QStringLiteral("kl2s://%1@zoda.example:443/spaces").arg(id));
        const QSharedPointer<CSpace> space = loadWithMember(id, rights, columns);
        if (space)
            space->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
        return space;
    }
    static QVariant column(quint32 id, const QString& name)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT %1 FROM tbl_space WHERE ID = ?").arg(name), {id});
    }
    // Makes every UPDATE of tbl_space fail until dropped.
    static bool failSpaceUpdates(bool on)
    {
        return on ? CTestSpaces::exec(QStringLiteral("CREATE TRIGGER failSpaceUpdate BEFORE UPDATE ON tbl_space "
                                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"))
                  : CTestSpaces::exec(QStringLiteral("DROP TRIGGER failSpaceUpdate"));
    }
    static bool waiting(CTask* task) { return task && task->getQueue() != nullptr; }

    std::unique_ptr<CTestSpaces> m_World;
    CServiceCalls m_Calls;
    std::shared_ptr<CRecordingUserManager> m_UserManager;
    std::unique_ptr<CRecordingRepository> m_Repository;
    QList<QSharedPointer<CSpace>> m_Spaces;
    QHash<CSetting::ID, QString> m_Defaults;
};

inline CSpaceManager* spaces()
{
    return CSpaceManager::instance();
}
