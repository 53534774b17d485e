// The attribute keys of snapshot records, each with its declared value type,
// and the attribute class the record codec is instantiated with. Snapshot
// records have global keys only (1 to 103); three of them are written with
// AF_MayIgnore so that older readers skip them.
#pragma once

#include "misc/CStreamingAttribute.h"

class CSnapshotDataAttributeBase : public CStreamingAttributeBase
{
    Q_GADGET

public:
    // 16-bit in the binary form. Begin/End values are range markers, not
    // keys; SDAK_EndOfData ends the attribute list of a stored record.
    enum SnapshotDataAttributeKey : int {
        SDAK_GlobalBegin = 0,
        SDAK_AddressID = 1,
        SDAK_UserRegName = 2,
        SDAK_RegServerName = 3,
        SDAK_UserRegEmail = 4,
        SDAK_AddressFlags = 5,
        SDAK_UserID = 6,
        SDAK_UserStatus = 7,
        SDAK_UserRights = 8,
        SDAK_UserName = 9,
        SDAK_JoinSpaceTime = 10,
        SDAK_LeaveSpaceTime = 11,
        SDAK_InviteUserTime = 12,
        SDAK_KickUserTime = 13,
        SDAK_LastActiveTime = 14,
        SDAK_DeviceID = 15,
        SDAK_RegServerDeviceID = 16,
        SDAK_DeviceStatus = 17,
        SDAK_DeviceCategory = 18,
        SDAK_DeviceGlobalID = 19,
        SDAK_DeviceName = 20,
        SDAK_DeviceType = 21,
        SDAK_UserMetaID = 22,
        SDAK_UserMetaData = 23,
        SDAK_FileID = 24,
        SDAK_CurrentVersionID = 25,
        SDAK_CreatorID = 26,
        SDAK_TrasherID = 27,
        SDAK_CreateTime = 28,
        SDAK_TrashTime = 29,
        SDAK_VersionNo = 30,
        SDAK_FileAttributes = 31,
        SDAK_FilePermissions = 32,
        SDAK_FileGlobalID = 33,
        SDAK_FilePath = 34,
        SDAK_FileName = 35,
        SDAK_Directory = 36,
        SDAK_Trashed = 37,
        SDAK_Visible = 38,
        SDAK_VersionConflict = 39,
        SDAK_NameConflict = 40,
        SDAK_Virtual = 41,
        SDAK_VersionID = 42,
        SDAK_ParentVersionID = 43,
        SDAK_ResolvingVersionID = 44,
        SDAK_DeleterID = 45,
        SDAK_DeleteTime = 46,
        SDAK_FileSize = 47,
        SDAK_Deleted = 48,
        SDAK_Compressed = 49,
        SDAK_FileFingerPrint = 50,
        SDAK_VersionGlobalID = 51,
        SDAK_ResourceGlobalID = 52,
        SDAK_PublishID = 53,
        SDAK_PublisherID = 54,
        SDAK_PublishName = 55,
        SDAK_PublishTime = 56,
        SDAK_CommentID = 57,
        SDAK_CommentGlobalID = 58,
        SDAK_CommenterID = 59,
        SDAK_Comment = 60,
        SDAK_HistoryID = 61,
        SDAK_HistoryEvent = 62,
        SDAK_SpaceName = 63,
        SDAK_HistorySubject = 64,
        SDAK_HistoryDetails = 65,
        SDAK_IsSpaceCreator = 66,
        SDAK_IsSpaceOwner = 67,
        SDAK_ServerVersionCount = 68,
        SDAK_SpaceMetaData = 69,
        SDAK_AddedToSpaceTime = 70,
        SDAK_PublishExpiryTime = 71,
        SDAK_PublishFlags = 72,
        SDAK_UserPublicSecret = 73,
        SDAK_LogDetailID = 74,
        SDAK_LogDetailHash = 75,
        SDAK_LogDetail = 76,
        SDAK_LogMetaID = 77,
        SDAK_LogMetaType = 78,
        SDAK_LogMetaValue = 79,
        SDAK_LogID = 80,
        SDAK_LogType = 81,
        SDAK_LogDate = 82,
        SDAK_LogTime = 83,
        SDAK_LogDetailID1 = 84,
        SDAK_LogDetailID2 = 85,
        SDAK_LogDetailID3 = 86,
        SDAK_LogDetailID4 = 87,
        SDAK_RequiredFeatureID = 88,
        SDAK_InboxID = 89,
        SDAK_InboxGlobalID = 90,
        SDAK_InboxPath = 91,
        SDAK_InboxExpiryTime = 92,
        SDAK_InboxPasswordHash = 93,
        SDAK_InboxMaxFileSize = 94,
        SDAK_InboxMaxSize = 95,
        SDAK_InboxMaxFileCount = 96,
        SDAK_InboxMaxFileCountInterval = 97,
        SDAK_InboxDescription = 98,
        SDAK_DocumentMonth = 99,
        SDAK_DocumentYear = 100,
        SDAK_DeleteBlocker = 101,
        SDAK_VersionPublishEncryptionKey = 102,
        SDAK_VersionPublishShortUrlPath = 103,
        SDAK_GlobalEnd = 104,

        SDAK_LocalBegin = 10000,
        SDAK_LocalEnd = 10001,

        SDAK_InternalBegin = 64535,
        SDAK_EndOfData = 64536,
        SDAK_InternalEnd = 64537
    };
    Q_ENUM(SnapshotDataAttributeKey)

    static bool isKnownKey(int key) { return key > SDAK_GlobalBegin && key < SDAK_GlobalEnd; }

    // The declared type of a key; for any other number the assertion "false"
    // and AT_Unknown.
    static AttributeType typeOfKey(SnapshotDataAttributeKey key);

    // AF_MayIgnore for the publish expiry time, the publish flags and the
    // public secret, which older readers skip.
    static AttributeFlag flagsOfKey(int key);
    // Keys whose values are secrets and never appear in the text form.
    static bool isSecretKey(int key);
};

class CSnapshotDataAttribute
    : public CStreamingAttribute<CSnapshotDataAttributeBase, CSnapshotDataAttributeBase::SnapshotDataAttributeKey>
{
};
