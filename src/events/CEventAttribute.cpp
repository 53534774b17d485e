#include "events/CEventAttribute.h"

#include "kernel/CGlobal.h"

CStreamingAttributeBase::AttributeType CEventAttributeBase::typeOfKey(EventAttributeKey key)
{
    switch (key) {
    case AK_HasUserRights:
    case AK_FileCompressed:
    case AK_SourceTrashed:
    case AK_TargetTrashed:
    case AK_VersionPublished:
    case AK_VersionUnPublished:
    case AK_Commented:
    case AK_UnCommented:
    case AK_MetaCreated:
    case AK_MetaDeleted:
    case AK_HasVersionPublishExpiryTime:
    case AK_HasVersionPublishFlags:
    case AK_InboxDeleted:
    case AK_InboxHasFlags:
    case AK_InboxHasPassword:
    case AK_InboxHasExpiryTime:
    case AK_InboxHasMaxFileSize:
    case AK_InboxHasMaxSize:
    case AK_InboxHasMaxFileCount:
    case AK_InboxHasMaxFileCountInterval:
    case AK_InboxHasDescription:
    case AK_ReadConfirmationDisabled:
    case AK_ReadConfirmationHasMaxAge:
    case AK_ReadConfirmationHasStartTime:
    case AK_ReadConfirmationHasMode:
    case AK_DataRetentionAutoTrash:
    case AK_HasDeleteBlocker:
    case AK_HasDocumentMonth:
    case AK_HasDocumentYear:
    case AK_DeleteBlocker:
    case AK_HasVersionPublishEncryptionKey:
    case AK_HasVersionPublishShortUrlPath:
    case AK_DataRetentionDeleteGuard:
    case AK_FS_IsDirectory:
    case AK_FS_Force:
    case AK_IsRecursive:
    case AK_ImportFileDeleteSource:
    case AK_HasVersionPublishPassword:
        return AT_Bool_False;

    case AK_VersionPublishFlags:
    case AK_InboxMaxFileCountInterval:
    case AK_WebAccess:
    case AK_ReadConfirmationMode:
    case AK_DataRetentionType:
    case AK_DocumentMonth:
        return AT_UInt_1;

    case AK_RegDeviceID:
    case AK_UserRights:
    case AK_FileAttributes:
    case AK_FilePermissions:
    case AK_FileDeletePathCount:
    case AK_LogID:
    case AK_DeviceCatagory:
    case AK_RequiredFeatureID:
    case AK_ServerVersionCount:
    case AK_DatabaseVersion:
    case AK_InboxMaxFileCount:
    case AK_DataRetentionPeriod:
    case AK_TrashExpiry:
    case AK_DocumentYear:
    case AK_DefaultJoinMode:
    case AK_EventOrigin:
    case AK_UserID:
    case AK_FileID:
    case AK_EventID:
    case AK_VersionID:
    case AK_ParentVersionID:
    case AK_VersionNo:
        return AT_UInt_4;

    case AK_FileSize:
    case AK_InboxMaxFileSize:
    case AK_InboxMaxSize:
    case AK_ReadConfirmationMaxAge:
    case AK_FS_FSID:
    case AK_FS_NewFSID:
    case AK_FS_FileSize:
    case AK_TaskLockRemoteID:
        return AT_UInt_8;

    case AK_EventTime:
    case AK_FileCreateTime:
    case AK_FileTrashTime:
    case AK_VersionCreateTime:
    case AK_VersionDeleteTime:
    case AK_VersionPublishTime:
    case AK_CommentTime:
    case AK_VersionPublishExpiryTime:
    case AK_InboxExpiryTime:
    case AK_ReadConfirmationStartTime:
    case AK_FS_FileCreateTime:
    case AK_FS_FileModifyTime:
    case AK_TakenInTime:
        return AT_DateTime;

    case AK_EventGroupGlobalID:
    case AK_UserGlobalID:
    case AK_FileGlobalID:
    case AK_VersionGlobalID:
    case AK_ParentVersionGlobalID:
    case AK_FileFingerPrint:
    case AK_FileCreatorID:
    case AK_FileTrasherID:
    case AK_VersionCreatorID:
    case AK_VersionDeleterID:
    case AK_VersionPublisherID:
    case AK_ResourceGlobalID:
    case AK_CommentGlobalID:
    case AK_CommenterID:
    case AK_SnapshotGlobalID:
    case AK_SnapshotCreatorID:
    case AK_SnapshotDeleterID:
    case AK_SpaceLogPosition:
    case AK_InboxGlobalID:
    case AK_InboxPasswordHash:
    case AK_VersionPublishEncryptionKey:
    case AK_VersionPublishShortUrlPath:
    case AK_LogPosition:
    case AK_VersionPublishPassword:
        return AT_ByteArray_1;

    case AK_UserName:
    case AK_RegistrationEmail:
    case AK_RegServerName:
    case AK_DeviceName:
    case AK_DeviceType:
    case AK_KernelVersion:
    case AK_UserPublicSecret:
        return AT_Utf8_1;

    case AK_FilePath:
    case AK_FileNewPath:
    case AK_FileName:
    case AK_FileNewName:
    case AK_VersionPublishName:
    case AK_FileDeletePath:
    case AK_InboxPath:
    case AK_ImportPathAndName:
    case AK_ExportPathAndName:
    case AK_FS_FilePath:
    case AK_FS_FileNewPath:
    case AK_FS_FileName:
    case AK_FS_FileNewName:
    case AK_LocalPath:
    case AK_LocalName:
    case AK_TaskLockID:
        return AT_Utf8_2;

    case AK_Comment:
    case AK_InboxDescription:
        return AT_Utf8_4;

    case AK_VersionIDs:
    case AK_ConflictedVersionIDs:
    case AK_ConflictedVersionNos:
        return AT_UInt4_List;

    case AK_EmailUsers:
        return AT_Utf8_List;

    case AK_VersionGlobalIDs:
    case AK_ConflictedVersionGlobalIDs:
        return AT_ByteArray_List;

    case AK_UserMetaData:
    case AK_VersionMetaData:
    case AK_FileMetaData:
    case AK_SpaceMetaData:
        return AT_MetaData;

    default:
        break;
    }
    KL_WARNING << "unknown AK" << static_cast<int>(key);
    return AT_Unknown;
}

CStreamingAttributeBase::AttributeFlag CEventAttributeBase::flagsOfKey(int key)
{
    const bool mayIgnore = (key >= AK_UserPublicSecret && key <= AK_VersionPublishFlags) ||
                           (key >= AK_WebAccess && key <= AK_ReadConfirmationHasMode);
    return mayIgnore ? AF_MayIgnore : AF_None;
}

bool CEventAttributeBase::isLeftOutOfHash(int key)
{
    switch (key) {
    case AK_EventGroupGlobalID:
    case AK_EventTime:
    case AK_LogID:
    case AK_EventOrigin:
    case AK_EventID:
    case AK_FS_FSID:
    case AK_FS_NewFSID:
    case AK_FS_FileSize:
    case AK_FS_FileCreateTime:
    case AK_FS_FileModifyTime:
    case AK_FS_Force:
    case AK_TakenInTime:
        return true;
    default:
        return false;
    }
}

bool CEventAttributeBase::isSecretKey(int key)
{
    switch (key) {
    case AK_UserPublicSecret:
    case AK_InboxPasswordHash:
    case AK_VersionPublishEncryptionKey:
    case AK_VersionPublishShortUrlPath:
    case AK_VersionPublishPassword:
        return true;
    default:
        return false;
    }
}
