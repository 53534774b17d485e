// The world of the version list's tests: the file actions' world (Space 3
// "Docs" with alice, this installation's member with every right, device
// 5010; FETCH serving; the recording presenter) with bob as a second member
// (device 21), versions written with every column the rows read, and a
// version list model as the window makes it. A model under test stands in a
// role-shift proxy under QAbstractItemModelTester.
#pragma once

#include "CFileActionWorld.h"

#include "core/CGuiVersionStatusCache.h"
#include "models/CVersionListModel.h"

#include "support/CRoleShiftProxy.h"

class VersionWorld : public FileActionWorld
{
protected:
    static constexpr quint32 kAliceDevice = 5010;
    static constexpr quint32 kBobDevice = 21;
    static constexpr quint32 kDeleted = 1;
    static constexpr quint32 kConflicted = 8;
    static constexpr quint32 kVersionOffline = 16;

    void SetUp() override
    {
        FileActionWorld::SetUp();
        CVersionListModel::registerQmlTypes();
        ASSERT_TRUE(m_World->addMember(kSpace, 11, QStringLiteral("bob"), 0x541, kBobDevice, QStringLiteral("DEVBOB")));
        m_World->reload();
        m_Versions = std::make_unique<CVersionListModel>(CAbstractListModel::SSID_None, QStringLiteral("version"));
        m_Contract = std::make_unique<CModelContract>(m_Versions.get());
    }
    void TearDown() override
    {
        m_Contract.reset();
        m_Versions.reset();
        FileActionWorld::TearDown();
    }

    struct VersionRow
    {
        quint32 id;
        quint32 file;
        quint32 number;
        quint32 flags = 0;
        bool uploaded = true;
        quint32 parent = 0;
        quint32 creator = kAliceDevice;
        double openTime = 0.0;
        quint32 deleter = 0;
    };
    static bool addVersionRow(const VersionRow& v)
    {
        const bool deleted = (v.flags & kDeleted) != 0;
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, ParentVersionID, CreatorID, DeleterID, "
                           "CreateTime, DeleteTime, Size, VersionNo, Flags, Fingerprint, GlobalID, ResourceID, "
                           "OpenTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 2048, ?, ?, ?, ?, ?, ?)"),
            {v.id, kSpace, v.file, v.parent, v.creator, v.deleter, 1.7e12 + v.id * 1000.0,
             deleted ? 1.75e12 : 0.0, v.number, v.flags, QByteArray(16, 'f'), versionGlobalID(v.id),
             v.uploaded ? QVariant(QByteArray("RES") + QByteArray::number(v.id).rightJustified(29, '0'))
                        : QVariant(QVariant::ByteArray),
             v.openTime});
    }
    // A file of the root folder whose current version is current (in the
    // folder as well when inFS), without versions of its own yet.
    static bool addVersionedFile(quint32 id, const QString& name, quint32 current, quint32 inFS)
    {
        return addFile(id, kVisible, QStringLiteral("/"), name) &&
               CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = ?, CurrentVersionIDInFS = ? "
                                                "WHERE ID = ?"),
                                 {current, inFS, id});
    }
    static void forgetCaches()
    {
        CGuiItemCache::instance()->invalidateSpace(kSpace);
        CGuiVersionStatusCache::instance()->refreshPublishedAndCommentedInfos({kSpace});
    }

    // The model shows the file's versions, fetched on FETCH.
    bool showVersionsOf(quint32 fileID, int count)
    {
        m_Versions->refresh(QVariant(fileID));
        return modelsWaitUntil([&] { return m_Versions->getCount() == count && !m_Versions->isBusy(); });
    }
    // The version IDs in the order the model shows them.
    QList<quint32> shownVersionIDs() const
    {
        QList<quint32> ids;
        for (int i = 0; i < m_Versions->getCount(); ++i)
            ids.append(m_Versions->getModelData(i).value(CVersionListModel::VersionID).toUInt());
        return ids;
    }
    CModelData shownRow(quint32 versionID) const { return m_Versions->getModelDataByIDRole(QVariant(versionID)); }

    std::unique_ptr<CVersionListModel> m_Versions;
    std::unique_ptr<CModelContract> m_Contract;
};
