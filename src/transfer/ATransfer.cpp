#include "transfer/ATransfer.h"

#include "IniFile/CXMLReader.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSAESWrapper.h"
#include "kernel/CGlobal.h"
#include "kernel/CUtil.h"
#include "misc/CStringHelper.h"
#include "misc/CVariantHelper.h"

#include <QMetaEnum>

#include <limits>

namespace {

// "Class::Enumeration (name)", the number standing in for a missing name.
template <typename Enum>
QString enumText(const char* enumeration, int value)
{
    const QMetaObject& meta = ATransfer::staticMetaObject;
    QString name = QString::number(value);
    const int index = meta.indexOfEnumerator(enumeration);
    if (index >= 0) {
        const char* key = meta.enumerator(index).valueToKey(value);
        if (key)
            name = QString::fromLatin1(key);
    }
    return QStringLiteral("%1::%2 (%3)").arg(QLatin1String(meta.className()), QLatin1String(enumeration), name);
}

// A phrase as a result names it: the catalogue's text without a full stop.
CPhrase phrase(int id)
{
    return CPhrase(id, QString(), 0, true);
}

QString networkErrorText(int error)
{
    const QMetaEnum meta = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    const char* key = meta.valueToKey(error);
    return QStringLiteral("QNetworkReply::NetworkError (%1)")
        .arg(key ? QString::fromLatin1(key) : QString::number(error));
}

} // namespace

ATransfer::ATransfer(bool isZODa3, Job job, const COptional<HostServerStatus>& status, HostServerErrorCode code,
                     const QString& message, ProtocolError error, const CHTTPImpl::CStatus& httpStatus,
                     const CRestoreStatus& restore)
    : m_IsZODa3(isZODa3)
    , m_HostServerStatus(status)
    , m_HostServerErrorCode(code)
    , m_Message(message)
    , m_ProtocolError(error)
    , m_Status(httpStatus)
    , m_Job(job)
    , m_RestoreStatus(restore)
{
    if (m_Status.m_StatusCode >= 300 && m_Status.m_StatusCode <= 399)
        m_ProtocolError = eProtocolRedirected;
}

ATransfer ATransfer::makeProtocolError(bool isZODa3, Job job, ProtocolError error, const CHTTPImpl::CStatus& status)
{
    return ATransfer(isZODa3, job, COptional<HostServerStatus>(), eHostServerErrorNoError, QString(), error, status,
                     CRestoreStatus());
}

ATransfer ATransfer::makeNetworkError(bool isZODa3, Job job, const CHTTPImpl::CStatus& status)
{
    return makeProtocolError(isZODa3, job, eProtocolNoError, status);
}

ATransfer ATransfer::makeNoError(bool isZODa3, Job job, int httpStatusCode)
{
    return makeNetworkError(isZODa3, job,
                            CHTTPImpl::CStatus(QNetworkReply::NoError, httpStatusCode, QString(), {}, QString()));
}

ATransfer ATransfer::makeHostServerError(bool isZODa3, Job job, HostServerErrorCode code, const QString& message,
                                         const CHTTPImpl::CStatus& status)
{
    return ATransfer(isZODa3, job, COptional<HostServerStatus>(), code, message, eProtocolNoError, status,
                     CRestoreStatus());
}

bool ATransfer::hasStatusFlags() const
{
    return m_HostServerStatus && m_HostServerStatus.value() != HostServerStatus();
}

