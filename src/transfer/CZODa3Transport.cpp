#include "transfer/CHostServerProtocolV3.h"
#include "transfer/CHostServerProtocolV3Private.h"

#include "core/CSpace.h"
#include "core/CServerClock.h"
#include "core/CSpaceManager.h"
#include "cryptography/CHashSha256.h"
#include "db/CDBAPI.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "misc/cont/ContQt.h"
#include "platform/json/CJson.h"

std::function<QString(quint32)> CZODa3Neighbours::invitationSpaceUrl;
std::function<bool(const QString&, const QList<quint32>&, CDBHost&)> CZODa3Neighbours::storeHostInfo =
    CZODa3Neighbours::storeHostInfoInSpaceManager;

bool CZODa3Neighbours::storeHostInfoInSpaceManager(const QString& encodedServerString, const QList<quint32>& spaceIds,
                                                   CDBHost& host)
{
    CSpaceManager* manager = CKernel::sSpaceManager();
    bool changed = false;
    // Forced: the manager holds a record of this server already, and the
    // new clock difference has to replace it.
    return manager && manager->setHostInfo(encodedServerString, spaceIds, host, changed, true);
}

namespace {

const int kMaxRedirects = 2;
const int kMaxGetlogRequest = 1500;
const int kMaxProxyUrl = 254;

QByteArray first200(const QByteArray& text)
{
    return text.left(200);
}

// The host-server reader's verdict on a text that is no envelope, as an
// unexpected page.
ATransfer unexpectedPage(const QByteArray& text, const CHTTPImpl::CStatus& status)
{
    const ATransfer verdict = ATransfer::parseHostServerReply(text, status, QString(), false);
    return ATransfer(true, ATransfer::eNoJob, verdict.getHostServerStatus(), verdict.getHostServerErrorCode(),
                     verdict.getMessage(), ATransfer::eProtocolUnexpectedHTMLPage, status,
                     verdict.getRestoreStatus());
}

qint64 nowSeconds()
{
    return qint64(CDBAPI::now()) / 1000;
}

} // namespace

// ---- construction ----

CHostServerProtocolV3::CHostServerProtocolV3(std::tuple<int, int, int> serverVersion, qint64 timeDiff,
                                             QObject* parent)
    : QObject(parent)
    , d(new CHostServerProtocolV3Private(serverVersion, timeDiff, this))
{
    connect(d->m_Impl, &CHTTPImpl::uploadProgress, this, &CHostServerProtocolV3::doUploadProgress);
    connect(d->m_Impl, &CHTTPImpl::downloadProgress, this, &CHostServerProtocolV3::doDownloadProgress);
}

CHostServerProtocolV3::~CHostServerProtocolV3()
{
    delete d;
}

void CHostServerProtocolV3::abort()
{
    if (d->m_Impl)
        d->m_Impl->abort();
}

CHostServerProtocolV3Private::CHostServerProtocolV3Private(std::tuple<int, int, int> version, qint64 timeDiff,
                                                           CHostServerProtocolV3* owner)
    : m_ServerVersion(version)
    , m_Impl(new CHTTPImpl())
    , m_TimeDiff(timeDiff)
    , m_Owner(owner)
{
}

CHostServerProtocolV3Private::~CHostServerProtocolV3Private()
{
    delete m_Impl;
}

bool CHostServerProtocolV3Private::supportsProtocolVersion() const
{
    return m_ServerVersion >= std::make_tuple(3, 6, 2);
}

bool CHostServerProtocolV3Private::supportsContentInformation() const
{
    return m_ServerVersion >= std::make_tuple(3, 7, 0);
}

bool CHostServerProtocolV3Private::supportsMetaPaging() const
{
    return m_ServerVersion >= std::make_tuple(3, 7, 2);
}

qint64 CHostServerProtocolV3Private::blockSize()
{
    qint64 kib = 10240;
    if (CSettings* settings = CSettings::instance())
        kib = settings->getSettingAsInt(CSetting::BlockSizeV3);
    return kib >= 256 ? kib * 1024 : s_MinBlockSize;
}

ATransfer CHostServerProtocolV3Private::invalidInput(ATransfer::Job job, ATransfer::ProtocolError error, bool isZODa3)
{
    return ATransfer::makeProtocolError(isZODa3, job, error,
                                        CHTTPImpl::CStatus(QNetworkReply::UnknownNetworkError, 0, QString(), {},
                                                           QString()));
}

