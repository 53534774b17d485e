// How one operation against a storage server ended: the job, the HTTP
// request's status, what the client found wrong with the exchange, the host
// server's error code, status flags and message, and for a Space the server
// rolled back, where to restart. Callers never look at HTTP codes but ask
// the predicates, whose rules differ by job and by protocol.
//
// The host server's XML and JSON replies and the records ZODa3 payloads
// carry (Space meta data, point-in-time snapshots, server-side changes) are
// read here too.
#pragma once

#include "kernel/CPhrase.h"
#include "misc/cont/COptional.h"
#include "transfer/CHTTPImpl.h"

#include <QByteArray>
#include <QDateTime>
#include <QFlags>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class CKeyAES;

class ATransfer
{
    Q_GADGET

public:
    enum Job {
        eNoJob = 0,
        eStatistic = 1,
        eGetLog = 2,
        ePutLog = 3,
        eGetBlob = 4,
        ePutBlob = 5,
        eCreateSpace = 6,
        eDeleteSpace = 7,
        eDeleteBlob = 8,
        ePutPublic = 9,
        eSetPublicMeta = 10,
        eDeletePublic = 11,
        ePubUrl = 12,
        eAddMeta = 13,
        ePutMeta = 14,
        eNewMeta = 15,
        eDelMeta = 16,
        eGetMeta = 17,
        eOptMeta = 18,
        eListSnap = 19,
        eRestSnap = 20,
        eModiSnap = 21,
        eNewSnap = 22,
        eDelSnap = 23,
        eInitClup = 24,
        eCompClup = 25,
        eListChng = 26
    };
    Q_ENUM(Job)

    enum ProtocolError {
        eProtocolNoError = 0,
        eProtocolJunkAtEndOfLog = 1,
        eProtocolWritingDestination = 2,
        eProtocolReadingSource = 3,
        eProtocolUnexpectedHTMLPage = 4,
        eProtocolNoData = 5,
        eProtocolRedirected = 6,
        eProtocolAuthenticationError = 7,
        // A WebDAV server's listing names a log file without its size, and
        // the file answers with more than a message can hold.
        eProtocolListingWithoutSizes = 8,
        // A WebDAV log slot holds the reader: missing while later slots are
        // there, not yet old enough to be passed. The status's error string
        // says so in words, and the Space shows them.
        eProtocolLogSlotHeld = 9
    };
    Q_ENUM(ProtocolError)

    enum HostServerErrorCode : qint32 {
        eHostServerErrorNoError = 0,
        eHostServerErrorFileOrDirNotFound = 2,
        eHostServerErrorUnknownError = -1,
        eHostServerErrorChecksumFailedOnMD5 = -2,
        eHostServerErrorChecksumFailedOnPost = -3,
        eHostServerErrorS3AccessFailed = -4,
        eHostServerErrorServerPanic = -5,
        eHostServerErrorPutVerifyTimeout = -6,
        eHostServerErrorNetworkError = -2000,
        eHostServerErrorUnknownHTTPMethod = -14006,
        eHostServerErrorBadHTTPHeader = -14014,
        eHostServerErrorBadHTTPHeader2 = -24814,
        eHostServerErrorReceiveTimeout = -14020,
        eHostServerErrorCommServiceNotAvailable = -22000,
        eHostServerErrorRepositoryNotFound = -24950,
        eHostServerErrorPasswordIncorrect = -24952,
        eHostServerErrorNoHostAvailable = -24953,
        eHostServerErrorDeviceNotFound = -24954,
        eHostServerErrorClientUpgradeRequired = -24955,
        eHostServerErrorUnknownUser = -24956,
        eHostServerErrorInsifficientPrivileges = -24957,
        eHostServerErrorRepositoryDisabled = -24958,
        eHostServerErrorSpaceDoesNotExist = -25010,
        eHostServerErrorNoSpaceSpecified = -25011,
        eHostServerErrorAccessDenied = -25012,
        eHostServerErrorSpaceDisabled = -25013,
        eHostServerErrorRequestURLIncorrect = -25014,
        eHostServerErrorFileNotFound = -25015,
        eHostServerErrorSizeLimitExceeeded = -25016,
        eHostServerErrorClientRecoveryRequired = -25018,
        eHostServerErrorTimeLapse = -25019,
        eHostServerErrorRedirectedToS3 = -25020,
        eHostServerErrorFeatureDisabled = -25025,
        eHostServerErrorDecFailedDueToUnknownVer = -25101,
        eHostServerErrorEncryptedMessageTooShort = -25102,
        eHostServerErrorTooFewBytesWritten = -25103,
        eHostServerErrorAESDecryptionFailed = -25104,
        eHostServerErrorAESKeyLengthIncorrect = -25105,
        eHostServerErrorOutOfMemoryDuringCryption = -25106,
        eHostServerErrorOutOfMemoryWhileParsingXML = -25201,
        eHostServerErrorInvalidUtf8 = -25202
    };
    Q_ENUM(HostServerErrorCode)

