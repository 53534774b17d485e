#include "CTransferQueueWorld.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "support/CApacheDav.h"
#include "transfer/CHostTransfer.h"

#include <memory>

QByteArray gid(char c) { return QByteArray(32, c); }

void CTransferQueueTest::SetUp()
{
    m_World.reset(new CTestSpaces());
    ASSERT_TRUE(m_World->isValid());
    ASSERT_TRUE(m_World->addSpace(3));
    ASSERT_TRUE(m_World->addSpace(4));
    m_World->reload();
    m_Sources = std::make_shared<CRecordingTransferSources>();
    CTransferManagerSourcesService::install(m_Sources);
    restart();
}

void CTransferQueueTest::TearDown()
{
    m_Manager.reset();
    CTransferManagerSourcesService::install(nullptr);
    m_World.reset();
}

void CTransferQueueTest::restart()
{
    m_Manager.reset();
    m_Manager.reset(new CTestTransferManager());
    // Made after the Space manager, the manager has loaded the queues.
    ASSERT_TRUE(manager().invariantViolation().isEmpty());
}

bool CTransferQueueTest::addUploadRow(unsigned int id, unsigned int spaceID, CTransferTypes::Type type,
                                      const QByteArray& globalID, qint64 size, unsigned int flags)
{
    return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_transferout (ID, SpaceID, Type, Flags, Size, BlobMD5, "
                                            "GlobalID) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                             {id, spaceID, static_cast<int>(type), flags, size, QByteArray(16, 'm'), globalID});
}

bool CTransferQueueTest::addDownloadRow(unsigned int id, unsigned int spaceID, CTransferTypes::Type type,
                                        const QByteArray& resourceID, qint64 size, unsigned int flags)
{
    return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_transferload (ID, SpaceID, Type, Flags, Size, ResourceID) "
                                            "VALUES (?, ?, ?, ?, ?, ?)"),
                             {id, spaceID, static_cast<int>(type), flags, size, resourceID});
}

bool CTransferQueueTest::addVersion(unsigned int id, unsigned int spaceID, const QByteArray& resourceID, qint64 size)
{
    return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, "
                                            "VersionNo, Flags, Fingerprint, GlobalID, ResourceID) "
                                            "VALUES (?, ?, ?, 1, 1000.0, ?, 1, 0, ?, ?, ?)"),
                             {id, spaceID, id, size, QByteArray(16, 'f'),
                              QByteArray("V") + QByteArray::number(id).rightJustified(31, '0'), resourceID});
}

bool CTransferQueueTest::addSnapshot(unsigned int id, unsigned int spaceID, const QByteArray& resourceID, int phase)
{
    return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_snapshot (ID, SpaceID, DatabaseVersion, SnapshotPhase, "
                                            "CreateTime, GlobalID, ResourceID, CreatorGlobalID, KernelVersion, "
                                            "SpaceLogPosition) VALUES (?, ?, 51, ?, 1000.0, ?, ?, 'creator', '4.6', "
                                            "'0:0')"),
                             {id, spaceID, phase, QByteArray("S") + QByteArray::number(id), resourceID});
}

bool CTransferQueueTest::addErrorPackage(unsigned int spaceID, const QByteArray& resourceID, int errorStatus,
                                         const QDateTime& when)
{
    return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_package (SpaceID, ResourceID, Size, Status, ErrorStatus, "
                                            "StatusUpdateTime, AccessTime) VALUES (?, ?, 0, 8, ?, ?, ?)"),
                             {spaceID, resourceID, errorStatus, static_cast<double>(when.toMSecsSinceEpoch()),
                              static_cast<double>(when.toMSecsSinceEpoch())});
}

int CTransferQueueTest::count(const QString& table)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
}

CUploadResource CTransferQueueTest::upload(unsigned int spaceID, CTransferTypes::Type type, const QByteArray& globalID,
                                           qint64 size)
{
    return CUploadResource(0, globalID, spaceID, QVector<unsigned int>(), size, type, CDBTransferOutFlag::Flags(),
                           QByteArray(16, 'm'), QByteArray());
}

bool CTransferQueueTest::setSpaceFlags(unsigned int spaceID, unsigned int flags)
{
    const QSharedPointer<CSpace> space = m_World->space(spaceID);
    return space && space->setSpaceFlags(CSpace::SpaceFlags(static_cast<int>(flags)));
}