QString CHostServerProtocolV3Private::logUrl(const CTransferUrl& url)
{
    return redactZODa3Secrets(url.toLogString());
}

// ---- one request ----

bool CHostServerProtocolV3Private::sendAndRecieve_(CTransferUrl url, bool alsoDownloadErrors,
                                                   const std::function<void(CHTTPImpl*)>& starter)
{
    m_TooManyRedirects = false;
    m_RedirectNotFollowed = false;
    m_LastRequestOk = true;
    url.removeRestoreID();
    // The Space's id and key never travel in the authority.
    url.setUserInfo(QString());
    m_Impl->setRequestURL(url);
    m_Impl->setAlsoDownloadErrors(alsoDownloadErrors);

    CHTTPImpl* impl = m_Impl;
    auto wait = [impl, &starter]() {
        return evalWithEventLoop(waitForQObjectSignal1c<bool>(
            impl, &CHTTPImpl::requestFinished, [impl, &starter]() { starter(impl); }, nullptr));
    };
    m_LastRequestOk = !wait();
    int redirects = 0;
    while (m_Impl->getLastStatusCode() >= 300 && m_Impl->getLastStatusCode() <= 399) {
        if (!m_Impl->followRedirect(true)) {
            m_LastRequestOk = false;
            m_RedirectNotFollowed = true;
            return false;
        }
        ++redirects;
        m_LastRequestOk = !wait();
        if (redirects > kMaxRedirects) {
            m_LastRequestOk = false;
            m_TooManyRedirects = true;
            return false;
        }
    }
    return m_LastRequestOk;
}

CHTTPImpl::CStatus CHostServerProtocolV3Private::getLastStatus() const
{
    if (!m_Impl) {
        klPrintAssert("m_Impl", __FILE__, __LINE__);
        return CHTTPImpl::CStatus(QNetworkReply::UnknownNetworkError, 0, QString(), {}, QString());
    }
    const CHTTPImpl::CStatus status = m_Impl->getLastStatus();
    if (m_TooManyRedirects)
        return CHTTPImpl::CStatus(QNetworkReply::TooManyRedirectsError, 0, status.m_Method, status.m_SslErrors,
                                  QStringLiteral("Too many Redirects"));
    // A redirect is no error by itself; one declined ends the request as
    // failed, with the client's text naming where it pointed.
    if (m_RedirectNotFollowed)
        return CHTTPImpl::CStatus(QNetworkReply::ProtocolFailure, status.m_StatusCode, status.m_Method,
                                  status.m_SslErrors, status.m_ErrorString);
    return status;
}

int CHostServerProtocolV3Private::getLastStatusCode() const
{
    return getLastStatus().m_StatusCode;
}

void CHostServerProtocolV3Private::splitBody(const QByteArray& body, QByteArray& envelope, QByteArray& payload)
{
    const int at = body.indexOf("\n\n");
    if (at >= 1) {
        envelope = body.left(at);
        payload = body.mid(at + 2);
    } else {
        envelope = body;
        payload.clear();
    }
}

COneSpaceReply CHostServerProtocolV3Private::getOneSpace(ATransfer::Job job, const CTransferUrl& url,
                                                         const QByteArray& authCode, KLID id)
{
    sendAndRecieve_(url, true, [](CHTTPImpl* impl) { impl->get(CHTTPImpl::CDownloadRange(), nullptr); });
    QMap<QString, KLID> ids;
    ids.insert(url.getUserName(), id);
    return readOneSpaceReply(job, authCode, ids);
}

