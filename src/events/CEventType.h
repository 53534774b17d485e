// The numbers of event types, flags and origins, and the predicates on them.
// Global types travel to the other members of a Space, local types stay on
// the device that made them, and internal types only result from reading a
// stream: they tell the reader's outcome.
#pragma once

#include <QObject>
#include <QString>

class CEventType
{
    Q_GADGET

public:
    // Stored as a 32-bit word; the fixed underlying type keeps any number a
    // stream may hold a valid value of the enumeration.
    enum EventType : int {
        ET_GlobalBegin = 0,
        ET_JoinSpace = 1,
        ET_LeaveSpace = 2,
        ET_KickUser = 3,
        ET_InviteUser = 4,
        ET_SetUserData = 5,
        ET_NewFileVersion = 6,
        ET_CreateFileVersion = 7,
        ET_MoveFile = 8,
        ET_DeleteFileVersion = 9,
        ET_SetCurrentFileVersion = 10,
        ET_SetFileData = 11,
        ET_SetVersionData = 12,
        ET_CreateDirectory = 13,
        ET_MoveDirectory = 14,
        ET_DeleteDirectory = 15,
        ET_SetPublishData = 16,
        ET_SetCommentData = 17,
        ET_SetServerVersionCount = 18,
        ET_CreateSnapshot = 19,
        ET_DeleteSnapshot = 20,
        ET_SetSpaceMetaData = 21,
        ET_SetInboxData = 22,
        ET_SetWebAccess = 23,  // written with EF_MayIgnore
        ET_SetReadConfirmation = 24,
        ET_SetDataRetention = 25,
        ET_SetAutomaticTrashCleanup = 26,
        ET_SetFileLifeCycleData = 27,
        ET_SetDefaultJoinMode = 28,
        ET_GlobalEnd = 29,

        ET_LocalBegin = 10000,
        ET_ImportFileVersion = 10001,
        ET_ExportFileVersion = 10002,
        ET_FS_FileCreated = 10003,
        ET_FS_FileModified = 10004,
        ET_FS_FileMoved = 10005,
        ET_FS_FileDeleted = 10006,
        ET_TaskSynchronization = 10007,
        ET_LocalEnd = 10008,

        ET_InternalBegin = 64535,
        ET_EndOfStream = 64536,  // no further event in the stream
        ET_Ignore = 64537,       // an unknown type its writer marked ignorable was skipped
        ET_Upgrade = 64538,      // the event needs a newer program
        ET_Corrupted = 64539,    // the data is damaged
        ET_InternalEnd = 64540
    };
    Q_ENUM(EventType)

    enum EventFlag : int {
        EF_None = 0,
        EF_MayIgnore = 1  // a reader that does not know the type may skip the event
    };
    Q_ENUM(EventFlag)

    // Kept in the attribute AK_EventOrigin; an event without it has origin 0.
    enum EventOrigin : int {
        EO_Log = 1,       // read from the Space log
        EO_Api = 2,       // made by the local JSON API
        EO_Gui = 3,       // made by the user interface
        EO_Internal = 4   // made by the program itself
    };
    Q_ENUM(EventOrigin)

    static bool isGlobalEventType(int type) { return type > ET_GlobalBegin && type < ET_GlobalEnd; }
    static bool isLocalEventType(int type) { return type > ET_LocalBegin && type < ET_LocalEnd; }
    static bool isKnownEventType(int type) { return isGlobalEventType(type) || isLocalEventType(type); }
    static bool isInternalEventType(int type) { return type >= ET_InternalBegin && type < ET_InternalEnd; }

    // The key name of a known or internal type, else
    // "Unknown Type - (CEventType::EventType) <number>".
    static QString eventTypeToString(int type);
    // The key name, or the decimal number when the value has none.
    static QString eventFlagToString(int flag);
    static QString eventOriginToString(int origin);
};