bool ATransfer::hasError() const
{
    const QNetworkReply::NetworkError network = m_Status.error();
    const bool flagsSet = hasStatusFlags();
    const bool noProtocolError = m_ProtocolError == eProtocolNoError;
    const bool noDataOrNone = noProtocolError || m_ProtocolError == eProtocolNoData;
    if (m_IsZODa3)
        return m_HostServerErrorCode != 0 || !noProtocolError || network != QNetworkReply::NoError;

    switch (m_Job) {
    case eDeleteSpace:
        if ((m_HostServerStatus && (m_HostServerStatus.value() & (eHostServerStatusSpaceDeleted |
                                                                  eHostServerStatusHostMissing))) ||
            m_HostServerErrorCode == eHostServerErrorSpaceDoesNotExist)
            return false;
        if (m_HostServerErrorCode != 0 || !noProtocolError)
            return true;
        return network != QNetworkReply::NoError && network != QNetworkReply::ContentNotFoundError &&
               network != QNetworkReply::UnknownContentError && network != QNetworkReply::ProtocolUnknownError;
    case eGetLog:
        if (m_HostServerErrorCode != 0 || flagsSet)
            return true;
        if (m_Status.m_Method == QLatin1String("GET")) {
            if (!noDataOrNone)
                return true;
            return network != QNetworkReply::NoError && network != QNetworkReply::ContentNotFoundError;
        }
        break;
    case eDeleteBlob:
    case eDeletePublic:
        if (flagsSet || !noProtocolError)
            return true;
        // A refusal on a 200 (access denied, say) leaves the blob on the
        // server: only the codes that say it is gone count as deleted.
        if (network == QNetworkReply::NoError || network == QNetworkReply::ContentNotFoundError) {
            return !(m_HostServerErrorCode == eHostServerErrorNoError ||
                     m_HostServerErrorCode == eHostServerErrorFileOrDirNotFound ||
                     m_HostServerErrorCode == eHostServerErrorS3AccessFailed ||
                     m_HostServerErrorCode == eHostServerErrorFileNotFound);
        }
        return m_HostServerErrorCode != eHostServerErrorS3AccessFailed;
    default:
        break;
    }
    if (m_HostServerErrorCode != 0 || flagsSet || !noDataOrNone)
        return true;
    return network != QNetworkReply::NoError;
}

bool ATransfer::isNetworkError() const
{
    if (!hasError())
        return false;
    if (m_Status.m_StatusCode == 0 && m_Status.error() != QNetworkReply::NoError)
        return true;
    return m_ProtocolError == eProtocolUnexpectedHTMLPage || m_ProtocolError == eProtocolRedirected;
}

bool ATransfer::isResourceNotFound() const
{
    return m_Status.error() == QNetworkReply::ContentNotFoundError ||
           m_HostServerErrorCode == eHostServerErrorFileNotFound ||
           m_HostServerErrorCode == eHostServerErrorS3AccessFailed;
}

bool ATransfer::isWrongMd5() const
{
    return m_HostServerErrorCode == eHostServerErrorChecksumFailedOnMD5 ||
           m_HostServerErrorCode == eHostServerErrorChecksumFailedOnPost;
}

bool ATransfer::isDepotLimitExceeded() const
{
    const bool applies = m_IsZODa3 || (m_Job == ePutBlob && m_HostServerErrorCode == eHostServerErrorNoError &&
                                       m_ProtocolError == eProtocolNoError);
    return applies && m_HostServerStatus && m_HostServerStatus.value().testFlag(eHostServerStatusDepotLimitExceeded);
}