COneSpaceReply CHostServerProtocolV3Private::readOneSpaceReply(ATransfer::Job job, const QByteArray& authCode,
                                                               const QMap<QString, KLID>& ids)
{
    QByteArray envelope;
    QByteArray payload;
    splitBody(m_Impl->getData(), envelope, payload);
    m_LastCheck = CReplyCheck();
    COneSpaceReply reply = parseAndHandleOneSpaceReply(envelope, getLastStatus(), authCode, ids, &m_LastCheck);
    if (reply.hasError(ATransfer::eNoJob)) {
        KL_LOG << reply.transfer << logUrl(m_Impl->getUrl()) << m_ProgressInfo.length << m_ProgressInfo.offset;
        return reply;
    }
    if (payload.isEmpty())
        return reply;
    if (supportsContentInformation()) {
        const QString contentType = m_Impl->getLastStatusHeader(QByteArrayLiteral("Content-Type"));
        if (!contentType.startsWith(QLatin1String("application/json")) ||
            reply.contentKind != QLatin1String("json")) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return reply;
        }
    }
    bool ok = false;
    const QVariant value = CJson::parse(payload.trimmed(), &ok);
    if (!ok || !value.isValid())
        return reply;

    auto accepted = [&](std::initializer_list<const char*> commands) {
        if (!supportsContentInformation())
            return true;
        QStringList names;
        for (const char* command : commands) {
            if (reply.cmd == QLatin1String(command))
                return true;
            names << QLatin1String(command);
        }
        klPrintAssert(qPrintable(QStringLiteral("cmd in (%1)").arg(names.join(QLatin1Char(',')))), __FILE__,
                      __LINE__);
        return false;
    };
    bool filled = true;
    switch (job) {
    case ATransfer::eAddMeta:
    case ATransfer::ePutMeta:
    case ATransfer::eNewMeta:
    case ATransfer::eGetMeta:
        if (accepted({"addmeta", "putmeta", "newmeta", "getmeta"}))
            filled = reply.fillGetMeta(value);
        break;
    case ATransfer::eOptMeta:
        if (accepted({"optmeta"}))
            filled = reply.fillOptMeta(value.toMap());
        break;
    case ATransfer::eListSnap:
    case ATransfer::eNewSnap:
        if (accepted({"listsnap", "newsnap"}))
            filled = reply.fillListSnap(value);
        break;
    case ATransfer::eInitClup:
        if (accepted({"initclup", "compclup"}))
            filled = reply.fillInitClup(value.toMap());
        break;
    case ATransfer::eCompClup:
        accepted({"initclup", "compclup"});
        break;
    case ATransfer::eListChng:
        if (accepted({"listchng"}))
            filled = reply.fillListChng(value);
        break;
    default:
        break;
    }
    if (!filled)
        klPrintAssert("ok", __FILE__, __LINE__);
    return reply;
}

// ---- judging an envelope ----

COneSpaceReply CHostServerProtocolV3Private::parseAndHandleOneSpaceReply(const QByteArray& envelope,
                                                                         const CHTTPImpl::CStatus& status,
                                                                         const QByteArray& authCode,
                                                                         const QMap<QString, KLID>& ids,
                                                                         CReplyCheck* check)
{
    const CSpacesReply all = parseAndHandleSpacesReply(envelope, status, authCode, ids, check);
    COneSpaceReply result;
    if (all.slist.size() == 1) {
        result = all.slist.first();
        // A reply that failed as a whole (not authentic, say) must not pass
        // for its entry's success.
        if (all.transfer.hasError())
            result.transfer = all.transfer;
    } else {
        result.transfer = all.transfer;
        if (!all.slist.isEmpty())
            KL_CRITICAL << "parseAndHandleOneSpaceReply: incorrect space count" << all.slist.size();
    }
    result.auth = all.auth;
    result.dlen = all.dlen;
    result.bmd5 = all.bmd5;
    result.ts = all.ts;
    result.cmd = all.cmd;
    result.contentKind = all.contentKind;
    return result;
}

