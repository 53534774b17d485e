// The world of the transfer list tests: a real database with Spaces 3 and 4
// (both named "Docs"; Space 3 with its root folder, file 1), Space 5
// "Attic" (archived), files and versions, and
// upload and download queue rows that the process-wide transfer manager
// loads. No Space is enabled, so no task takes a queued entry: the rows
// stay until the world goes, which empties the queues again.
//
//   CTransferRowWorld world;
//   ASSERT_TRUE(world.isValid());
//   ASSERT_TRUE(world.queueDownload(1, 3, 'a', {10, 11}));
//   world.load();
#pragma once

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "models/CFetchKeyMetaTypes.h"
#include "models/CTransferListModel.h"
#include "transfer/CTransferManager.h"

#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QSignalSpy>

class CTransferRowWorld
{
public:
    CTransferRowWorld()
    {
        registerFetchKeyMetaTypes();
        CTransferListModel::registerQmlTypes();
        // Made on the main thread, as in the program, before FETCH asks.
        CNetworkState::instance();
        m_Valid = m_Spaces.isValid() && addSpace(3, QStringLiteral("Docs")) &&
                  addSpace(4, QStringLiteral("Docs")) &&
                  addSpace(5, QStringLiteral("Attic"), {{QStringLiteral("Phase"), int(CSpace::P_ARCHIVED)}}) &&
                  CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, "
                                                   "GlobalID, Path, Name) VALUES (1, 3, 1, 5, 1000.0, ?, '', '/')"),
                                    {QByteArray("ROOT") + QByteArray(28, '0')});
        m_Spaces.reload();
        load();
    }
    ~CTransferRowWorld()
    {
        drainFetch(10000);
        CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_transferout"));
        CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_transferload"));
        load();
    }
    CTransferRowWorld(const CTransferRowWorld&) = delete;
    CTransferRowWorld& operator=(const CTransferRowWorld&) = delete;

    bool isValid() const { return m_Valid; }
    CTestSpaces& spaces() { return m_Spaces; }

    // The manager loads the queues anew from the database.
    static void load() { CTransferManager::instance()->initialize(); }

    // A package ID in the generator's form: 32 times the letter.
    static QByteArray package(char c) { return QByteArray(32, c); }

    // A file "/Reports/<name>" (or in the root folder with path "/") with
    // one version per ID in versionIDs, all in package c. File IDs follow
    // the version IDs.
    static bool addFiles(quint32 spaceID, char c, const QList<quint32>& versionIDs, const QString& path = "/Reports/",
                         bool trashed = false)
    {
        for (const quint32 versionID : versionIDs) {
            const quint32 fileID = versionID + 1000;
            if (!CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, "
                                                  "TrasherID, TrashTime, GlobalID, Path, Name, CurrentVersionID) "
                                                  "VALUES (?, ?, 1, ?, 1000.0, ?, ?, ?, ?, ?, ?)"),
                                   {fileID, spaceID, trashed ? 4 | 2 : 4, trashed ? 1 : 0, trashed ? 2000.0 : 0.0,
                                    QByteArray("F") + QByteArray::number(fileID).rightJustified(31, '0'), path,
                                    QStringLiteral("f%1.txt").arg(versionID), versionID}) ||
                !CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, "
                                                  "Size, VersionNo, Flags, Fingerprint, GlobalID, ResourceID) VALUES "
                                                  "(?, ?, ?, 1, 1000.0, 100, 1, 0, ?, ?, ?)"),
                                   {versionID, spaceID, fileID, QByteArray(16, 'f'),
                                    QByteArray("V") + QByteArray::number(versionID).rightJustified(31, '0'),
                                    package(c)}))
                return false;
        }
        return true;
    }
    // Queue rows of package c with its versions; the manager sees them
    // after load().
    static bool queueDownload(quint32 rowID, quint32 spaceID, char c, const QList<quint32>& versionIDs,
                              unsigned int flags = 0)
    {
        return addFiles(spaceID, c, versionIDs) &&
               CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_transferload (ID, SpaceID, Type, Flags, Size, "
                                                "ResourceID) VALUES (?, ?, ?, ?, 500, ?)"),
                                 {rowID, spaceID, int(CTransferTypes::DB_TRANSFEROUT_BLOB), flags, package(c)});
    }
    static bool queueUpload(quint32 rowID, quint32 spaceID, char c, const QList<quint32>& versionIDs,
                            unsigned int flags = 0)
    {
        return addFiles(spaceID, c, versionIDs) &&
               CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_transferout (ID, SpaceID, Type, Flags, Size, BlobMD5, "
                                                "GlobalID) VALUES (?, ?, ?, ?, 500, ?, ?)"),
                                 {rowID, spaceID, int(CTransferTypes::DB_TRANSFEROUT_BLOB), flags,
                                  QByteArray(16, 'm'), package(c)});
    }

    static CTransferActivityID group(CTransferTypes::Direction direction, quint32 spaceID)
    {
        return CTransferActivityID(direction, spaceID, QByteArray(), 0, 0);
    }
    // The detail row of a version of the queue row of package c.
    static CTransferActivityID detail(CTransferTypes::Direction direction, quint32 spaceID, char c, quint32 rowID,
                                      quint32 versionID)
    {
        return CTransferActivityID(direction, spaceID, package(c), rowID, versionID);
    }
    static QVariant id(const CTransferActivityID& id) { return QVariant::fromValue(id); }

    // The IDs of the model's rows in row order, as text.
    static QStringList rowIDs(const CDataListModel& model)
    {
        QStringList ids;
        for (int row = 0; row < model.rowCount(); ++row)
            ids << model.getModelData(row).value(CTransferListRoles::TransferActivityID)
                       .value<CTransferActivityID>()
                       .toString();
        return ids;
    }

    // Refreshes and waits for the result to be applied.
    static bool fetch(CTransferListModel& model)
    {
        QSignalSpy fetched(&model, &CAbstractListModel::dataFetched);
        model.refresh();
        return fetched.wait(20000);
    }

private:
    bool addSpace(quint32 id, const QString& name, QVariantHash columns = QVariantHash())
    {
        columns.insert(QStringLiteral("OriginalName"), name);
        return m_Spaces.addSpace(id, columns);
    }

    CTestSettings m_Settings;
    CTestSpaces m_Spaces;
    CTestDataModels m_Started;
    bool m_Valid = false;
};