CPhrase ATransfer::hostServerErrorCodeToPhraseID(HostServerErrorCode code)
{
    switch (code) {
    case eHostServerErrorNoError:
    case eHostServerErrorPutVerifyTimeout:
    case eHostServerErrorRedirectedToS3:
        return CPhrase();
    case eHostServerErrorFileOrDirNotFound: return phrase(171);
    case eHostServerErrorUnknownError: return phrase(191);
    case eHostServerErrorChecksumFailedOnMD5: return phrase(161);
    case eHostServerErrorChecksumFailedOnPost: return phrase(162);
    case eHostServerErrorS3AccessFailed: return phrase(184);
    case eHostServerErrorServerPanic: return phrase(186);
    case eHostServerErrorNetworkError: return phrase(175);
    case eHostServerErrorUnknownHTTPMethod: return phrase(192);
    case eHostServerErrorBadHTTPHeader:
    case eHostServerErrorBadHTTPHeader2: return phrase(160);
    case eHostServerErrorReceiveTimeout: return phrase(181);
    case eHostServerErrorCommServiceNotAvailable: return phrase(165);
    case eHostServerErrorRepositoryNotFound: return phrase(182);
    case eHostServerErrorPasswordIncorrect: return phrase(180);
    case eHostServerErrorNoHostAvailable: return phrase(176);
    case eHostServerErrorDeviceNotFound: return phrase(168);
    case eHostServerErrorClientUpgradeRequired: return phrase(164);
    case eHostServerErrorUnknownUser: return phrase(193);
    case eHostServerErrorInsifficientPrivileges: return phrase(172);
    case eHostServerErrorRepositoryDisabled: return phrase(173);
    case eHostServerErrorSpaceDoesNotExist: return phrase(189);
    case eHostServerErrorNoSpaceSpecified: return phrase(177);
    case eHostServerErrorAccessDenied: return phrase(159);
    case eHostServerErrorSpaceDisabled: return phrase(188);
    case eHostServerErrorRequestURLIncorrect: return phrase(183);
    case eHostServerErrorFileNotFound: return phrase(170);
    case eHostServerErrorSizeLimitExceeeded: return phrase(187);
    case eHostServerErrorClientRecoveryRequired: return phrase(163);
    case eHostServerErrorTimeLapse: return phrase(194);
    case eHostServerErrorFeatureDisabled: return phrase(195);
    case eHostServerErrorDecFailedDueToUnknownVer: return phrase(167);
    case eHostServerErrorEncryptedMessageTooShort: return phrase(169);
    case eHostServerErrorTooFewBytesWritten: return phrase(190);
    case eHostServerErrorAESDecryptionFailed: return phrase(157);
    case eHostServerErrorAESKeyLengthIncorrect: return phrase(158);
    case eHostServerErrorOutOfMemoryDuringCryption: return phrase(178);
    case eHostServerErrorOutOfMemoryWhileParsingXML: return phrase(179);
    case eHostServerErrorInvalidUtf8: return phrase(174);
    }
    return phrase(191);
}

CPhrase ATransfer::hostServerStatusToPhraseID(HostServerStatus status, bool* spaceDisabled)
{
    if (spaceDisabled)
        *spaceDisabled = false;
    struct Entry
    {
        HostServerStatusFlag flag;
        int phrase;
        bool disabled;
    };
    static const Entry order[] = {
        {eHostServerStatusSpaceDeleted, 206, false},
        {eHostServerStatusRestoreRequired, 205, false},
        {eHostServerStatusOutOfPhysicalDiskSpace, 201, false},
        {eHostServerStatusDepotLimitExceeded, 202, false},
        {eHostServerStatusTrafficLimitReached, 203, false},
        {eHostServerStatusHostMissing, 200, false},
        {eHostServerStatusRestoreInProgress, 204, false},
        {eHostServerStatusDisabledByOwner, 196, true},
        {eHostServerStatusDisabledByProvider, 197, true},
        {eHostServerStatusDisabledForMaintenance, 198, true},
        {eHostServerStatusDisabled, 199, true},
    };
    for (const Entry& entry : order) {
        if (status.testFlag(entry.flag)) {
            if (spaceDisabled)
                *spaceDisabled = entry.disabled;
            return phrase(entry.phrase);
        }
    }
    return phrase(191);
}

QString ATransfer::hostServerErrorCodeToString(HostServerErrorCode code)
{
    return hostServerErrorCodeToPhraseID(code).toString();
}

QString ATransfer::hostServerStatusToString(HostServerStatus status, bool* spaceDisabled)
{
    return hostServerStatusToPhraseID(status, spaceDisabled).toString();
}