    enum HostServerStatusFlag : quint32 {
        eHostServerStatusDisabledForMaintenance = 0x0001,
        eHostServerStatusDisabledByOwner = 0x0002,
        eHostServerStatusSpaceDeleted = 0x0004,
        eHostServerStatusOutOfPhysicalDiskSpace = 0x0008,
        eHostServerStatusDepotLimitExceeded = 0x0010,
        eHostServerStatusTrafficLimitReached = 0x0020,
        eHostServerStatusDisabled = 0x0040,
        eHostServerStatusDisabledByProvider = 0x0100,
        eHostServerStatusRestoreRequired = 0x0200,
        eHostServerStatusHostMissing = 0x0400,
        eHostServerStatusRestoreInProgress = 0x1000
    };
    Q_DECLARE_FLAGS(HostServerStatus, HostServerStatusFlag)

    // One point-in-time snapshot of a Space as the server lists it.
    class CSpacePITSnapshotData
    {
    public:
        quint64 mSnapshotId = 0;
        QDateTime mCreateTime;
        QDateTime mModifyTime;
        QString mLogPosition;
        QString mSnapshotLogPosition;
        quint32 mFlags = 0; // bit 0: made by a user
        qint64 mSize = -1;

        CSpacePITSnapshotData& fromVariantMap(const QVariantMap& map);
    };

    // One Space meta entry; its data is encrypted with the Space key.
    class CSpaceMetaData
    {
    public:
        qint64 mId = 0;
        QString mGlobalId;
        QDateTime mCreateTime;
        QDateTime mModifyTime;
        QByteArray mData;
        qint64 mType = 0;

        CSpaceMetaData& fromVariantMap(const QVariantMap& map);
        QByteArray decryptedData(std::function<bool()> mayGoOn, const CKeyAES& key) const;
    };

    // One server-side change of a Space.
    class CSpaceChangesData
    {
    public:
        quint64 mChangeId = 0;
        QString mWhat;
        QDateTime mWhen;
        QString mDist;
        QString mUser;
        QString mEmail;
        QString mAdmin;
        QVariantMap mChange;

        CSpaceChangesData& fromVariantMap(const QVariantMap& map);
    };

    // Where a Space the server rolled back restarts.
    class CRestoreStatus
    {
    public:
        CRestoreStatus() = default;
        CRestoreStatus(quint64 restoreID, const QString& logPosition,
                       const COptional<CSpacePITSnapshotData>& snapshot = COptional<CSpacePITSnapshotData>())
            : m_RestoreID(restoreID)
            , m_LogPosition(logPosition)
            , m_Snapshot(snapshot)
        {
        }
        quint64 m_RestoreID = 0;
        QString m_LogPosition;
        COptional<CSpacePITSnapshotData> m_Snapshot;
    };

    // The state a verify time-out reports; -1 for not set.
    class CVerifyStatus
    {
    public:
        qint64 m_Md5Offset = -1;
        qint64 m_FileLength = -1;
    };

