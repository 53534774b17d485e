// The cascades that remove a Space's data: leaving or deleting a Space,
// wiping it out, and discarding what a failed snapshot left behind.
#include "db/CDBAPI.h"

#include "RegServerCom/CRegRepository.h"
#include "db/CDBFlags.h"
#include "db/CDBStatement.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"


namespace {

const QString kSpaceID = QStringLiteral("SpaceID");

} // namespace

// ---- Deletion cascades ----------------------------------------------------------

bool CDBAPI::deleteFiles(unsigned int spaceID, bool keepRoot)
{
    if (keepRoot)
        return CDBStatement::exec(
            QStringLiteral("DELETE FROM tbl_file WHERE SpaceID = ? AND Path != '' AND Name != '/'"), {spaceID});
    return deleteRowsByID(QStringLiteral("tbl_file"), kSpaceID, spaceID, QString());
}

bool CDBAPI::cleanUpSnapshotFragments(unsigned int spaceID, bool deletePackages, bool deleteSnapshots,
                                      bool deleteMessageEvents)
{
    if (deletePackages && !deleteRowsByID(QStringLiteral("tbl_package"), kSpaceID, spaceID, QString()))
        return false;
    if (deleteSnapshots && !deleteRowsByID(QStringLiteral("tbl_snapshot"), kSpaceID, spaceID, QString()))
        return false;
    if (!deleteFiles(spaceID, true))
        return false;
    for (const char* table : {"tbl_version", "tbl_comment", "tbl_publishedversion"}) {
        if (!deleteRowsByID(QLatin1String(table), kSpaceID, spaceID, QString()))
            return false;
    }
    if (!deleteUsersAndDevices(spaceID, true, true, true))
        return false;
    if (deleteMessageEvents &&
        !deleteRowsByID(QStringLiteral("tbl_eventin"), kSpaceID, spaceID,
                        QStringLiteral("Type = %1").arg(int(CTransferTypes::DB_TRANSFERIN_MESSAGE))))
        return false;
    return true;
}

namespace {

// The tables of a Space's data that both cascades empty after its queues,
// in this order; "*files" stands for every file row.
const char* const kSpaceTables[] = {"tbl_notificationmessage", "tbl_regservermessage", "tbl_package",
                                    "tbl_snapshot", "*files", "tbl_version", "tbl_comment",
                                    "tbl_publishedversion", "tbl_spacemeta", "tbl_log", "tbl_logdetail",
                                    "tbl_logmeta", "tbl_inbox", "tbl_readconfirmation",
                                    "tbl_appliedmessage"};

bool deleteSpaceRows(CDBAPI& api, unsigned int spaceID, bool deletePackages, bool deleteLocalMeta)
{
    if (!api.deleteEventTables(spaceID) || !api.deleteTransferTables(spaceID))
        return false;
    for (const char* table : kSpaceTables) {
        const QString name = QLatin1String(table);
        if (name == QLatin1String("tbl_package") && !deletePackages)
            continue;
        bool ok = false;
        if (name == QLatin1String("*files"))
            ok = api.deleteFiles(spaceID, false);
        else if (name == QLatin1String("tbl_spacemeta") && !deleteLocalMeta)
            ok = api.deleteRowsByID(name, kSpaceID, spaceID, QStringLiteral("Type != %1").arg(0));
        else
            ok = api.deleteRowsByID(name, kSpaceID, spaceID, QString());
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

bool CDBAPI::deleteSpace(unsigned int spaceID, bool keepSpace, bool deletePackages, bool deleteLocalMeta,
                         bool removeKey, QByteArray globalID, bool skipKeyChange)
{
    CDBTransactionGuard guard;
    if (!deleteSpaceRows(*this, spaceID, deletePackages, deleteLocalMeta))
        return false;
    if (!guard.begin())
        return false;
    if (!deleteUsersAndDevices(spaceID, keepSpace, keepSpace, false))
        return false;
    bool ok = false;
    if (keepSpace) {
        ok = CDBStatement::exec(QStringLiteral("UPDATE tbl_space SET LocalDevice = 0, SpaceOwner = 0, LastViewTime = "
                                               "0.0, RecentActivityTime = 0.0, ReadConfirmationStartTime = 0.0, "
                                               "ReadConfirmationMaxAge = 0, LastReadConfirmationRemoteID = 0 WHERE ID "
                                               "= ?"),
                                {spaceID});
    } else {
        ok = CDBStatement::exec(QStringLiteral("UPDATE tbl_space SET HostID = 0, Phase = ?, URL = ?, SpaceKey = ?, "
                                               "LastViewTime = 0.0, RecentActivityTime = 0.0, LocalUser = 0, "
                                               "LocalDevice = 0, SpaceCreator = 0, SpaceOwner = 0, "
                                               "ReadConfirmationStartTime = 0.0, ReadConfirmationMaxAge = 0, "
                                               "LastReadConfirmationRemoteID = 0 WHERE ID = ?"),
                                {unsigned(CSpace::P_DELETED), QStringLiteral("-"), QStringLiteral("-"), spaceID});
    }
    if (!ok)
        return false;
    if (!skipKeyChange) {
        if (CRegRepository* repository = CRegRepository::current()) {
            if (removeKey)
                repository->setParcelChange(QString::fromLatin1(globalID), CRegRepository::PA_Remove,
                                            CRegRepository::PS_Unchanged, false);
            else
                repository->setParcelChange(QString::fromLatin1(globalID), CRegRepository::PA_Update,
                                            keepSpace ? CRegRepository::PS_Kept : CRegRepository::PS_Left, false);
        }
    }
    return guard.commit();
}

bool CDBAPI::wipeOutSpace(unsigned int spaceID)
{
    if (!CDBStatement::exec(QStringLiteral("UPDATE tbl_space SET Phase = ?, Mode = 0, LocalUser = 0, LocalDevice = 0, "
                                           "SpaceCreator = 0, SpaceOwner = 0, TransferEnabled = 0, ServerVersionCount "
                                           "= 0, RestoreID = 1, DepotGlobalID = NULL, URL = '', LogPosition = NULL, "
                                           "OriginalName = '', SpaceKey ='', LogPageSize = NULL, CreationTime = 0.0, "
                                           "ScanInterval = 0, ScanMode = 0, ScanOptions = 0, TrashExpiry = 0 WHERE ID "
                                           "= ? AND Phase != ?"),
                            {unsigned(CSpace::P_WIPEING_OUT), spaceID, unsigned(CSpace::P_WIPED_OUT)}))
        return false;
    if (!deleteSpaceRows(*this, spaceID, true, true))
        return false;
    return deleteUsersAndDevices(spaceID, false, false, false);
}