CPhrase ATransfer::toPhraseID() const
{
    if (hasStatusFlags())
        return hostServerStatusToPhraseID(m_HostServerStatus.value());
    if (m_HostServerErrorCode != eHostServerErrorNoError)
        return hostServerErrorCodeToPhraseID(m_HostServerErrorCode);
    return CPhrase();
}

QString ATransfer::toString() const
{
    if (hasStatusFlags() || m_HostServerErrorCode != eHostServerErrorNoError)
        return toPhraseID().toString();
    return m_Status.m_ErrorString;
}

bool ATransfer::operator==(const ATransfer& other) const
{
    if (m_HostServerStatus.isPresent() != other.m_HostServerStatus.isPresent())
        return false;
    if (m_HostServerStatus && m_HostServerStatus.value() != other.m_HostServerStatus.value())
        return false;
    return m_HostServerErrorCode == other.m_HostServerErrorCode && m_Message == other.m_Message &&
           m_ProtocolError == other.m_ProtocolError && m_Status.m_Error == other.m_Status.m_Error &&
           m_Status.m_StatusCode == other.m_Status.m_StatusCode && m_Status.m_Method == other.m_Status.m_Method &&
           m_Job == other.m_Job;
}

QDebug operator<<(QDebug debug, const ATransfer& transfer)
{
    QDebugStateSaver saver(debug);
    const CHTTPImpl::CStatus& status = transfer.getStatus();
    QString text = QStringLiteral("(%1,%2").arg(status.m_Method).arg(status.m_StatusCode);
    if (status.error() != QNetworkReply::NoError && status.error() != QNetworkReply::ContentNotFoundError)
        text += QLatin1Char(',') + networkErrorText(status.m_Error);
    if (transfer.getHostServerStatus()) {
        const ATransfer::HostServerStatus flags = transfer.getHostServerStatus().value();
        if (flags.testFlag(ATransfer::eHostServerStatusRestoreRequired))
            text += QStringLiteral(",Restore:%1/%2")
                        .arg(transfer.getRestoreStatus().m_RestoreID)
                        .arg(transfer.getRestoreStatus().m_LogPosition);
        else if (flags != ATransfer::HostServerStatus())
            text += QLatin1Char(',') +
                    enumText<ATransfer::HostServerStatusFlag>("HostServerStatus", static_cast<int>(flags));
    }
    if (transfer.getHostServerErrorCode() != ATransfer::eHostServerErrorNoError)
        text += QLatin1Char(',') +
                enumText<ATransfer::HostServerErrorCode>("HostServerErrorCode", transfer.getHostServerErrorCode());
    if (transfer.getProtocolError() != ATransfer::eProtocolNoError)
        text += QLatin1Char(',') + enumText<ATransfer::ProtocolError>("ProtocolError", transfer.getProtocolError());
    if (transfer.getHostServerErrorCode() == ATransfer::eHostServerErrorPutVerifyTimeout)
        text += QStringLiteral(",CVerifyStatus(%1,%2)")
                    .arg(CStringHelper::bytesToTextRepresentation(transfer.getVerifyStatus().m_Md5Offset),
                         CStringHelper::bytesToTextRepresentation(transfer.getVerifyStatus().m_FileLength));
    text += QLatin1Char(')');
    debug.nospace().noquote() << text;
    return debug;
}

// ---- host-server replies ----

namespace {

bool htmlMarkerIn(const QByteArray& head)
{
    for (const char* marker : {"<html", "<HTML", "<body", "<BODY", "<!DOCTYPE"}) {
        if (head.contains(marker))
            return true;
    }
    return false;
}

} // namespace