    ATransfer() = default;
    ATransfer(bool isZODa3, Job job, const COptional<HostServerStatus>& status, HostServerErrorCode code,
              const QString& message, ProtocolError error, const CHTTPImpl::CStatus& httpStatus,
              const CRestoreStatus& restore);

    static ATransfer makeProtocolError(bool isZODa3, Job job, ProtocolError error, const CHTTPImpl::CStatus& status);
    static ATransfer makeNetworkError(bool isZODa3, Job job, const CHTTPImpl::CStatus& status);
    static ATransfer makeNoError(bool isZODa3, Job job, int httpStatusCode);
    static ATransfer makeHostServerError(bool isZODa3, Job job, HostServerErrorCode code, const QString& message,
                                         const CHTTPImpl::CStatus& status);

    // The host server's XML reply; tolerateHtml decides whether an HTML page
    // (a proxy's, say) is a protocol error or left to the HTTP status.
    static ATransfer parseHostServerReply(const QByteArray& body, const CHTTPImpl::CStatus& status,
                                          const QString& contentType, bool tolerateHtml);
    static ATransfer parseJsonReply(const QVariantMap& object, const CHTTPImpl::CStatus& status);

    bool hasError() const;
    bool isNetworkError() const;
    bool isResourceNotFound() const;
    bool isWrongMd5() const;
    bool isDepotLimitExceeded() const;

    bool isZODa3() const { return m_IsZODa3; }
    const COptional<HostServerStatus>& getHostServerStatus() const { return m_HostServerStatus; }
    HostServerErrorCode getHostServerErrorCode() const { return m_HostServerErrorCode; }
    const QString& getMessage() const { return m_Message; }
    ProtocolError getProtocolError() const { return m_ProtocolError; }
    const CHTTPImpl::CStatus& getStatus() const { return m_Status; }
    Job getJob() const { return m_Job; }
    void setJob(Job job) { m_Job = job; }
    // The statistics poller records a host's reply on each Space with the
    // Space's own protocol and status flags.
    void setZODa3(bool isZODa3) { m_IsZODa3 = isZODa3; }
    void setHostServerStatus(const COptional<HostServerStatus>& status) { m_HostServerStatus = status; }
    const CRestoreStatus& getRestoreStatus() const { return m_RestoreStatus; }
    void setVerifyStatus(const CVerifyStatus& status) { m_VerifyStatus = status; }
    CVerifyStatus getVerifyStatus() const { return m_VerifyStatus; }

    static CPhrase hostServerErrorCodeToPhraseID(HostServerErrorCode code);
    static CPhrase hostServerStatusToPhraseID(HostServerStatus status, bool* spaceDisabled = nullptr);
    static QString hostServerErrorCodeToString(HostServerErrorCode code);
    static QString hostServerStatusToString(HostServerStatus status, bool* spaceDisabled = nullptr);
    // The phrase of the whole result: flags, then code; else empty (a result
    // whose only news is the request's error text has no phrase of its own:
    // toString gives that text).
    CPhrase toPhraseID() const;
    QString toString() const;

    bool operator==(const ATransfer& other) const;
    bool operator!=(const ATransfer& other) const { return !(*this == other); }

private:
    bool hasStatusFlags() const;

    bool m_IsZODa3 = false;
    COptional<HostServerStatus> m_HostServerStatus;
    HostServerErrorCode m_HostServerErrorCode = eHostServerErrorNoError;
    QString m_Message;
    ProtocolError m_ProtocolError = eProtocolNoError;
    CHTTPImpl::CStatus m_Status;
    Job m_Job = eNoJob;
    CRestoreStatus m_RestoreStatus;
    CVerifyStatus m_VerifyStatus;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ATransfer::HostServerStatus)
Q_DECLARE_METATYPE(ATransfer)
Q_DECLARE_METATYPE(ATransfer::HostServerStatus)

QDebug operator<<(QDebug debug, const ATransfer& transfer);
