// What the read-confirmation task's tests set up alike: the host the Space's
// URL names, network sync on, one file of the Space with two versions that
// another member made, and the task under test.
#pragma once

#include "CFSDBOperationsWorld.h"

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "kernel/CKernel.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <memory>

const QByteArray kVersionA = QByteArray("VERSIONA") + QByteArray(24, 'A');
const QByteArray kVersionB = QByteArray("VERSIONB") + QByteArray(24, 'B');

template <class TTask>
class CReadConfirmationParts
{
protected:
    void setUpSpace(CFSDBWorld& world, const QString& hostUrl, const QString& hostVersion)
    {
        ASSERT_TRUE(world.isValid());
        CTask::setTasksMayStart(true);
        ASSERT_TRUE(world.spaces().addHost(1, hostUrl, hostVersion));
        world.spaces().reload();
        CSpace* space = world.space();
        ASSERT_TRUE(space);
        space->setEnabled(true);
        space->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
        ASSERT_TRUE(space->isZODa3Compatible());
        m_SyncState = CKernel::sNetworkState()->getSyncState();
        CKernel::sNetworkState()->setSyncState(CNetworkState::SS_On);
        m_Task.reset(CTask::create<TTask>(CFSDBWorld::kSpaceID));

        m_File = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("a.txt"), CDBFileFlag::Visible);
        ASSERT_TRUE(m_File.getID() != 0);
        m_VersionA = addVersion(kVersionA, 1);
        m_VersionB = addVersion(kVersionB, 2);
    }
    void tearDownSpace()
    {
        m_Task.reset();
        CKernel::sNetworkState()->setSyncState(m_SyncState);
    }

    unsigned int addVersion(const QByteArray& globalID, unsigned int number)
    {
        CDBVersion version;
        version.setSpaceID(CFSDBWorld::kSpaceID);
        version.setFileID(m_File.getID());
        version.setCreatorID(CFSDBWorld::kOtherDeviceID);
        version.setGlobalID(globalID);
        version.setResourceID(globalID.left(30) + "RR");
        version.setVersionNo(number);
        version.setSize(1);
        version.setFingerprint(QByteArray(16, 'f'));
        EXPECT_TRUE(version.commitDB());
        return version.getID();
    }

    std::unique_ptr<TTask> m_Task;
    CDBFile m_File;
    unsigned int m_VersionA = 0;
    unsigned int m_VersionB = 0;
    CNetworkState::ESyncState m_SyncState = CNetworkState::SS_Off;
};