ATransfer ATransfer::parseHostServerReply(const QByteArray& body, const CHTTPImpl::CStatus& status,
                                          const QString& contentType, bool tolerateHtml)
{
    const ATransfer networkResult = makeNetworkError(false, eNoJob, status);
    if (status.m_StatusCode >= 300 && status.m_StatusCode <= 399)
        return networkResult;
    if (contentType == QLatin1String("application/octet-stream") || body.contains('\0'))
        return networkResult;
    if (htmlMarkerIn(body.left(1024))) {
        if (tolerateHtml)
            return networkResult;
        KL_LOG << body;
        return makeProtocolError(false, eNoJob, eProtocolUnexpectedHTMLPage, status);
    }
    if (body.left(5).toLower() != "<?xml")
        return networkResult;

    QByteArray document = body;
    if (document.endsWith("<harbourstock>")) {
        const int at = document.indexOf("</errorcode><harbourstock>");
        if (at >= 0)
            document.replace(at, int(qstrlen("</errorcode><harbourstock>")), "</errorcode></harbourstock>");
    }
    CXMLReader reader;
    if (!reader.loadInXMLByByteArray(document)) {
        KL_CRITICAL << "unparsable XML";
        klPrintAssert("false", __FILE__, __LINE__);
        return networkResult;
    }
    const QString statusText = reader.getValueDefNull(QStringLiteral("status"));
    const QString codeText = reader.getValueDefNull(QStringLiteral("errorcode"));
    const QString message = reader.getValueDefNull(QStringLiteral("message"));

    COptional<HostServerStatus> flags;
    qint32 code = 0;
    if (statusText.isEmpty()) {
        if (codeText.isEmpty())
            return networkResult;
        code = codeText.toInt();
    } else if (!codeText.isEmpty()) {
        flags = HostServerStatus(statusText.toUInt());
        code = codeText.toInt();
    }

    CRestoreStatus restore;
    const QString restoreText = reader.getValueDefNull(QStringLiteral("restoreid"));
    const QString offsetText = reader.getValueDefNull(QStringLiteral("logoffset"));
    const QString pageText = reader.getValueDefNull(QStringLiteral("lastlog"));
    if (!restoreText.isEmpty() && !offsetText.isEmpty() && !pageText.isEmpty()) {
        const quint64 restoreID = restoreText.toULongLong();
        const quint64 page = pageText.toULongLong();
        const quint64 offset = offsetText.toULongLong();
        KL_LOG << "Restore required" << restoreID << page << "_" << offset;
        restore = CRestoreStatus(restoreID, QStringLiteral("%1_%2").arg(page).arg(offset));
    }

    ATransfer result(false, eNoJob, flags, HostServerErrorCode(code), message, eProtocolNoError, status, restore);
    if (code == eHostServerErrorPutVerifyTimeout) {
        CVerifyStatus verify;
        verify.m_FileLength = qint64(reader.getValueDefNull(QStringLiteral("filelength")).toULongLong());
        verify.m_Md5Offset = qint64(reader.getValueDefNull(QStringLiteral("md5offset")).toULongLong());
        result.setVerifyStatus(verify);
    }
    return result;
}

