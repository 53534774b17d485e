#include "transfer/CHostServerProtocolV3.h"
#include "transfer/CHostServerProtocolV3Private.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "cryptography/CEncryptedFile.h"
#include "cryptography/CHashMd5.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "transfer/CKL2Protocol.h"
#include "transfer/CLogMessage.h"

#include <QBuffer>

namespace {

const int kMaxRequest = 1500;

QByteArray b64url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

void useHttps(CTransferUrl& url, CDBHostFlag::Flags flags, CDBHostFlag::Flag flag)
{
    if (flags.testFlag(flag))
        url.setScheme(QStringLiteral("https"), url.getType());
}

// The publishing arguments of a link or a published copy.
void addExpiryAndPassword(CV3Args& args, const COptional<QString>& password, const COptional<QDateTime>& expiry)
{
    if (expiry)
        args.addArg("expi", expiry->isValid() ? QByteArray::number(expiry->toSecsSinceEpoch()) : QByteArray());
    if (password)
        args.addArg("u_p", b64url((QLatin1Char(':') + *password).toUtf8()));
}

ATransfer withJob(ATransfer result, ATransfer::Job job)
{
    result.setJob(job);
    return result;
}

} // namespace

// ---- the log ----

ATransfer CHostServerProtocolV3::putLog(quint32 spaceId, const QByteArray& messageId, const QByteArray& data,
                                        CTransferUrl url, CDBHostFlag::Flags hostFlags, quint64 restoreId,
                                        CTransferTypes::Type type,
                                        QSharedPointer<ATransferProtocol::CLogPos>& newPosition)
{
    const QByteArray body = CLogMessage::serialize(messageId, data);
    if (body.isEmpty())
        return CHostServerProtocolV3Private::invalidInput(ATransfer::ePutLog);
    useHttps(url, hostFlags, CDBHostFlag::HttpsUsedByClients);
    const QMap<QString, KLID> ids{{url.getUserName(), KLID(KLID::eSpace, spaceId)}};
    const COneSpaceReply reply = d->requestOnce(
        [&]() {
            CV3Args args(d->supportsProtocolVersion(), d->m_TimeDiff, "putlog");
            args.addRawPath(type == CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE ? "/snapshot" : "/protolog");
            args.addSpidRid(url, qint64(restoreId));
            args.addArg("dlen", qint64(body.size()));
            args.addArg("bmd5", CHashMd5::hash(body).toHex());
            args.addAuthArg(url, true);
            return args;
        },
        [&](const CV3Args& args) {
            d->sendAndRecieve_(args.getUrl(url), true, [&body](CHTTPImpl* impl) { impl->post(body); });
            return d->readOneSpaceReply(ATransfer::ePutLog, args.getAuthCode(), ids);
        });
    if (!reply.hasError(ATransfer::ePutLog) && !reply.npos.isEmpty())
        newPosition = QSharedPointer<ATransferProtocol::CLogPos>(new CKL2Protocol::CKL2LogPos(reply.npos));
    return withJob(reply.transfer, ATransfer::ePutLog);
}

CHostServerProtocolV3::GetOneLogResult CHostServerProtocolV3::getOneLog(quint32 spaceId, const CTransferUrl& url,
                                                                        const QString& logPosition, const CPath& file,
                                                                        CDBHostFlag::Flags hostFlags,
                                                                        quint64 restoreId, quint64 modNo,
                                                                        CTransferTypes::Type type)
{
    Q_UNUSED(file)
    GetOneLogResult result;
    if (logPosition.isEmpty()) {
        // No position is no request; an empty answer would read as the
        // log's end.
        klPrintAssert("!logPos.isEmpty()", __FILE__, __LINE__);
        result.transfer = CHostServerProtocolV3Private::invalidInput(ATransfer::eGetLog);
        return result;
    }
    CHostServerProtocolV3Private::CSpaceInfo info;
    info.spaceId = spaceId;
    info.url = url;
    info.logPosition = logPosition;
    info.restoreId = qint64(restoreId);
    info.modNo = modNo;
    CSpacesReply reply;
    QByteArray payload;
    bool urlTooLong = false;
    QMap<QString, KLID> ids;
    d->getlogInternal(type, hostFlags, {info}, reply, payload, urlTooLong, ids);
    if (urlTooLong) {
        klPrintAssert("!urlTooLong", __FILE__, __LINE__);
        result.transfer = CHostServerProtocolV3Private::invalidInput(ATransfer::eGetLog);
        return result;
    }
    result.transfer = reply.transfer;
    if (!result.transfer.hasError() && !reply.slist.isEmpty() && reply.slist.first().transfer.hasError())
        result.transfer = reply.slist.first().transfer;
    result.transfer.setJob(ATransfer::eGetLog);
    if (!result.transfer.hasError()) {
        result.data = payload;
        if (!reply.slist.isEmpty() && !reply.slist.first().npos.isEmpty())
            result.newLogPosition = reply.slist.first().npos;
    }
    return result;
}

