// The schema, version 52: every table with its columns in order, each
// followed by its indices. The texts these calls produce are compared word
// for word with what a database holds, so any change here rebuilds tables at
// the next start.
#include "db/CCreateDatabase.h"
#include "db/CDBFlags.h"
#include "db/CDBIndexTerms.h"

// The partial indices name these flag bits by number.
static_assert(CDBFileFlag::Directory == 1 && CDBFileFlag::Virtual == 32 && CDBFileFlag::OfflineAvailable == 128,
              "file bits");
static_assert((CDBVersionFlag::VersionOfflineAvailable | CDBVersionFlag::OfflineArchived | CDBVersionFlag::TemporaryPinned) == 336,
              "offline version bits");

void CCreateDatabase::initDBDefinitions()
{
    // tbl_control
    defineTable(QStringLiteral("tbl_control"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("DatabaseVersion"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("KernelVersion"), DBT_AsciiString, 240, true, false, DBD_None)
                },
                false);

    // tbl_addressbook
    defineTable(QStringLiteral("tbl_addressbook"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("RegistrationID"), DBT_UInt, 0, false, false, DBD_One),
                    createColumn(QStringLiteral("AddressFlags"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("MinimumClientVersion"), DBT_AsciiString, 240, true, false, DBD_None),
                    createColumn(QStringLiteral("UserRegName"), DBT_UnicodeString, 240, true, false, DBD_None),
                    createColumn(QStringLiteral("RegServerName"), DBT_UnicodeStringCI, 240, true, false, DBD_None),
                    createColumn(QStringLiteral("RegEmail"), DBT_UnicodeStringCI, 240, true, false, DBD_None),
                    createColumn(QStringLiteral("UserProfile"), DBT_Blob, 0, true, false, DBD_None),
                    QStringLiteral("UNIQUE (RegistrationID, UserRegName)")
                },
                false);

    // tbl_user
    defineTable(QStringLiteral("tbl_user"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("UserSpaceID"), DBT_UInt, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("AddressID"), DBT_UInt, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("UserStatus"), DBT_UInt, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("JoinTime"), DBT_Double, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("LeaveTime"), DBT_Double, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("InviteTime"), DBT_Double, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("KickTime"), DBT_Double, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("LastActiveTime"), DBT_Double, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("UserRights"), DBT_UInt, 0, true, false, DBD_None),
                    QStringLiteral("UNIQUE (UserSpaceID, AddressID)")
                },
                false);

    // tbl_device
    defineTable(QStringLiteral("tbl_device"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("DeviceUserID"), DBT_UInt, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("DeviceGlobalID"), DBT_AsciiString, 40, true, false, DBD_None),
                    createColumn(QStringLiteral("DeviceStatus"), DBT_UInt, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("RegServerDeviceID"), DBT_UInt, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("JoinTime"), DBT_Double, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("LeaveTime"), DBT_Double, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("KickTime"), DBT_Double, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("LastActiveTime"), DBT_Double, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("DeviceCatagory"), DBT_UInt, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("DeviceName"), DBT_UnicodeStringCI, 240, true, false, DBD_None),
                    createColumn(QStringLiteral("DeviceType"), DBT_UnicodeStringCI, 120, true, false, DBD_None),
                    QStringLiteral("UNIQUE (DeviceUserID, DeviceGlobalID)")
                },
                false);

    // tbl_eventin
    defineTable(QStringLiteral("tbl_eventin"), 800,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Type"), DBT_UInt, 0, false, false, DBD_One),
                    createColumn(QStringLiteral("Event"), DBT_Blob, 0, false, false, DBD_None)
                },
                false);
    defineIndex(QStringLiteral("IndEventInSpaceID"), QStringLiteral("tbl_eventin"), QStringLiteral("(SpaceID)"), false, 0, 0, false);

    // tbl_appliedmessage: the log messages whose events went into tbl_eventin,
    // each with the position it was read at, so that a copy of one in
    // another slot of the log is known for what it is.
    defineTable(QStringLiteral("tbl_appliedmessage"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Type"), DBT_UInt, 0, false, false, DBD_One),
                    createColumn(QStringLiteral("GlobalID"), DBT_Binary, 40, false, false, DBD_None),
                    createColumn(QStringLiteral("LogPosition"), DBT_AsciiString, 240, false, false, DBD_None),
                    QStringLiteral("UNIQUE (SpaceID, Type, GlobalID)")
                },
                false);

    // tbl_eventout
    defineTable(QStringLiteral("tbl_eventout"), 800,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Type"), DBT_UInt, 0, false, false, DBD_One),
                    createColumn(QStringLiteral("Event"), DBT_Blob, 0, false, false, DBD_None)
                },
                false);
    defineIndex(QStringLiteral("IndEventOutSpaceIDType"), QStringLiteral("tbl_eventout"), QStringLiteral("(SpaceID, Type)"), false, 0, 0, false);

    // tbl_eventfs
    defineTable(QStringLiteral("tbl_eventfs"), 800,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("EventMD5"), DBT_Binary, 32, false, false, DBD_None),
                    createColumn(QStringLiteral("Event"), DBT_Blob, 0, false, false, DBD_None),
                    QStringLiteral("UNIQUE (SpaceID, EventMD5)")
                },
                false);
    defineIndex(QStringLiteral("IndEventFsSpaceIDID"), QStringLiteral("tbl_eventfs"), QStringLiteral("(SpaceID, ID)"), false, 0, 0, false);

    // tbl_eventdelayed
    defineTable(QStringLiteral("tbl_eventdelayed"), 800,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("OriginalEventID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("DelayGroupID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Event"), DBT_Blob, 0, false, false, DBD_None)
                },
                false);
    defineIndex(QStringLiteral("IndEventDelayedSpaceIDID"), QStringLiteral("tbl_eventdelayed"), QStringLiteral("(SpaceID, ID)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndEventDelayedSpaceIDDelayGroupID"), QStringLiteral("tbl_eventdelayed"), QStringLiteral("(SpaceID, DelayGroupID)"), false, 0, 0, false);

    // tbl_file
    defineTable(QStringLiteral("tbl_file"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("CurrentVersionID"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("CurrentVersionIDInFS"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("CreatorID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("TrasherID"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("VersionNo"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("Attributes"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("Permissions"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("Flags"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("DocumentMonth"), DBT_UInt, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("DocumentYear"), DBT_UInt, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("FSID"), DBT_UInt64, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("CreateTime"), DBT_Double, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("TrashTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("GlobalID"), DBT_AsciiString, 40, true, false, DBD_None),
                    createColumn(QStringLiteral("Path"), DBT_Text, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Name"), DBT_Text, 0, false, false, DBD_None)
                },
                false);
    defineIndex(QStringLiteral("IndFileSpaceIDPathNameFlags"), QStringLiteral("tbl_file"), QStringLiteral("(SpaceID, Path%1, Name%2, Flags)"), false, 40, 20, false);
    defineIndex(QStringLiteral("IndFileGlobalID"), QStringLiteral("tbl_file"), QStringLiteral("(GlobalID)"), true, 0, 0, false);
    defineIndex(QStringLiteral("IndCurrentVersionIDFlags"), QStringLiteral("tbl_file"), QStringLiteral("(CurrentVersionID, Flags)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndFileSpaceIDVersionNoFlags"), QStringLiteral("tbl_file"), QStringLiteral("(SpaceID, VersionNo, Flags)"), false, 0, 0, false);
    // Partial: the files the Space folder lacks, those it should not hold,
    // and the folders.
    defineIndex(CDBIndexTerms::fileNotInFSIndex(), QStringLiteral("tbl_file"), QStringLiteral("(SpaceID) WHERE ") + CDBIndexTerms::fileNotInFS(), false, 0, 0, false);
    defineIndex(CDBIndexTerms::fileToPurgeIndex(), QStringLiteral("tbl_file"), QStringLiteral("(SpaceID) WHERE ") + CDBIndexTerms::fileToPurge(), false, 0, 0, false);
    defineIndex(CDBIndexTerms::folderIndex(), QStringLiteral("tbl_file"), QStringLiteral("(SpaceID, Path%1, Name%2) WHERE ") + CDBIndexTerms::folder(), false, 40, 20, false);

    // tbl_invitation
    defineTable(QStringLiteral("tbl_invitation"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("RegistrationID"), DBT_UInt, 0, false, false, DBD_One),
                    createColumn(QStringLiteral("ServerMessageID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Flags"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("DataRetentionPeriod"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("DataRetentionType"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("DefaultJoinMode"), DBT_Int, 0, false, false, DBD_MinusOne),
                    createColumn(QStringLiteral("MessageText"), DBT_MediumTextCI, 0, false, false, DBD_None)
                },
                false);

    // tbl_notificationmessage
    defineTable(QStringLiteral("tbl_notificationmessage"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("RegistrationID"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("FileID"), DBT_UInt, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("VersionID"), DBT_UInt, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("CommentID"), DBT_UInt, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("NotificationType"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("Type"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Subject"), DBT_UnicodeStringCI, 240, false, false, DBD_None),
                    createColumn(QStringLiteral("MessageText"), DBT_MediumTextCI, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("Receivers"), DBT_MediumTextCI, 0, false, false, DBD_None)
                },
                false);

    // tbl_server
    defineTable(QStringLiteral("tbl_server"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("RegistrationID"), DBT_UInt, 0, false, false, DBD_One),
                    createColumn(QStringLiteral("ServerName"), DBT_UnicodeStringCI, 260, false, false, DBD_None),
                    createColumn(QStringLiteral("ServerGlobalID"), DBT_AsciiString, 32, false, false, DBD_None),
                    createColumn(QStringLiteral("ServerOwnerName"), DBT_UnicodeString, 240, true, false, DBD_None),
                    createColumn(QStringLiteral("ServerURL"), DBT_Binary, 1024, false, false, DBD_None),
                    createColumn(QStringLiteral("CreationTime"), DBT_Double, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("RepositoryID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("ContractNumber"), DBT_UnicodeStringCI, 240, true, false, DBD_None),
                    createColumn(QStringLiteral("PublicKeyID"), DBT_UnicodeStringCI, 240, true, false, DBD_None),
                    createColumn(QStringLiteral("ServerFlags"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("LogPageSize"), DBT_UInt, 0, false, false, DBD_None)
                },
                false);
    defineIndex(QStringLiteral("IndServerServerGlobalID"), QStringLiteral("tbl_server"), QStringLiteral("(ServerGlobalID)"), true, 0, 0, false);

    // tbl_space
    defineTable(QStringLiteral("tbl_space"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("RegistrationID"), DBT_UInt, 0, false, false, DBD_One),
                    createColumn(QStringLiteral("HostID"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("Phase"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Mode"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Flags"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("LocalUser"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("LocalDevice"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("SpaceCreator"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("SpaceOwner"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("TransferEnabled"), DBT_UInt, 0, false, false, DBD_One),
                    createColumn(QStringLiteral("ServerVersionCount"), DBT_UInt, 0, false, false, DBD_MaxUInt),
                    createColumn(QStringLiteral("ArchiveVersionCount"), DBT_UInt, 0, false, false, DBD_MaxUInt),
                    createColumn(QStringLiteral("LogPageSize"), DBT_UInt, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("ScanMode"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("ScanOptions"), DBT_UInt, 0, false, false, DBD_One),
                    createColumn(QStringLiteral("TrashExpiry"), DBT_Int, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("DataRetentionPeriod"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("DataRetentionType"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("ReadConfirmationMode"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("DefaultJoinMode"), DBT_Int, 0, false, false, DBD_MinusOne),
                    createColumn(QStringLiteral("DownloadNetworkConnection"), DBT_UInt, 0, false, false, DBD_1024),
                    createColumn(QStringLiteral("CreationTime"), DBT_Double, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("PointInTimeSnapshotCreateTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("PointInTimeSnapshotModifyTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("ReadConfirmationStartTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("RecentActivityTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("LastViewTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("ReadConfirmationMaxAge"), DBT_Int64, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("LastReadConfirmationRemoteID"), DBT_UInt64, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("LastServerChangeRemoteID"), DBT_UInt64, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("RestoreID"), DBT_UInt64, 0, false, false, DBD_One),
                    createColumn(QStringLiteral("PointInTimeSnapshotID"), DBT_UInt64, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("ScanInterval"), DBT_UInt64, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("GlobalID"), DBT_AsciiString, 32, false, false, DBD_None),
                    createColumn(QStringLiteral("DepotGlobalID"), DBT_AsciiString, 32, true, false, DBD_None),
                    createColumn(QStringLiteral("LogPosition"), DBT_AsciiString, 240, true, false, DBD_None),
                    createColumn(QStringLiteral("SnapshotLogPosition"), DBT_AsciiString, 240, true, false, DBD_None),
                    createColumn(QStringLiteral("PointInTimeRecoveryLogPosition"), DBT_AsciiString, 240, true, false, DBD_None),
                    createColumn(QStringLiteral("PointInTimeRecoverySnapshotLogPosition"), DBT_AsciiString, 240, true, false, DBD_None),
                    createColumn(QStringLiteral("BlobCleanupLogPosition"), DBT_AsciiString, 240, true, false, DBD_None),
                    createColumn(QStringLiteral("BlobCleanupSnapshotLogPosition"), DBT_AsciiString, 240, true, false, DBD_None),
                    createColumn(QStringLiteral("OriginalName"), DBT_UnicodeString, 260, false, false, DBD_None),
                    createColumn(QStringLiteral("SpaceRoot"), DBT_UnicodeString, 260, true, false, DBD_None),
                    createColumn(QStringLiteral("PreviousSpaceRoot"), DBT_UnicodeString, 260, true, false, DBD_None),
                    createColumn(QStringLiteral("BackupSpaceRoot"), DBT_UnicodeString, 260, true, false, DBD_None),
                    createColumn(QStringLiteral("SpaceKey"), DBT_Binary, 512, false, false, DBD_None),
                    createColumn(QStringLiteral("URL"), DBT_Binary, 1024, false, false, DBD_None),
                    QStringLiteral("UNIQUE (GlobalID)")
                },
                false);

    // tbl_spacemeta
    defineTable(QStringLiteral("tbl_spacemeta"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("SpaceMetaName"), DBT_AsciiStringCI, 1024, false, false, DBD_None),
                    createColumn(QStringLiteral("SpaceMetaValue"), DBT_MediumTextCI, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("Type"), DBT_UInt, 0, false, false, DBD_Zero)
                },
                false);
    defineIndex(QStringLiteral("IndSpaceMetaSpaceID"), QStringLiteral("tbl_spacemeta"), QStringLiteral("(SpaceID)"), false, 0, 0, false);

    // tbl_transferin
    defineTable(QStringLiteral("tbl_transferin"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Type"), DBT_UInt, 0, false, false, DBD_One),
                    createColumn(QStringLiteral("GlobalID"), DBT_AsciiString, 40, false, false, DBD_None),
                    createColumn(QStringLiteral("LogPosition"), DBT_AsciiString, 240, false, false, DBD_None),
                    QStringLiteral("UNIQUE (GlobalID, SpaceID)")
                },
                true);

    // tbl_transferout
    defineTable(QStringLiteral("tbl_transferout"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Type"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Flags"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("Size"), DBT_Int64, 0, false, false, DBD_MinusOne),
                    createColumn(QStringLiteral("BlobMD5"), DBT_Binary, 32, false, false, DBD_None),
                    createColumn(QStringLiteral("GlobalID"), DBT_AsciiString, 40, false, false, DBD_None),
                    createColumn(QStringLiteral("Event"), DBT_Blob, 0, true, false, DBD_None)
                },
                false);
    defineIndex(QStringLiteral("IndTransferOutSpaceIDFlagsType"), QStringLiteral("tbl_transferout"), QStringLiteral("(SpaceID, Flags, Type)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndTransferOutGlobalID"), QStringLiteral("tbl_transferout"), QStringLiteral("(GlobalID)"), false, 0, 0, false);

    // tbl_transferoutdelayed
    defineTable(QStringLiteral("tbl_transferoutdelayed"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("OriginalID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Type"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("CreateTime"), DBT_Double, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("BlobMD5"), DBT_Binary, 32, false, false, DBD_None),
                    createColumn(QStringLiteral("GlobalID"), DBT_AsciiString, 40, false, false, DBD_None),
                    createColumn(QStringLiteral("Event"), DBT_Blob, 0, true, false, DBD_None)
                },
                true);
    defineIndex(QStringLiteral("IndTransferOutDelayedSpaceIDID"), QStringLiteral("tbl_transferoutdelayed"), QStringLiteral("(SpaceID, ID)"), false, 0, 0, true);
    defineIndex(QStringLiteral("IndTransferOutDelayedGlobalID"), QStringLiteral("tbl_transferoutdelayed"), QStringLiteral("(GlobalID)"), false, 0, 0, true);

    // tbl_transferdelete
    defineTable(QStringLiteral("tbl_transferdelete"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Type"), DBT_UInt, 0, false, false, DBD_One),
                    createColumn(QStringLiteral("CreateTime"), DBT_Double, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("ResourceID"), DBT_AsciiString, 40, false, false, DBD_None),
                    createColumn(QStringLiteral("Event"), DBT_Blob, 0, true, false, DBD_None)
                },
                true);
    defineIndex(QStringLiteral("IndTransferDeleteSpaceIDID"), QStringLiteral("tbl_transferdelete"), QStringLiteral("(SpaceID, ID)"), false, 0, 0, true);
    defineIndex(QStringLiteral("IndTransferOutResourceID"), QStringLiteral("tbl_transferdelete"), QStringLiteral("(ResourceID)"), false, 0, 0, true);

    // tbl_transferload
    defineTable(QStringLiteral("tbl_transferload"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Flags"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("Type"), DBT_UInt, 0, false, false, DBD_One),
                    createColumn(QStringLiteral("Size"), DBT_Int64, 0, false, false, DBD_MinusOne),
                    createColumn(QStringLiteral("ResourceID"), DBT_AsciiString, 40, false, false, DBD_None),
                    QStringLiteral("UNIQUE (SpaceID, ResourceID)")
                },
                false);
    defineIndex(QStringLiteral("IndTransferLoadSpaceIDTypeFlags"), QStringLiteral("tbl_transferload"), QStringLiteral("(SpaceID, Type, Flags)"), false, 0, 0, false);

    // tbl_version
    defineTable(QStringLiteral("tbl_version"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("FileID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("ParentVersionID"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("ResolvingVersionID"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("CreatorID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("DeleterID"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("CreateTime"), DBT_Double, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("DeleteTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("ArchiveTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("AddedToSpaceTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("OpenTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("Size"), DBT_Int64, 0, false, false, DBD_MinusOne),
                    createColumn(QStringLiteral("VersionNo"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("Flags"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Fingerprint"), DBT_Binary, 32, true, false, DBD_None),
                    createColumn(QStringLiteral("GlobalID"), DBT_AsciiString, 40, false, false, DBD_None),
                    createColumn(QStringLiteral("ResourceID"), DBT_AsciiString, 40, true, false, DBD_None)
                },
                false);
    defineIndex(QStringLiteral("IndVersionSpaceIDFileIDFlags"), QStringLiteral("tbl_version"), QStringLiteral("(SpaceID, FileID, Flags)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndVersionFileIDVersionNo"), QStringLiteral("tbl_version"), QStringLiteral("(FileID, VersionNo)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndVersionGlobalID"), QStringLiteral("tbl_version"), QStringLiteral("(GlobalID)"), true, 0, 0, false);
    defineIndex(QStringLiteral("IndVersionResourceID"), QStringLiteral("tbl_version"), QStringLiteral("(ResourceID)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndVersionSpaceIDOpenTime"), QStringLiteral("tbl_version"), QStringLiteral("(SpaceID, OpenTime) WHERE OpenTime > 0.0"), false, 0, 0, false);
    // Partial: the versions the offline cache and the pins keep.
    defineIndex(CDBIndexTerms::offlineVersionIndex(), QStringLiteral("tbl_version"), QStringLiteral("(SpaceID, FileID, Flags) WHERE ") + CDBIndexTerms::offlineVersion(), false, 0, 0, false);

    // tbl_package
    defineTable(QStringLiteral("tbl_package"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("ResourceID"), DBT_AsciiString, 40, false, false, DBD_None),
                    createColumn(QStringLiteral("Status"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("StatusUpdateTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("AccessTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("Size"), DBT_Int64, 0, false, false, DBD_MinusOne),
                    createColumn(QStringLiteral("ErrorStatus"), DBT_UInt, 0, false, false, DBD_Zero),
                    QStringLiteral("UNIQUE (ResourceID)")
                },
                false);
    defineIndex(QStringLiteral("IndPackageSpaceID"), QStringLiteral("tbl_package"), QStringLiteral("(SpaceID)"), false, 0, 0, false);

    // tbl_comment
    defineTable(QStringLiteral("tbl_comment"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("FileID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("VersionID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("CreatorID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("DeleterID"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("CreateTime"), DBT_Double, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("DeleteTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("Flags"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("GlobalID"), DBT_AsciiString, 40, false, false, DBD_None),
                    createColumn(QStringLiteral("Comment"), DBT_MediumTextCI, 0, true, false, DBD_None)
                },
                false);
    defineIndex(QStringLiteral("IndCommentGlobalID"), QStringLiteral("tbl_comment"), QStringLiteral("(GlobalID)"), true, 0, 0, false);
    defineIndex(QStringLiteral("IndCommentSpaceIDFileID"), QStringLiteral("tbl_comment"), QStringLiteral("(SpaceID, FileID)"), false, 0, 0, false);

    // tbl_publishedversion
    defineTable(QStringLiteral("tbl_publishedversion"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("FileID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("VersionID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("PublisherID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("PublishFlags"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("DeleterID"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("PublishTime"), DBT_Double, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("ExpiryTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("DeleteTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("Key"), DBT_Binary, 512, true, false, DBD_None),
                    createColumn(QStringLiteral("ShortUrlPath"), DBT_Binary, 1024, true, false, DBD_None),
                    createColumn(QStringLiteral("PublishName"), DBT_TextCI, 0, false, false, DBD_None)
                },
                false);
    defineIndex(QStringLiteral("IndPublishVersionID"), QStringLiteral("tbl_publishedversion"), QStringLiteral("(VersionID)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndPublishSpaceIDFileID"), QStringLiteral("tbl_publishedversion"), QStringLiteral("(SpaceID, FileID)"), false, 0, 0, false);

    // tbl_regservermessage
    defineTable(QStringLiteral("tbl_regservermessage"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("RegistrationID"), DBT_UInt, 0, false, false, DBD_One),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("MessageType"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("MessageText"), DBT_Blob, 0, false, false, DBD_None)
                },
                false);

    // tbl_registration
    defineTable(QStringLiteral("tbl_registration"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("UserRegName"), DBT_UnicodeStringCI, 240, true, false, DBD_None),
                    createColumn(QStringLiteral("RegEmail"), DBT_UnicodeStringCI, 240, true, false, DBD_None),
                    createColumn(QStringLiteral("Current"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("LoginData"), DBT_Blob, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("RegServerList"), DBT_Blob, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("RegRepoData"), DBT_Blob, 0, true, false, DBD_None),
                    createColumn(QStringLiteral("SuperPinData"), DBT_Blob, 0, true, false, DBD_None)
                },
                false);

    // tbl_snapshot
    defineTable(QStringLiteral("tbl_snapshot"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("DatabaseVersion"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("SnapshotPhase"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Size"), DBT_Int64, 0, false, false, DBD_MinusOne),
                    createColumn(QStringLiteral("CreateTime"), DBT_Double, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("DeleteTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("Fingerprint"), DBT_Binary, 32, true, false, DBD_None),
                    createColumn(QStringLiteral("GlobalID"), DBT_AsciiString, 40, false, false, DBD_None),
                    createColumn(QStringLiteral("ResourceID"), DBT_AsciiString, 40, true, false, DBD_None),
                    createColumn(QStringLiteral("CreatorGlobalID"), DBT_AsciiString, 40, false, false, DBD_None),
                    createColumn(QStringLiteral("DeleterGlobalID"), DBT_AsciiString, 40, true, false, DBD_None),
                    createColumn(QStringLiteral("KernelVersion"), DBT_AsciiString, 240, false, false, DBD_None),
                    createColumn(QStringLiteral("SpaceLogPosition"), DBT_AsciiString, 240, false, false, DBD_None),
                    QStringLiteral("UNIQUE (GlobalID, SpaceID)")
                },
                false);

    // tbl_log
    defineTable(QStringLiteral("tbl_log"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("UserID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("DeviceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("AddressID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Type"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Flags"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Date"), DBT_Int64, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Time"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("ParentLogID"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("RemoteID"), DBT_UInt64, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("DetailID1"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("DetailID2"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("DetailID3"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("DetailID4"), DBT_UInt, 0, false, false, DBD_Zero)
                },
                false);
    defineIndex(QStringLiteral("IndLogSpaceIDFlags"), QStringLiteral("tbl_log"), QStringLiteral("(SpaceID, Flags)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndLogUserID"), QStringLiteral("tbl_log"), QStringLiteral("(UserID)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndLogAddressID"), QStringLiteral("tbl_log"), QStringLiteral("(AddressID)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndLogDate"), QStringLiteral("tbl_log"), QStringLiteral("(Date)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndLogParentLogID"), QStringLiteral("tbl_log"), QStringLiteral("(ParentLogID)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndLogRemoteLogID"), QStringLiteral("tbl_log"), QStringLiteral("(RemoteID)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndLogType"), QStringLiteral("tbl_log"), QStringLiteral("(Type)"), false, 0, 0, false);

    // tbl_logdetail
    defineTable(QStringLiteral("tbl_logdetail"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("DetailHash"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Detail"), DBT_TextCI, 0, false, false, DBD_None)
                },
                false);
    defineIndex(QStringLiteral("IndLogDetailSpaceIDDetailHash"), QStringLiteral("tbl_logdetail"), QStringLiteral("(SpaceID, DetailHash)"), false, 0, 0, false);

    // tbl_logmeta
    defineTable(QStringLiteral("tbl_logmeta"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("LogID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Type"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Value"), DBT_UInt, 0, false, false, DBD_None)
                },
                false);
    defineIndex(QStringLiteral("IndLogMetaLogID"), QStringLiteral("tbl_logmeta"), QStringLiteral("(LogID)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndLogMetaSpaceIDType"), QStringLiteral("tbl_logmeta"), QStringLiteral("(SpaceID, Type)"), false, 0, 0, false);

    // tbl_cookie
    defineTable(QStringLiteral("tbl_cookie"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("RegistrationID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Key"), DBT_AsciiString, 40, false, false, DBD_None),
                    createColumn(QStringLiteral("CreateTime"), DBT_Double, 0, false, false, DBD_None),
                    QStringLiteral("UNIQUE (Key)")
                },
                false);

    // tbl_inbox
    defineTable(QStringLiteral("tbl_inbox"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Flags"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("CreatorID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("DeleterID"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("MaxFileCount"), DBT_UInt, 0, false, false, DBD_MaxUInt),
                    createColumn(QStringLiteral("MaxFileCountInterval"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("UploadCount"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("LastResetDate"), DBT_Int64, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("MaxFileSize"), DBT_Int64, 0, false, false, DBD_MinusOne),
                    createColumn(QStringLiteral("MaxSize"), DBT_Int64, 0, false, false, DBD_MinusOne),
                    createColumn(QStringLiteral("UploadSize"), DBT_Int64, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("CreateTime"), DBT_Double, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("DeleteTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("ExpiryTime"), DBT_Double, 0, false, false, DBD_ZeroReal),
                    createColumn(QStringLiteral("PasswordHash"), DBT_Binary, 32, true, false, DBD_None),
                    createColumn(QStringLiteral("GlobalID"), DBT_AsciiString, 40, false, false, DBD_None),
                    createColumn(QStringLiteral("Path"), DBT_Text, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Description"), DBT_MediumTextCI, 0, true, false, DBD_None)
                },
                false);
    defineIndex(QStringLiteral("IndInboxGlobalID"), QStringLiteral("tbl_inbox"), QStringLiteral("(GlobalID)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndInboxSpaceIDPathFlags"), QStringLiteral("tbl_inbox"), QStringLiteral("(SpaceID, Path%1, Flags)"), false, 40, 0, false);

    // tbl_readconfirmation
    defineTable(QStringLiteral("tbl_readconfirmation"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("SpaceID"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("FileID"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("VersionID"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("UserID"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("RemoteID"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("ConfirmationTime"), DBT_Double, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("VersionGlobalID"), DBT_AsciiString, 40, true, false, DBD_None),
                    createColumn(QStringLiteral("UserRegName"), DBT_UnicodeString, 240, true, false, DBD_None)
                },
                false);
    defineIndex(QStringLiteral("IndReadConfirmationSpaceIDFileID"), QStringLiteral("tbl_readconfirmation"), QStringLiteral("(SpaceID, FileID)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndReadConfirmationUserID"), QStringLiteral("tbl_readconfirmation"), QStringLiteral("(UserID)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndReadConfirmationVersionID"), QStringLiteral("tbl_readconfirmation"), QStringLiteral("(VersionID)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndReadConfirmationRemoteID"), QStringLiteral("tbl_readconfirmation"), QStringLiteral("(RemoteID)"), false, 0, 0, false);
    defineIndex(QStringLiteral("IndReadConfirmationVersionGlobalIDUserRegName"), QStringLiteral("tbl_readconfirmation"), QStringLiteral("(VersionGlobalID, UserRegName)"), true, 0, 0, false);

    // tbl_host
    defineTable(QStringLiteral("tbl_host"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("RegistrationID"), DBT_UInt, 0, false, false, DBD_One),
                    createColumn(QStringLiteral("Flags"), DBT_UInt, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("PollFrequency"), DBT_Int64, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("StatisticFactor"), DBT_Int64, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("SnapshotThreshold"), DBT_Int64, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("DefaultReadConfirmationMaxAge"), DBT_Int64, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("DefaultSoftLockMaxAge"), DBT_Int64, 0, false, false, DBD_Zero),
                    createColumn(QStringLiteral("ServerVersion"), DBT_AsciiString, 32, true, false, DBD_None),
                    createColumn(QStringLiteral("HostName"), DBT_UnicodeStringCI, 240, true, false, DBD_None),
                    createColumn(QStringLiteral("URL"), DBT_Binary, 1024, false, false, DBD_None)
                },
                false);

    // tbl_vxpgkey
    defineTable(QStringLiteral("tbl_vxpgkey"), 0,
                {
                    createColumn(QStringLiteral("ID"), DBT_UInt, 0, false, true, DBD_None),
                    createColumn(QStringLiteral("Device"), DBT_TextCI, 100, false, false, DBD_None),
                    createColumn(QStringLiteral("Version"), DBT_UInt, 0, false, false, DBD_None),
                    createColumn(QStringLiteral("Data"), DBT_Blob, 0, false, false, DBD_None)
                },
                false);
    defineIndex(QStringLiteral("IndDUDEVersionDevice"), QStringLiteral("tbl_vxpgkey"), QStringLiteral("(Version, Device)"), true, 0, 0, false);
}