namespace {

QString variantText(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

// A number of a server reply in the range of the field: a value outside it
// (or no number) must not become undefined behaviour.
template <typename T>
T numberOf(const QVariant& value)
{
    const double number = value.toDouble();
    if (!(number >= double(std::numeric_limits<T>::min()) && number < double(std::numeric_limits<T>::max()) + 1.0))
        return T(0);
    return T(number);
}

} // namespace

ATransfer ATransfer::parseJsonReply(const QVariantMap& object, const CHTTPImpl::CStatus& status)
{
    if (status.m_StatusCode >= 300 && status.m_StatusCode <= 399)
        return makeNetworkError(true, eNoJob, status);
    COptional<HostServerStatus> flags;
    if (object.contains(QStringLiteral("stat")))
        flags = HostServerStatus(numberOf<qint32>(object.value(QStringLiteral("stat"))));
    const qint32 code = numberOf<qint32>(object.value(QStringLiteral("err")));
    const QString message = variantText(object.value(QStringLiteral("msg")));
    const quint64 restoreID = numberOf<quint64>(object.value(QStringLiteral("rid")));
    const QString position = variantText(object.value(QStringLiteral("rpos")));
    COptional<CSpacePITSnapshotData> snapshot;
    if (object.contains(QStringLiteral("rson"))) {
        CSpacePITSnapshotData data;
        data.fromVariantMap(object.value(QStringLiteral("rson")).toMap());
        snapshot = data;
    }
    return ATransfer(true, eNoJob, flags, HostServerErrorCode(code), message, eProtocolNoError, status,
                     CRestoreStatus(restoreID, position, snapshot));
}

namespace {

// A missing or null member reads as 0, like one that is no number.
qint64 int64Of(const QVariantMap& map, const char* key)
{
    bool ok = false;
    return CVariantHelper::mapValueAs<qint64>(map, QLatin1String(key), &ok, true, false);
}

quint64 uint64Of(const QVariantMap& map, const char* key)
{
    bool ok = false;
    return CVariantHelper::mapValueAs<quint64>(map, QLatin1String(key), &ok, true, false);
}

QString stringOf(const QVariantMap& map, const char* key)
{
    return variantText(map.value(QLatin1String(key)));
}

QDateTime secondsOf(const QVariantMap& map, const char* key)
{
    return QDateTime::fromMSecsSinceEpoch(int64Of(map, key) * 1000, Qt::UTC);
}

} // namespace

ATransfer::CSpaceMetaData& ATransfer::CSpaceMetaData::fromVariantMap(const QVariantMap& map)
{
    *this = CSpaceMetaData();
    mId = int64Of(map, "mid");
    mGlobalId = stringOf(map, "gid");
    if (map.contains(QStringLiteral("ctim")))
        mCreateTime = secondsOf(map, "ctim");
    mModifyTime = secondsOf(map, "mtim");
    mData = CUtil::fromBase64(stringOf(map, "data"));
    mType = int64Of(map, "mtyp");
    return *this;
}

QByteArray ATransfer::CSpaceMetaData::decryptedData(std::function<bool()> mayGoOn, const CKeyAES& key) const
{
    if (key.isEmpty() || mData.isEmpty()) {
        klPrintAssert("!key.isEmpty() && !mData.isEmpty()", __FILE__, __LINE__);
        return QByteArray();
    }
    QByteArray plain;
    if (CSAESWrapper::decryptWithKey(std::move(mayGoOn), mData, key, &plain))
        return plain;
    KL_CRITICAL << "Unable to decrypt meta data" << mGlobalId << "size:" << mData.size() << "hex:"
                << (mData.isEmpty() ? QByteArray("-") : mData.left(20).toHex()) << "time:"
                << mModifyTime.toString(Qt::ISODate) << "type" << mType;
    return QByteArray();
}

ATransfer::CSpacePITSnapshotData& ATransfer::CSpacePITSnapshotData::fromVariantMap(const QVariantMap& map)
{
    *this = CSpacePITSnapshotData();
    mSnapshotId = uint64Of(map, "snid");
    mCreateTime = secondsOf(map, "ctim");
    mModifyTime = secondsOf(map, "mtim");
    mLogPosition = stringOf(map, "logp");
    mSnapshotLogPosition = stringOf(map, "slogp");
    mFlags = quint32(uint64Of(map, "flag"));
    if (map.contains(QStringLiteral("dels")))
        mSize = int64Of(map, "dels");
    return *this;
}

ATransfer::CSpaceChangesData& ATransfer::CSpaceChangesData::fromVariantMap(const QVariantMap& map)
{
    *this = CSpaceChangesData();
    mChangeId = uint64Of(map, "chid");
    mWhat = stringOf(map, "what");
    mWhen = secondsOf(map, "when");
    mDist = stringOf(map, "dist");
    mUser = stringOf(map, "user");
    mEmail = stringOf(map, "email");
    mAdmin = stringOf(map, "admin");
    mChange = map.value(QStringLiteral("chng")).toMap();
    return *this;
}