bool CHostServerProtocolV3::handleGetOneLogResult(const GetOneLogResult& result, quint32 spaceId, const CPath& file,
                                                  CTransferTypes::Type type, bool& logPositionChanged)
{
    logPositionChanged = false;
    if (!result.newLogPosition)
        return true;
    CSpaceManager* manager = CSpaceManager::instance();
    const QSharedPointer<CSpace> space =
        manager ? manager->debug_getSpace(spaceId, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    if (!space) {
        KL_CRITICAL << result.transfer << spaceId;
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    const bool snapshotPhase = space->getPhase() == CSpace::P_JOINING_FROM_SNAPSHOT ||
                               space->getPhase() == CSpace::P_RECOVERING_FROM_SNAPSHOT;
    if (type == CTransferTypes::DB_TRANSFERIN_MESSAGE && space->useZODa3() && !snapshotPhase) {
        KL_CRITICAL << "This should not happen. Either CLogPollerTask or CMultiGetLogTask. Not both!" << spaceId
                    << file.absolutePathAndName() << int(type);
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    bool restoreApplied = false;
    space->setLastResult(result.transfer, restoreApplied, CSpace::SST_Log, CSpace::Error(32));
    if (type == CTransferTypes::DB_TRANSFERIN_MESSAGE && snapshotPhase)
        return true;
    const QString position = *result.newLogPosition;
    if (!result.data || result.data->isEmpty()) {
        bool changed = false;
        if (!space->setLogPosition(type, position, true, &changed)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        logPositionChanged = changed;
        return true;
    }
    const CKL2Protocol::CKL2LogPos end(position);
    const qint64 startOffset = end.getLogOffset() - qint64(result.data->size());
    if (startOffset < 0) {
        // The data cannot lie before the page's start: a reply out of step.
        KL_CRITICAL << "log data longer than its position" << position << result.data->size();
        return false;
    }
    const CKL2Protocol::CKL2LogPos start(end.getLogPage(), startOffset, -1);
    const ATransfer::ProtocolError error = CKL2Protocol::simpleDeserialize(space, *result.data, type, start);
    if (error != ATransfer::eProtocolNoError && error != ATransfer::eProtocolJunkAtEndOfLog)
        return false;
    bool changed = false;
    if (!space->setLogPosition(type, position, true, &changed)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    if (changed) {
        KL_INFO << spaceId << "logpos was modified to" << position;
        logPositionChanged = true;
    }
    return true;
}

// ---- blobs ----

ATransfer CHostServerProtocolV3::deleteBlobs(quint32 spaceId, const QVector<QByteArray>& fileIds, CTransferUrl url,
                                             CDBHostFlag::Flags hostFlags, quint64 restoreId)
{
    if (fileIds.isEmpty()) {
        klPrintAssert("!fileIDs.isEmpty()", __FILE__, __LINE__);
        return ATransfer();
    }
    useHttps(url, hostFlags, CDBHostFlag::HttpsUsedByClients);
    auto build = [&]() {
        CV3Args args(d->supportsProtocolVersion(), d->m_TimeDiff, "delblob");
        args.addSpidRid(url, qint64(restoreId));
        for (const QByteArray& id : fileIds)
            args.addArg("bid", id);
        args.addAuthArg(url, true);
        return args;
    };
    if (build().size() > kMaxRequest) {
        if (fileIds.size() == 1) {
            // One id alone is too long: halving it would never end.
            KL_CRITICAL << "blob id too long for a request" << fileIds.first().size();
            return CHostServerProtocolV3Private::invalidInput(ATransfer::eDeleteBlob);
        }
        const int half = fileIds.size() / 2;
        const ATransfer first = deleteBlobs(spaceId, fileIds.mid(0, half), url, hostFlags, restoreId);
        if (first.hasError())
            return first;
        return deleteBlobs(spaceId, fileIds.mid(half), url, hostFlags, restoreId);
    }
    return d->getOneSpaceChecked(ATransfer::eDeleteBlob, url, build, KLID(KLID::eSpace, spaceId)).transfer;
}

ATransfer CHostServerProtocolV3::deleteBlob(quint32 spaceId, const QByteArray& fileId, const CTransferUrl& url,
                                            CDBHostFlag::Flags hostFlags, quint64 restoreId)
{
    return deleteBlobs(spaceId, {fileId}, url, hostFlags, restoreId);
}

ATransfer CHostServerProtocolV3::putBlob(quint32 spaceId, const CPath& file, CTransferUrl url,
                                         const QByteArray& fileMd5, CDBHostFlag::Flags hostFlags, quint64 restoreId,
                                         bool noResume)
{
    useHttps(url, hostFlags, CDBHostFlag::HttpsUsedByClients);
    const QByteArray name = file.name().toUtf8();
    CEncryptedFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return CHostServerProtocolV3Private::invalidInput(ATransfer::ePutBlob);
    CHostServerProtocolV3Private* p = d;
    auto lengthArgs = [p, url, name, restoreId]() {
        CV3Args args(p->supportsProtocolVersion(), p->m_TimeDiff, "lenblob");
        args.addPath('/' + name);
        args.addSpidRid(url, qint64(restoreId));
        args.addAuthArg(url, true);
        return args;
    };
    QIODevice* device = &source;
    auto blockArgs = [p, url, name, restoreId, fileMd5, device](qint64 offset, qint64 length, const QByteArray& md5) {
        CV3Args args(p->supportsProtocolVersion(), p->m_TimeDiff, "putblob");
        args.addPath('/' + name);
        args.addSpidRid(url, qint64(restoreId));
        args.addArg("boff", offset);
        args.addArg("dlen", length);
        args.addArg("bmd5", md5.toHex());
        if (device->atEnd()) {
            if (fileMd5.isEmpty())
                KL_WARNING << "no MD5 check for this blob" << CHostServerProtocolV3Private::logUrl(url) << name;
            args.addArg("fmd5", fileMd5.toHex());
        }
        args.addAuthArg(url, true);
        return args;
    };
    return withJob(d->sendFile(ATransfer::ePutBlob, url, blockArgs, lengthArgs, &source, spaceId, noResume).transfer,
                   ATransfer::ePutBlob);
}

ATransfer CHostServerProtocolV3::getBlob(quint32 spaceId, const CPath& file, CTransferUrl url,
                                         CDBHostFlag::Flags hostFlags, quint64 restoreId)
{
    useHttps(url, hostFlags, CDBHostFlag::HttpsUsedByClients);
    CSettings* settings = CSettings::instance();
    const bool withTimeStamp = !(hostFlags.testFlag(CDBHostFlag::ProxyCaching) && settings &&
                                 settings->getSettingAsBool(CSetting::EnableProxyCaching));
    CFile target(file);
    if (!target.open(QIODevice::ReadWrite))
        return CHostServerProtocolV3Private::invalidInput(ATransfer::eGetBlob, ATransfer::eProtocolWritingDestination);
    const QByteArray name = file.name().toUtf8();
    CHostServerProtocolV3Private* p = d;
    auto blockArgs = [p, url, name, restoreId, withTimeStamp](qint64 offset, qint64 length) {
        CV3Args args(p->supportsProtocolVersion(), p->m_TimeDiff, "getblob");
        args.addPath('/' + name);
        args.addSpidRid(url, qint64(restoreId));
        args.addArg("boff", offset);
        args.addArg("dlen", length);
        args.addAuthArg(url, withTimeStamp);
        return args;
    };
    const ATransfer result = d->downloadFileUsingZODa3(url, blockArgs, &target, spaceId);
    // A part of the blob stays for the next try to go on from; a failure
    // before its first byte leaves no empty file behind.
    if (result.hasError() && target.size() == 0) {
        target.close();
        target.remove(); // says itself when it cannot
    }
    return result;
}

// ---- published copies and links ----

ATransfer CHostServerProtocolV3::putPublic(quint32 spaceId, const CPath& sourceFile, CTransferUrl url,
                                           const QString& blobName, const QByteArray& fileMd5,
                                           CDBHostFlag::Flags hostFlags, const QString& password,
                                           const QDateTime& expiry, const QByteArray& key, quint64 restoreId)
{
    const QByteArray name = sourceFile.name().toUtf8();
    if (name.isEmpty() || blobName.isEmpty()) {
        klPrintAssert(name.isEmpty() ? "!srcFile.name().isEmpty()" : "!blobName.isEmpty()", __FILE__, __LINE__);
        return CHostServerProtocolV3Private::invalidInput(ATransfer::ePutPublic);
    }
    useHttps(url, hostFlags, CDBHostFlag::UseHttpsForPublish);
    CEncryptedFile source(sourceFile);
    if (!source.open(QIODevice::ReadOnly))
        return CHostServerProtocolV3Private::invalidInput(ATransfer::ePutPublic);
    const QByteArray blob = blobName.toUtf8();
    CHostServerProtocolV3Private* p = d;
    auto lengthArgs = [p, url, name, blob, restoreId]() {
        CV3Args args(p->supportsProtocolVersion(), p->m_TimeDiff, "lenpub");
        args.addPath('/' + name);
        args.addPath('/' + blob);
        args.addSpidRid(url, qint64(restoreId));
        args.addAuthArg(url, true);
        return args;
    };
    QIODevice* device = &source;
    auto blockArgs = [=](qint64 offset, qint64 length, const QByteArray& md5) {
        CV3Args args(p->supportsProtocolVersion(), p->m_TimeDiff, "putpub");
        args.addPath('/' + name);
        args.addPath('/' + blob);
        args.addSpidRid(url, qint64(restoreId));
        if (!key.isEmpty())
            args.addArg("k", b64url(key));
        args.addArg("boff", offset);
        args.addArg("dlen", length);
        args.addArg("bmd5", md5.toHex());
        const bool last = device->atEnd();
        if (offset == 0 || last) {
            if (expiry.isValid())
                args.addArg("expi", qint64(expiry.toSecsSinceEpoch()));
            if (!password.isEmpty())
                args.addArg("u_p", b64url((QLatin1Char(':') + password).toUtf8()));
        }
        if (last) {
            if (fileMd5.isEmpty())
                KL_WARNING << "no MD5 check for this blob" << CHostServerProtocolV3Private::logUrl(url) << name
                           << blob;
            args.addArg("fmd5", fileMd5.toHex());
        }
        args.addAuthArg(url, true);
        return args;
    };
    return withJob(d->sendFile(ATransfer::ePutPublic, url, blockArgs, lengthArgs, &source, spaceId, false).transfer,
                   ATransfer::ePutPublic);
}

ATransfer CHostServerProtocolV3::setPublicMeta(quint32 spaceId, CTransferUrl url, const QByteArray& blobId,
                                               const QString& blobName, CDBHostFlag::Flags hostFlags,
                                               const COptional<QString>& password,
                                               const COptional<QDateTime>& expiry, quint64 restoreId)
{
    if (blobId.isEmpty() || blobName.isEmpty()) {
        klPrintAssert(blobId.isEmpty() ? "!blobID.isEmpty()" : "!blobName.isEmpty()", __FILE__, __LINE__);
        return CHostServerProtocolV3Private::invalidInput(ATransfer::eSetPublicMeta);
    }
    useHttps(url, hostFlags, CDBHostFlag::UseHttpsForPublish);
    auto build = [&]() {
        CV3Args args(d->supportsProtocolVersion(), d->m_TimeDiff, "setpub");
        args.addPath('/' + blobId);
        args.addPath('/' + blobName.toUtf8());
        args.addSpidRid(url, qint64(restoreId));
        addExpiryAndPassword(args, password, expiry);
        args.addAuthArg(url, true);
        return args;
    };
    return d->getOneSpaceChecked(ATransfer::eSetPublicMeta, url, build, KLID(KLID::eSpace, spaceId)).transfer;
}

ATransfer CHostServerProtocolV3::deletePublic(quint32 spaceId, const QByteArray& fileId, const QByteArray& fileName,
                                              CTransferUrl url, CDBHostFlag::Flags hostFlags, quint64 restoreId)
{
    if (fileId.isEmpty() || fileName.isEmpty()) {
        klPrintAssert(fileId.isEmpty() ? "!fileID.isEmpty()" : "!fileName.isEmpty()", __FILE__, __LINE__);
        return CHostServerProtocolV3Private::invalidInput(ATransfer::eDeletePublic);
    }
    useHttps(url, hostFlags, CDBHostFlag::UseHttpsForPublish);
    auto build = [&]() {
        CV3Args args(d->supportsProtocolVersion(), d->m_TimeDiff, "delpub");
        args.addPath('/' + fileId);
        args.addPath('/' + fileName);
        args.addSpidRid(url, qint64(restoreId));
        args.addAuthArg(url, true);
        return args;
    };
    return d->getOneSpaceChecked(ATransfer::eDeletePublic, url, build, KLID(KLID::eSpace, spaceId)).transfer;
}

ATransfer CHostServerProtocolV3::pubUrl(quint32 spaceId, CTransferUrl url, const QByteArray& blobId,
                                        const QString& blobName, CDBHostFlag::Flags hostFlags,
                                        const COptional<QString>& password, const COptional<QDateTime>& expiry,
                                        quint64 restoreId, QString& publicUrl)
{
    if (blobName.isEmpty() || blobId.isEmpty()) {
        klPrintAssert(blobName.isEmpty() ? "!blobName.isEmpty()" : "!blobID.isEmpty()", __FILE__, __LINE__);
        return CHostServerProtocolV3Private::invalidInput(ATransfer::ePubUrl);
    }
    useHttps(url, hostFlags, CDBHostFlag::UseHttpsForPublish);
    auto build = [&]() {
        CV3Args args(d->supportsProtocolVersion(), d->m_TimeDiff, "puburl");
        args.addPath('/' + blobId);
        args.addPath('/' + blobName.toUtf8());
        args.addSpidRid(url, qint64(restoreId));
        addExpiryAndPassword(args, password, expiry);
        args.addAuthArg(url, true);
        return args;
    };
    const COneSpaceReply reply =
        d->getOneSpaceChecked(ATransfer::ePubUrl, url, build, KLID(KLID::eSpace, spaceId));
    if (!reply.transfer.hasError()) {
        if (reply.url.isEmpty())
            klPrintAssert("!r.url.isEmpty()", __FILE__, __LINE__);
        publicUrl = reply.url;
    }
    return reply.transfer;
}

CTransferUrl CHostServerProtocolV3::applyPublishPrefix(const CTransferUrl& url)
{
    bool ok = false;
    const quint64 number = url.getUserName().toULongLong(&ok);
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return url;
    }
    quint32 x = quint32(number + 1);
    x ^= x >> 17;
    x *= 0xED5AD4BBu;
    x ^= x >> 11;
    x *= 0xAC4C1B51u;
    x ^= x >> 15;
    x *= 0x31848BABu;
    x ^= x >> 14;
    static const char kLetters[] = "bcdfghjklmnpqrstvwxyz";
    QByteArray prefix;
    do {
        prefix.prepend(kLetters[x % 21]);
        x /= 21;
    } while (x != 0);
    while (prefix.size() < 8)
        prefix.prepend('b');
    CTransferUrl result = url;
    result.setPath(QLatin1Char('/') + QString::fromLatin1(prefix));
    return result;
}

CTransferUrl CHostServerProtocolV3::getPublishUrl(CTransferUrl url, const QByteArray& fileId, const QString& fileName,
                                                  CDBHostFlag::Flags hostFlags)
{
    if (fileId.isEmpty() || fileName.isEmpty()) {
        klPrintAssert(fileId.isEmpty() ? "!fileID.isEmpty()" : "!fileName.isEmpty()", __FILE__, __LINE__);
        return CTransferUrl();
    }
    useHttps(url, hostFlags, CDBHostFlag::UseHttpsForPublish);
    CV3Args args(false, 0, "public");
    args.addPath(url.getUserName().toUtf8().prepend('/'));
    args.addPath('/' + fileId);
    args.addPath('/' + fileName.toUtf8());
    if (!args.isValid())
        return CTransferUrl();
    const CTransferUrl base = hostFlags.testFlag(CDBHostFlag::PublicUrlPrefix) ? applyPublishPrefix(url) : url;
    return args.getUrl(base);
}

CTransferUrl CHostServerProtocolV3::getShortUrl(CTransferUrl url, const QString& shortUrlPath,
                                                CDBHostFlag::Flags hostFlags)
{
    if (shortUrlPath.isEmpty()) {
        klPrintAssert("!shortUrlPath.isEmpty()", __FILE__, __LINE__);
        return CTransferUrl();
    }
    useHttps(url, hostFlags, CDBHostFlag::UseHttpsForPublish);
    const bool absolute = shortUrlPath.startsWith(QLatin1Char('/'));
    CV3Args args(false, 0, "public");
    args.addRawPath(absolute ? shortUrlPath.toUtf8() : '/' + shortUrlPath.toUtf8());
    if (!args.isValid())
        return CTransferUrl();
    const CTransferUrl base = hostFlags.testFlag(CDBHostFlag::PublicUrlPrefix) ? applyPublishPrefix(url) : url;
    return args.getUrl(base, absolute);
}

// ---- Space meta items ----

ATransfer CHostServerProtocolV3::setMeta(quint32 spaceId, CTransferUrl url, const QString& metaId,
                                         const QByteArray& data, CDBHostFlag::Flags hostFlags, quint64 restoreId,
                                         qint64 metaType, ATransfer::Job job, QList<ATransfer::CSpaceMetaData>& metas)
{
    const QByteArray word = job == ATransfer::eAddMeta ? "addmeta" : job == ATransfer::eNewMeta ? "newmeta" : "putmeta";
    useHttps(url, hostFlags, CDBHostFlag::HttpsUsedByClients);
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    CHostServerProtocolV3Private* p = d;
    const QByteArray id = metaId.toUtf8();
    auto blockArgs = [=](qint64, qint64 length, const QByteArray& md5) {
        CV3Args args(p->supportsProtocolVersion(), p->m_TimeDiff, word);
        args.addPath('/' + id);
        args.addSpidRid(url, qint64(restoreId));
        args.addArg("mtyp", metaType);
        args.addArg("dlen", length);
        args.addArg("bmd5", md5.toHex());
        args.addAuthArg(url, true);
        return args;
    };
    const COneSpaceReply reply = d->sendFile(job, url, blockArgs, nullptr, &buffer, spaceId, true);
    metas = reply.meta;
    return withJob(reply.transfer, job);
}

ATransfer CHostServerProtocolV3::addMeta(quint32 spaceId, const CTransferUrl& url, const QString& metaId,
                                         const QByteArray& data, CDBHostFlag::Flags hostFlags, quint64 restoreId,
                                         qint64 metaType, QList<ATransfer::CSpaceMetaData>& metas)
{
    return setMeta(spaceId, url, metaId, data, hostFlags, restoreId, metaType, ATransfer::eAddMeta, metas);
}

ATransfer CHostServerProtocolV3::putMeta(quint32 spaceId, const CTransferUrl& url, const QString& metaId,
                                         const QByteArray& data, CDBHostFlag::Flags hostFlags, quint64 restoreId,
                                         qint64 metaType, QList<ATransfer::CSpaceMetaData>& metas)
{
    return setMeta(spaceId, url, metaId, data, hostFlags, restoreId, metaType, ATransfer::ePutMeta, metas);
}

ATransfer CHostServerProtocolV3::newMeta(quint32 spaceId, const CTransferUrl& url, const QString& metaId,
                                         const QByteArray& data, CDBHostFlag::Flags hostFlags, quint64 restoreId,
                                         qint64 metaType, QList<ATransfer::CSpaceMetaData>& metas)
{
    return setMeta(spaceId, url, metaId, data, hostFlags, restoreId, metaType, ATransfer::eNewMeta, metas);
}

ATransfer CHostServerProtocolV3::delMeta(quint32 spaceId, CTransferUrl url, const QString& metaId,
                                         CDBHostFlag::Flags hostFlags, quint64 restoreId)
{
    if (metaId.isEmpty())
        klPrintAssert("!globalID.isEmpty()", __FILE__, __LINE__);
    useHttps(url, hostFlags, CDBHostFlag::HttpsUsedByClients);
    auto build = [&]() {
        CV3Args args(d->supportsProtocolVersion(), d->m_TimeDiff, "delmeta");
        args.addPath('/' + metaId.toUtf8());
        args.addSpidRid(url, qint64(restoreId));
        args.addAuthArg(url, true);
        return args;
    };
    return d->getOneSpaceChecked(ATransfer::eDelMeta, url, build, KLID(KLID::eSpace, spaceId)).transfer;
}

ATransfer CHostServerProtocolV3::getMeta(KLID id, CTransferUrl url, const QString& metaId,
                                         CDBHostFlag::Flags hostFlags, quint64 restoreId, qint64 metaType,
                                         QList<ATransfer::CSpaceMetaData>& metas, const COptional<qint64>& mid,
                                         const COptional<qint64>& mlim)
{
    useHttps(url, hostFlags, CDBHostFlag::HttpsUsedByClients);
    if (mlim && !mid)
        klPrintAssert("mlim.isNull() || !mid.isNull()", __FILE__, __LINE__);
    auto build = [&]() {
        CV3Args args(d->supportsProtocolVersion(), d->m_TimeDiff, "getmeta");
        if (!metaId.isEmpty())
            args.addPath('/' + metaId.toUtf8());
        args.addSpidRid(url, qint64(restoreId));
        args.addArg("mtyp", metaType);
        if (d->supportsMetaPaging()) {
            if (mid)
                args.addArg("mid", *mid);
            if (mlim)
                args.addArg("mlim", *mlim);
        }
        args.addAuthArg(url, true);
        return args;
    };
    const COneSpaceReply reply = d->getOneSpaceChecked(ATransfer::eGetMeta, url, build, id);
    metas = reply.meta;
    return reply.transfer;
}

ATransfer CHostServerProtocolV3::optMeta(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags,
                                         qint64 metaType, COptional<bool>& mq, COptional<qint64>& mage,
                                         const QString& user)
{
    useHttps(url, hostFlags, CDBHostFlag::HttpsUsedByClients);
    auto build = [&]() {
        CV3Args args(d->supportsProtocolVersion(), d->m_TimeDiff, "optmeta");
        args.addArg("spid", url.getUserName().toUtf8());
        args.addArg("mtyp", metaType);
        if (mq)
            args.addArg("mq", qint64(*mq ? 1 : 0));
        if (mage)
            args.addArg("mage", *mage);
        if (!user.isEmpty())
            args.addArg("usr", b64url(user.toUtf8()));
        args.addAuthArg(url, true);
        return args;
    };
    const bool query = !mq && !mage;
    const COneSpaceReply reply = d->getOneSpaceChecked(ATransfer::eOptMeta, url, build, KLID(KLID::eSpace, spaceId));
    if (query && !reply.transfer.hasError()) {
        mq = reply.mq;
        mage = reply.mage;
    }
    return reply.transfer;
}

// ---- snapshots, clean-up, changes, the Space ----

namespace {

// A command of spid and rid and what fill adds after them.
CV3Args spaceCommand(CHostServerProtocolV3Private* d, const QByteArray& word, const CTransferUrl& url,
                     quint64 restoreId, const std::function<void(CV3Args&)>& fill = nullptr)
{
    CV3Args args(d->supportsProtocolVersion(), d->m_TimeDiff, word);
    args.addSpidRid(url, qint64(restoreId));
    if (fill)
        fill(args);
    args.addAuthArg(url, true);
    return args;
}

void addUser(CV3Args& args, const QString& user)
{
    if (!user.isEmpty())
        args.addArg("usr", b64url(user.toUtf8()));
}

} // namespace

ATransfer CHostServerProtocolV3::listSnap(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags,
                                          quint64 restoreId, QList<ATransfer::CSpacePITSnapshotData>& snapshots)
{
    useHttps(url, hostFlags, CDBHostFlag::HttpsUsedByClients);
    const COneSpaceReply reply = d->getOneSpaceChecked(
        ATransfer::eListSnap, url, [&]() { return spaceCommand(d, "listsnap", url, restoreId); },
        KLID(KLID::eSpace, spaceId));
    snapshots = reply.snapshots;
    return reply.transfer;
}

ATransfer CHostServerProtocolV3::newSnap(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags,
                                         quint64 restoreId, ATransfer::CSpacePITSnapshotData& snapshot)
{
    useHttps(url, hostFlags, CDBHostFlag::HttpsUsedByClients);
    const COneSpaceReply reply = d->getOneSpaceChecked(
        ATransfer::eNewSnap, url, [&]() { return spaceCommand(d, "newsnap", url, restoreId); },
        KLID(KLID::eSpace, spaceId));
    snapshot = reply.snapshots.isEmpty() ? ATransfer::CSpacePITSnapshotData() : reply.snapshots.first();
    return reply.transfer;
}

ATransfer CHostServerProtocolV3::restSnap(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags,
                                          quint64 restoreId, quint32 snapshotId, const QString& user)
{
    useHttps(url, hostFlags, CDBHostFlag::HttpsUsedByClients);
    return d
        ->getOneSpaceChecked(ATransfer::eRestSnap, url,
                             [&]() {
                                 return spaceCommand(d, "restsnap", url, restoreId, [&](CV3Args& args) {
                                     args.addArg("snid", quint64(snapshotId));
                                     addUser(args, user);
                                 });
                             },
                             KLID(KLID::eSpace, spaceId))
        .transfer;
}

ATransfer CHostServerProtocolV3::delSnap(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags,
                                         quint64 restoreId, quint32 snapshotId, const QString& user)
{
    useHttps(url, hostFlags, CDBHostFlag::HttpsUsedByClients);
    return d
        ->getOneSpaceChecked(ATransfer::eDelSnap, url,
                             [&]() {
                                 return spaceCommand(d, "delsnap", url, restoreId, [&](CV3Args& args) {
                                     args.addArg("snid", quint64(snapshotId));
                                     addUser(args, user);
                                 });
                             },
                             KLID(KLID::eSpace, spaceId))
        .transfer;
}

ATransfer CHostServerProtocolV3::modiSnap(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags,
                                          quint64 restoreId, const QString& user, const COptional<bool>& enabled,
                                          const COptional<qint64>& frequency, const COptional<qint64>& maxAge)
{
    useHttps(url, hostFlags, CDBHostFlag::HttpsUsedByClients);
    return d
        ->getOneSpaceChecked(ATransfer::eModiSnap, url,
                             [&]() {
                                 return spaceCommand(d, "modisnap", url, restoreId, [&](CV3Args& args) {
                                     if (enabled)
                                         args.addArg("snq", quint64(*enabled ? 1 : 0));
                                     if (frequency)
                                         args.addArg("snfreq", *frequency);
                                     if (maxAge)
                                         args.addArg("snmage", *maxAge);
                                     addUser(args, user);
                                 });
                             },
                             KLID(KLID::eSpace, spaceId))
        .transfer;
}

ATransfer CHostServerProtocolV3::initClup(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags,
                                          quint64 restoreId, QPair<QString, QString>& positions)
{
    useHttps(url, hostFlags, CDBHostFlag::HttpsUsedByClients);
    const COneSpaceReply reply = d->getOneSpaceChecked(
        ATransfer::eInitClup, url, [&]() { return spaceCommand(d, "initclup", url, restoreId); },
        KLID(KLID::eSpace, spaceId));
    positions = qMakePair(reply.logp, reply.slogp);
    return reply.transfer;
}

ATransfer CHostServerProtocolV3::compClup(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags,
                                          quint64 restoreId, const QString& user, const QByteArray& blobList)
{
    useHttps(url, hostFlags, CDBHostFlag::HttpsUsedByClients);
    QBuffer buffer;
    buffer.setData(blobList);
    buffer.open(QIODevice::ReadOnly);
    CHostServerProtocolV3Private* p = d;
    auto blockArgs = [=](qint64, qint64 length, const QByteArray& md5) {
        CV3Args args(p->supportsProtocolVersion(), p->m_TimeDiff, "compclup");
        args.addSpidRid(url, qint64(restoreId));
        args.addArg("dlen", length);
        args.addArg("bmd5", md5.toHex());
        args.addArg("usr", b64url(user.toUtf8()));
        args.addAuthArg(url, true);
        return args;
    };
    return withJob(d->sendFile(ATransfer::eCompClup, url, blockArgs, nullptr, &buffer, spaceId, true).transfer,
                   ATransfer::eCompClup);
}

ATransfer CHostServerProtocolV3::listChng(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags,
                                          quint64 restoreId, QList<ATransfer::CSpaceChangesData>& changes)
{
    useHttps(url, hostFlags, CDBHostFlag::HttpsUsedByClients);
    const COneSpaceReply reply = d->getOneSpaceChecked(
        ATransfer::eListChng, url, [&]() { return spaceCommand(d, "listchng", url, restoreId); },
        KLID(KLID::eSpace, spaceId));
    changes = reply.changes;
    return reply.transfer;
}

ATransfer CHostServerProtocolV3::deleteSpace(quint32 spaceId, CTransferUrl url, CDBHostFlag::Flags hostFlags,
                                             const QString& user, quint64 restoreId)
{
    useHttps(url, hostFlags, CDBHostFlag::HttpsUsedByClients);
    return d
        ->getOneSpaceChecked(ATransfer::eDeleteSpace, url,
                             [&]() {
                                 return spaceCommand(d, "delspace", url, restoreId,
                                                     [&](CV3Args& args) { addUser(args, user); });
                             },
                             KLID(KLID::eSpace, spaceId))
        .transfer;
}