CSpacesReply CHostServerProtocolV3Private::parseAndHandleSpacesReply(const QByteArray& envelope,
                                                                     const CHTTPImpl::CStatus& status,
                                                                     const QByteArray& authCode,
                                                                     const QMap<QString, KLID>& ids,
                                                                     CReplyCheck* check)
{
    CSpacesReply result;
    if (authCode.isEmpty()) {
        klPrintAssert("!authCode.isEmpty()", __FILE__, __LINE__);
        return result;
    }
    if (status.m_StatusCode == 0 || status.m_Error == QNetworkReply::TimeoutError || envelope.isEmpty()) {
        result.transfer = ATransfer::makeNetworkError(true, ATransfer::eNoJob, status);
        // A served request without an envelope answered nothing: it must not
        // pass for success.
        if (!result.transfer.hasError())
            result.transfer =
                ATransfer::makeProtocolError(true, ATransfer::eNoJob, ATransfer::eProtocolNoData, status);
        return result;
    }
    QByteArray text = envelope;
    if (!eatChecksumProgress(text)) {
        KL_CRITICAL << "failed to remove checksum progress" << text.size() << "/200" << first200(text);
        result.transfer = unexpectedPage(text, status);
        return result;
    }
    text = text.trimmed();
    const int last = text.lastIndexOf('}');
    if (!text.startsWith('{') || last < 0) {
        KL_CRITICAL << "invalid json reply" << text.size() << "/200" << first200(text);
        result.transfer = unexpectedPage(text, status);
        return result;
    }
    QByteArray json = text;
    QByteArray tail;
    if (text.size() - (last + 1) >= 2) {
        json = text.left(last + 1);
        tail = text.mid(last + 1);
    }
    bool parsed = false;
    const QVariant value = CJson::parse(json, &parsed);
    if (!parsed || !result.parse(value, status)) {
        KL_CRITICAL << "failed to parse reply" << parsed << json.size() << "/200" << first200(json);
        const ATransfer fallback = unexpectedPage(text, status);
        result = CSpacesReply();
        result.transfer = fallback;
        return result;
    }
    if (!result.auth.isEmpty() && result.auth.toUtf8() != authCode) {
        KL_CRITICAL << "auth code mismatch" << result.auth << authCode;
        result.transfer =
            ATransfer::makeProtocolError(true, ATransfer::eNoJob, ATransfer::eProtocolAuthenticationError, status);
        return result;
    }

    // The keys of the Spaces the entries name. A Space the server says it does
    // not know adds none; whether to believe that is decided below.
    QByteArray keys;
    QString encodedServerString;
    QList<quint32> spaceIds;
    QList<KLID> missing;
    for (const COneSpaceReply& entry : qAsConst(result.slist)) {
        const KLID id = ids.value(entry.spid);
        if (id.kind() == KLID::eSpace)
            spaceIds.append(id.number());
        QByteArray key;
        QString server;
        if (!getSpaceKeyAndEncodedServerString(id, key, server, false))
            continue;
        encodedServerString = server;
        if (entry.transfer.getHostServerErrorCode() == ATransfer::eHostServerErrorSpaceDoesNotExist)
            missing.append(id);
        else
            keys += key;
    }
    const QByteArray expected = CHashSha256::hash(json + keys);
    const QByteArray received =
        QByteArray::fromBase64(tail.trimmed(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const ATransfer::HostServerErrorCode code = result.transfer.getHostServerErrorCode();
    if (check) {
        check->encodedServerString = encodedServerString;
        check->spaceIds = spaceIds;
    }
    auto noteServerTime = [&]() {
        if (!result.ts) {
            KL_WARNING << "unable to set time lapse" << result.transfer;
            return;
        }
        // Kept only for a second try; a server time is believed when the
        // reply to that try is authentic.
        if (check)
            check->serverTime = result.ts;
    };

    if (expected == received) {
        if (check)
            check->authentic = !keys.isEmpty();
        for (const KLID& id : qAsConst(missing)) {
            QByteArray key;
            QString server;
            getSpaceKeyAndEncodedServerString(id, key, server, true);
        }
        if (code == ATransfer::eHostServerErrorTimeLapse)
            noteServerTime();
        return result;
    }
    if (!received.isEmpty())
        KL_CRITICAL << "Authorization failed" << expected.toHex() << "remote:" << received.toHex();
    else if (code == ATransfer::eHostServerErrorNoError)
        KL_CRITICAL << "Authorization failed" << expected.toHex() << "no remote authorisation hash sent";
    if (result.transfer.getHostServerStatus()) {
        KL_CRITICAL << "Exception contains status?" << uint(*result.transfer.getHostServerStatus())
                    << result.transfer.getMessage();
        result.transfer =
            ATransfer::makeProtocolError(true, ATransfer::eNoJob, ATransfer::eProtocolAuthenticationError, status);
    } else if (code == ATransfer::eHostServerErrorTimeLapse) {
        noteServerTime();
    } else if (code != ATransfer::eHostServerErrorNoError) {
        KL_CRITICAL << "ZODa3 Exception: (" << int(code) << ")" << result.transfer.getMessage();
    } else {
        result.transfer =
            ATransfer::makeProtocolError(true, ATransfer::eNoJob, ATransfer::eProtocolAuthenticationError, status);
    }
    return result;
}

bool CHostServerProtocolV3Private::getSpaceKeyAndEncodedServerString(KLID id, QByteArray& key,
                                                                     QString& encodedServerString, bool disableZODa3)
{
    if (id.number() == 0)
        return false;
    if (id.kind() == KLID::eSpace) {
        CSpaceManager* manager = CSpaceManager::instance();
        const QSharedPointer<CSpace> space =
            manager ? manager->debug_getSpace(id.number(), CSpace::LK_None, __FILE__, __LINE__)
                    : QSharedPointer<CSpace>();
        if (!space) {
            KL_CRITICAL << "unable to get SpaceEntry for space" << id.number();
            return false;
        }
        if (disableZODa3) {
            KL_INFO << "disabling ZODa3 for " << id.number();
            space->setZODa3SpaceIsCompatible(false);
            key.clear();
        } else {
            key = space->getSpaceURL().getPassword().toUtf8();
        }
        encodedServerString = space->getEncodedServerString();
        return true;
    }
    if (id.kind() == KLID::eInvitation) {
        const QString text =
            CZODa3Neighbours::invitationSpaceUrl ? CZODa3Neighbours::invitationSpaceUrl(id.number()) : QString();
        if (text.isEmpty()) {
            KL_CRITICAL << "unable to get Invitation" << id.number();
            return false;
        }
        CTransferUrl url;
        url.setEncodedUrl(text.toUtf8());
        key = url.getPassword().toUtf8();
        encodedServerString = url.asString(CTransferUrl::ServerComponents, true, CTransferUrl::Encoded);
        return true;
    }
    return false;
}

bool CHostServerProtocolV3Private::eatChecksumProgress(QByteArray& reply)
{
    int position = 0;
    while (position < reply.size() && reply.at(position) == '#') {
        if (reply.mid(position, 5) != "#pib=")
            return false;
        const int end = reply.indexOf('\n', position);
        if (end < 0)
            return false;
        position = end + 1;
    }
    reply.remove(0, position);
    return true;
}

// ---- the second try after a refused time stamp ----

bool CHostServerProtocolV3Private::beginTimeRetry(const ATransfer& result, qint64& previousDiff)
{
    if (result.getHostServerErrorCode() != ATransfer::eHostServerErrorTimeLapse || !m_LastCheck.serverTime)
        return false;
    previousDiff = m_TimeDiff;
    m_TimeDiff = *m_LastCheck.serverTime - nowSeconds();
    KL_WARNING << "the server refused the time stamp; trying once more with its clock difference" << m_TimeDiff;
    return true;
}

void CHostServerProtocolV3Private::endTimeRetry(qint64 previousDiff)
{
    if (!m_LastCheck.authentic) {
        // Only a reply signed with a Space key may move our clock.
        KL_WARNING << "clock difference not confirmed by an authentic reply; keeping" << previousDiff;
        m_TimeDiff = previousDiff;
        return;
    }
    const QString server = m_LastCheck.encodedServerString;
    CSpaceManager* manager = CSpaceManager::instance();
    CDBHost host = manager && !server.isEmpty() ? manager->getHostInfo(server) : CDBHost();
    if (server.isEmpty() || (host.getHostName().isEmpty() && host.getEncryptedUrl().isEmpty())) {
        klPrintAssert("!info.isEmpty() && !encodedServerString.isEmpty()", __FILE__, __LINE__);
        return;
    }
    host.setTimeDiffFromServerTime(nowSeconds() + m_TimeDiff);
    if (!CZODa3Neighbours::storeHostInfo || !CZODa3Neighbours::storeHostInfo(server, m_LastCheck.spaceIds, host))
        KL_WARNING << "the host's clock difference could not be stored" << server;
}

COneSpaceReply CHostServerProtocolV3Private::requestOnce(const std::function<CV3Args()>& build,
                                                         const std::function<COneSpaceReply(const CV3Args&)>& send)
{
    CV3Args args = build();
    if (!args.isValid()) {
        COneSpaceReply reply;
        reply.transfer = invalidInput(ATransfer::eNoJob);
        return reply;
    }
    COneSpaceReply reply = send(args);
    qint64 previous = 0;
    if (beginTimeRetry(reply.transfer, previous)) {
        args = build();
        reply = send(args);
        endTimeRetry(previous);
    }
    return reply;
}

COneSpaceReply CHostServerProtocolV3Private::getOneSpaceChecked(ATransfer::Job job, const CTransferUrl& url,
                                                                const std::function<CV3Args()>& build, KLID id)
{
    COneSpaceReply reply = requestOnce(build, [&](const CV3Args& args) {
        return getOneSpace(job, args.getUrl(url), args.getAuthCode(), id);
    });
    reply.transfer.setJob(job);
    return reply;
}

// ---- the log of many Spaces ----

void CHostServerProtocolV3Private::getlogInternal(CTransferTypes::Type type, CDBHostFlag::Flags hostFlags,
                                                  const QVector<CSpaceInfo>& spaces, CSpacesReply& reply,
                                                  QByteArray& payload, bool& urlTooLong, QMap<QString, KLID>& ids)
{
    if (spaces.isEmpty()) {
        klPrintAssert("!spaces.isEmpty()", __FILE__, __LINE__);
        return;
    }
    ids.clear();
    CTransferUrl requestUrl = spaces.first().url;
    if (hostFlags.testFlag(CDBHostFlag::HttpsUsedByClients))
        requestUrl.setScheme(QStringLiteral("https"), requestUrl.getType());
    for (const CSpaceInfo& space : spaces)
        ids.insert(space.url.getUserName(), KLID(KLID::eSpace, space.spaceId));

    auto build = [&]() {
        CV3Args args(supportsProtocolVersion(), m_TimeDiff, "getlog");
        args.addRawPath(type == CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE ? "/snapshot" : "/protolog");
        QByteArray keys;
        for (const CSpaceInfo& space : spaces) {
            args.addSpidRid(space.url, space.restoreId);
            args.addArg("lpos", space.logPosition.toUtf8());
            if (space.modNo)
                args.addArg("mmod", *space.modNo);
            keys += space.url.getPassword().toUtf8();
        }
        args.addAuthArg(keys, true);
        return args;
    };

    QList<quint32> localIds;
    for (const CSpaceInfo& space : spaces)
        localIds.append(space.spaceId);

    auto sendOnce = [&](const CV3Args& args) -> bool {
        if (args.size() > kMaxGetlogRequest) {
            urlTooLong = true;
            return false;
        }
        KL_TRACE << "polling" << localIds;
        const CTransferUrl url = args.getUrl(requestUrl);
        sendAndRecieve_(url, true, [](CHTTPImpl* impl) { impl->get(CHTTPImpl::CDownloadRange(), nullptr); });
        if (getLastStatusCode() == 502) {
            CTransferUrl shown = url;
            shown.setUserInfo(QString());
            if (shown.toString(QUrl::FullyEncoded).toUtf8().size() > kMaxProxyUrl) {
                if (spaces.size() >= 2) {
                    urlTooLong = true;
                    return false;
                }
                klPrintAssert("spaces.size() >= 2", __FILE__, __LINE__);
            }
        }
        QByteArray envelope;
        QByteArray body;
        splitBody(m_Impl->getData(), envelope, body);
        m_LastCheck = CReplyCheck();
        reply = parseAndHandleSpacesReply(envelope, getLastStatus(), args.getAuthCode(), ids, &m_LastCheck);
        reply.transfer.setJob(ATransfer::eGetLog);
        for (COneSpaceReply& entry : reply.slist)
            entry.transfer.setJob(ATransfer::eGetLog);
        if (reply.transfer.hasError()) {
            KL_WARNING << "getLog failed" << logUrl(url) << reply.transfer;
            return true;
        }
        payload = body;
        if (reply.slist.size() == 1 && !payload.isEmpty()) {
            const COptional<quint64>& rlen = reply.slist.first().rlen;
            if (qint64(payload.size()) != qint64(rlen ? *rlen : 0)) {
                KL_CRITICAL << payload.size() << (rlen ? QString::number(*rlen) : QStringLiteral("null"))
                            << payload.toHex();
                klPrintAssert("qint64(data.size()) == qint64(jsonHeader.slist.first().rlen.getOrDefault(0))",
                              __FILE__, __LINE__);
            }
        }
        return true;
    };

    urlTooLong = false;
    CV3Args args = build();
    if (!args.isValid()) {
        reply = CSpacesReply();
        reply.transfer = invalidInput(ATransfer::eGetLog);
        return;
    }
    if (!sendOnce(args))
        return;
    qint64 previous = 0;
    if (beginTimeRetry(reply.transfer, previous)) {
        args = build();
        if (sendOnce(args))
            endTimeRetry(previous);
        else
            m_TimeDiff = previous;
    }
    // The server took a request stamped with our clock moved by the
    // difference: that is its clock as far as the rules by age need it.
    if (!reply.transfer.hasError() && m_LastCheck.authentic)
        CServerClock::noteAccepted(m_LastCheck.encodedServerString, m_TimeDiff * 1000);
}
