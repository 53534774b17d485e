#include "snapshots/CSnapshotDataAttributes.h"

#include "kernel/CGlobal.h"

CStreamingAttributeBase::AttributeType CSnapshotDataAttributeBase::typeOfKey(SnapshotDataAttributeKey key)
{
    switch (key) {
    case SDAK_Directory:
    case SDAK_Trashed:
    case SDAK_Visible:
    case SDAK_VersionConflict:
    case SDAK_NameConflict:
    case SDAK_Virtual:
    case SDAK_Deleted:
    case SDAK_Compressed:
    case SDAK_IsSpaceCreator:
    case SDAK_IsSpaceOwner:
    case SDAK_DeleteBlocker:
        return AT_Bool_False;

    case SDAK_AddressFlags:
    case SDAK_UserStatus:
    case SDAK_DeviceStatus:
    case SDAK_DeviceCategory:
    case SDAK_PublishFlags:
    case SDAK_DocumentMonth:
        return AT_UInt_1;

    case SDAK_HistoryEvent:
    case SDAK_LogMetaType:
    case SDAK_LogType:
        return AT_UInt_2;

    case SDAK_AddressID:
    case SDAK_UserID:
    case SDAK_UserRights:
    case SDAK_DeviceID:
    case SDAK_RegServerDeviceID:
    case SDAK_UserMetaID:
    case SDAK_FileID:
    case SDAK_CurrentVersionID:
    case SDAK_CreatorID:
    case SDAK_TrasherID:
    case SDAK_VersionNo:
    case SDAK_FileAttributes:
    case SDAK_FilePermissions:
    case SDAK_VersionID:
    case SDAK_ParentVersionID:
    case SDAK_ResolvingVersionID:
    case SDAK_DeleterID:
    case SDAK_PublishID:
    case SDAK_PublisherID:
    case SDAK_CommentID:
    case SDAK_CommenterID:
    case SDAK_HistoryID:
    case SDAK_ServerVersionCount:
    case SDAK_LogDetailID:
    case SDAK_LogDetailHash:
    case SDAK_LogMetaID:
    case SDAK_LogID:
    case SDAK_LogTime:
    case SDAK_LogDetailID1:
    case SDAK_LogDetailID2:
    case SDAK_LogDetailID3:
    case SDAK_LogDetailID4:
    case SDAK_RequiredFeatureID:
    case SDAK_InboxID:
    case SDAK_InboxMaxFileCount:
    case SDAK_InboxMaxFileCountInterval:
    case SDAK_DocumentYear:
        return AT_UInt_4;

    case SDAK_FileSize:
    case SDAK_LogMetaValue:
    case SDAK_LogDate:
    case SDAK_InboxMaxFileSize:
    case SDAK_InboxMaxSize:
        return AT_UInt_8;

    case SDAK_JoinSpaceTime:
    case SDAK_LeaveSpaceTime:
    case SDAK_InviteUserTime:
    case SDAK_KickUserTime:
    case SDAK_LastActiveTime:
    case SDAK_CreateTime:
    case SDAK_TrashTime:
    case SDAK_DeleteTime:
    case SDAK_PublishTime:
    case SDAK_AddedToSpaceTime:
    case SDAK_PublishExpiryTime:
    case SDAK_InboxExpiryTime:
        return AT_DateTime;

    case SDAK_DeviceGlobalID:
    case SDAK_FileGlobalID:
    case SDAK_FileFingerPrint:
    case SDAK_VersionGlobalID:
    case SDAK_ResourceGlobalID:
    case SDAK_CommentGlobalID:
    case SDAK_InboxGlobalID:
    case SDAK_InboxPasswordHash:
    case SDAK_VersionPublishEncryptionKey:
        return AT_ByteArray_1;

    case SDAK_UserRegName:
    case SDAK_RegServerName:
    case SDAK_UserRegEmail:
    case SDAK_UserName:
    case SDAK_DeviceName:
    case SDAK_DeviceType:
    case SDAK_SpaceName:
    case SDAK_UserPublicSecret:
        return AT_Utf8_1;

    case SDAK_FilePath:
    case SDAK_FileName:
    case SDAK_PublishName:
    case SDAK_HistorySubject:
    case SDAK_HistoryDetails:
    case SDAK_InboxPath:
    case SDAK_VersionPublishShortUrlPath:
        return AT_Utf8_2;

    case SDAK_Comment:
    case SDAK_LogDetail:
    case SDAK_InboxDescription:
        return AT_Utf8_4;

    case SDAK_UserMetaData:
    case SDAK_SpaceMetaData:
        return AT_MetaData;

    default:
        break;
    }
    klPrintAssert("false", __FILE__, __LINE__);
    return AT_Unknown;
}

CStreamingAttributeBase::AttributeFlag CSnapshotDataAttributeBase::flagsOfKey(int key)
{
    switch (key) {
    case SDAK_PublishExpiryTime:
    case SDAK_PublishFlags:
    case SDAK_UserPublicSecret:
        return AF_MayIgnore;
    default:
        return AF_None;
    }
}

bool CSnapshotDataAttributeBase::isSecretKey(int key)
{
    switch (key) {
    case SDAK_UserPublicSecret:
    case SDAK_InboxPasswordHash:
    case SDAK_VersionPublishEncryptionKey:
    case SDAK_VersionPublishShortUrlPath:
        return true;
    default:
        return false;
    }
}
