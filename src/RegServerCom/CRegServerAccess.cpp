#include "RegServerCom/CRegServerAccess.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/CPublicUserData.h"
#include "RegServerCom/CRegLogRedactor.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistrationReplies.h"
#include "core/CNetworkState.h"
#include "core/CTask.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/dude/CDUDESecrets.h"
#include "cryptography/dude/DUDE.h"
#include "db/CDBConnection.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "transfer/CHttpProtocol.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

using RegistrationReplies::keyStoreError;

namespace {

const char c_TemporaryKey[] = "$temporary-key$";
const int c_ServerKeyTimeoutMs = 5000;
const int c_MaxSends = 3;

// Key preparation (server keys fetched, key pairs made) for all transports of
// the process, one at a time: two threads never fetch the same server key or
// make the same key pair twice.
QMutex s_KeyPreparation;

// Holds s_KeyPreparation for a scope, unless the calling thread holds the
// database lock: a request sent inside a larger change (a member removed
// holds the database across the round trip) must not wait for a preparing
// thread that itself waits for the database lock, or neither goes on. Such a
// thread prepares alone; every key-store step of another preparer waits for
// its database lock meanwhile, so at worst a server key is fetched twice.
class CKeyPreparationLocker
{
public:
    CKeyPreparationLocker()
        : m_Locked(!CDBConnection::holdsDatabaseLock())
    {
        if (m_Locked)
            s_KeyPreparation.lock();
    }
    ~CKeyPreparationLocker()
    {
        if (m_Locked)
            s_KeyPreparation.unlock();
    }
    CKeyPreparationLocker(const CKeyPreparationLocker&) = delete;
    CKeyPreparationLocker& operator=(const CKeyPreparationLocker&) = delete;

private:
    const bool m_Locked;
};

QMutex s_ObserverMutex;
CRegServerAccess::PlainRequestObserver s_PlainRequestObserver;

// The process-wide database write lock (CDatabaseLock) is recursive for its
// holder, so the key store's own operations may take it again.

QString commandText(const char* command)
{
    return command ? QString::fromLatin1(command) : QStringLiteral("<none>");
}

QByteArray tag(const char* name, const QByteArray& value)
{
    return QByteArray("<") + name + '>' + value + "</" + name + '>';
}

// A reply that declares a document type could define entities that expand
// without bound: the server never sends one.
bool declaresDocumentType(const QByteArray& reply)
{
    return reply.contains("<!DOCTYPE") || reply.contains("<!doctype") || reply.contains("<!ENTITY") ||
           reply.contains("<!entity");
}

CRegistrationData* accountData(CRegistrationData* given)
{
    if (given)
        return given;
    return CKernel::sRegServer();
}

} // namespace

const char* CRegServerAccess::temporaryKeyName()
{
    return c_TemporaryKey;
}

CRegServerAccess::CRegServerAccess()
    : rsa_Protocol(new CHttpProtocol)
{
    bool ok = connect(rsa_Protocol, &CHttpProtocol::requestFinished, this, &CRegServerAccess::onRequestFinished);
    ok = connect(rsa_Protocol, &CHttpProtocol::downloadProgress, this, &CRegServerAccess::onDownloadProgress) && ok;
    if (!ok)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CRegServerAccess::~CRegServerAccess()
{
    delete rsa_Protocol;
}

void CRegServerAccess::setup(const QString& regServerName, const QString& serverKeyName, const CTransferUrl& url,
                             const QString& passPhrase)
{
    rsa_RegServerName = regServerName;
    rsa_ServerKeyName = serverKeyName;
    rsa_Url = url;
    rsa_PassPhrase = passPhrase;
    rsa_LastError = ATransfer();
    rsa_KeyVersion = regServerName.isEmpty() ? 0 : 2;
}

void CRegServerAccess::setURL(const CTransferUrl& url)
{
    rsa_Url = url;
}

void CRegServerAccess::abort()
{
    rsa_Protocol->abort();
}

void CRegServerAccess::setPlainRequestObserver(PlainRequestObserver observer)
{
    QMutexLocker lock(&s_ObserverMutex);
    s_PlainRequestObserver = std::move(observer);
}

QString CRegServerAccess::timeNow()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).left(22);
}

void CRegServerAccess::buildMessage(const char* command, const QByteArray& body, QByteArray& envelope) const
{
    envelope += "<?xml version='1.0' encoding='UTF-8' ?><keldarine>";
    envelope += "<version>" + QByteArray::number(rsa_Version) + "</version>";
    if (command)
        envelope += QByteArray("<command>") + command + "</command>";
    envelope += "<requesttime>" + timeNow().toUtf8() + "</requesttime>";
    if (!body.isEmpty())
        envelope += body;
    envelope += "</keldarine>";
}

QString CRegServerAccess::logUrl() const
{
    return m_RequestUrl.toLogString();
}

// ---- Exchange -----------------------------------------------------------------------------

bool CRegServerAccess::sendAndReceive(const QString& page, const char* command, int timeoutMs,
                                      const QByteArray& request, QByteArray& reply, CRegResult::Code& code)
{
    CTransferUrl url = rsa_Url;
    if (!page.isEmpty() && url.getUrl().path().endsWith(QLatin1Char('/')))
        url.setPath(url.getUrl().path(QUrl::FullyDecoded) + page);
    m_RequestUrl = url;
    if (!url.isValid()) {
        KL_CRITICAL << "sendAndReceive: URL is invalid!" << commandText(command);
        code = CRegResult::eRegServerUnknown;
        return false;
    }
    // A second request while this one waits would end the first one's wait:
    // refused before anything is posted.
    if (rsa_Loop.isRunning()) {
        klPrintAssert("!rsa_Loop.isRunning()", __FILE__, __LINE__);
        code = CRegResult::eRegInternalError;
        return false;
    }
    url.setVXID(QString());
    m_RequestUrl = url;
    rsa_Reply.clear();
    m_ReplyTooLarge = false;
    rsa_Protocol->post(request, url, timeoutMs);
    const int result = rsa_Loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (result == 42 && !rsa_Reply.isEmpty()) {
        reply = rsa_Reply;
        return true;
    }
    if (result == 42)
        KL_CRITICAL << "sendAndReceive: empty reply for" << commandText(command) << "URL:" << logUrl();
    else
        KL_CRITICAL << "sendAndReceive: comms failure for" << commandText(command) << "URL:" << logUrl();
    code = CRegResult::eRegCommsFailure;
    return false;
}

void CRegServerAccess::onDownloadProgress(qint64 bytes, qint64 total)
{
    if ((bytes > c_MaxReplySize || total > c_MaxReplySize) && !m_ReplyTooLarge) {
        m_ReplyTooLarge = true;
        KL_CRITICAL << "Reply of the registration server over" << c_MaxReplySize << "bytes refused";
        rsa_Protocol->abort();
    }
}

void CRegServerAccess::onRequestFinished(bool error)
{
    if (!error && !m_ReplyTooLarge) {
        rsa_Reply = rsa_Protocol->getLastContent();
        if (rsa_Reply.size() > c_MaxReplySize) {
            KL_CRITICAL << "Reply of the registration server over" << c_MaxReplySize << "bytes refused";
            rsa_Reply.clear();
            rsa_LastError = ATransfer();
            rsa_Loop.exit(43);
            return;
        }
        rsa_Loop.exit(42);
        return;
    }
    const CHTTPImpl::CStatus status = rsa_Protocol->client()->getLastStatus();
    rsa_LastError = ATransfer::makeNetworkError(false, ATransfer::eNoJob, status);
    KL_CRITICAL << "Error while Reg-Server-Operation..." << rsa_LastError;

    // The account's server is unreachable by name or in time: the network
    // state learns it at once, unless the ping URL itself failed.
    CRegServer* regServer = CRegServer::exists() ? CRegServer::instance() : nullptr;
    const int networkError = status.m_Error;
    if (regServer && !rsa_RegServerName.isEmpty() && rsa_RegServerName == regServer->getRegServerName() &&
        (networkError == QNetworkReply::HostNotFoundError || networkError == QNetworkReply::TimeoutError)) {
        const CTransferUrl ping = regServer->getPingUrl();
        const CTransferUrl::UrlComponents parts = CTransferUrl::Scheme | CTransferUrl::UserName |
                                                  CTransferUrl::Password | CTransferUrl::Host |
                                                  CTransferUrl::Port | CTransferUrl::Path;
        if (!ping.equals(rsa_Url, parts)) {
            if (CNetworkState* state = CNetworkState::instance())
                state->pingNetwork(regServer->getRegUserName(), true);
        }
    }
    rsa_Loop.exit(43);
}

// ---- Clear and plain requests ---------------------------------------------------------------

QStringList CRegServerAccess::acceptedOwners() const
{
    QStringList owners{QString::fromLatin1(c_TemporaryKey)};
    CRegistrationData* data = m_RegistrationData;
    if (!data && CRegServer::exists())
        data = CRegServer::instance();
    if (data && data->getRegServerDeviceID() != 0)
        owners << QStringLiteral("%1::%2").arg(data->getRegServerDeviceID()).arg(data->getRegServerName());
    return owners;
}

CRegResult::Code CRegServerAccess::checkReply(const char* command, QByteArray& reply, CXMLReader& reader,
                                              QString* replyText)
{
    if (reply.startsWith("-----BEGIN ")) {
        DUDE dude;
        dude.setAcceptedOwners(acceptedOwners());
        const QByteArray plain = dude.decrypt(CTask::isApplicationRunning, reply, rsa_PassPhrase.toUtf8());
        if (plain.isEmpty()) {
            KL_CRITICAL << "sendClearRequest: decryption failure for" << commandText(command) << "URL:" << logUrl();
            if (dude.getError()->getCode() != 0)
                KL_CRITICAL << "DUDE ERROR" << keyStoreError(dude);
            return CRegResult::eRegDecryptFailed;
        }
        reply = plain;
    }
    if (declaresDocumentType(reply)) {
        KL_CRITICAL << "sendClearRequest: invalid XML (document type)" << commandText(command) << "URL:" << logUrl();
        return CRegResult::eRegInvalidReply;
    }
    // The server answers in UTF-8; the byte search for a document type sees
    // nothing of the other encodings the parser would read.
    if (!CXMLReader::isPlainUtf8(reply)) {
        KL_CRITICAL << "sendClearRequest: invalid XML (not UTF-8)" << commandText(command) << "URL:" << logUrl();
        return CRegResult::eRegInvalidReply;
    }
    if (!reader.loadInXMLByByteArray(reply)) {
        KL_CRITICAL << "sendClearRequest: invalid XML" << commandText(command) << "URL:" << logUrl();
        return CRegResult::eRegInvalidReply;
    }
    CRegResult::Code code = CRegResult::eRegOK;
    if (hasException(&reader, code)) {
        KL_CRITICAL << "sendClearRequest: server exception" << commandText(command) << "URL:" << logUrl() << code;
        return code;
    }
    if (reader.getDocument().documentElement().tagName() != QLatin1String("keldarine")) {
        KL_CRITICAL << "sendClearRequest: <keldarine> missing" << commandText(command) << "URL:" << logUrl();
        KL_CRITICAL << "---- REPLY (first 500 bytes):";
        KL_CRITICAL << CRegLogRedactor::reply(reply.left(500)).constData();
        KL_CRITICAL << "----";
        return CRegResult::eRegInvalidReply;
    }
    if (replyText) {
        const int zero = reply.indexOf('\0');
        *replyText = QString::fromUtf8(zero < 0 ? reply : reply.left(zero));
    }
    return CRegResult::eRegOK;
}

CRegResult::Code CRegServerAccess::sendClearRequest(const QString& page, const char* command,
                                                    const QByteArray& request, const QByteArray& plainRequest,
                                                    QString* replyText, CXMLReader* reader, int timeoutMs)
{
    if (!(page.isEmpty() || page.endsWith(QLatin1String(".htm"))))
        klPrintAssert("page.isEmpty() || page.endsWith(\".htm\")", __FILE__, __LINE__);
    {
        QMutexLocker lock(&s_ObserverMutex);
        if (s_PlainRequestObserver)
            s_PlainRequestObserver(command, plainRequest);
    }
    CXMLReader localReader;
    CXMLReader& parsed = reader ? *reader : localReader;
    QByteArray reply;
    CRegResult::Code code = CRegResult::eRegOK;
    if (!sendAndReceive(page, command, timeoutMs, request, reply, code))
        return code;
    if (reply.isEmpty())
        return CRegResult::eRegCommsFailure;
    return checkReply(command, reply, parsed, replyText);
}

CRegResult::Code CRegServerAccess::sendPlainRequest(const QString& page, const char* command, const QByteArray& body,
                                                    QString* replyText, CXMLReader* reader, int timeoutMs)
{
    QByteArray envelope;
    buildMessage(command, body, envelope);
    const CRegResult::Code code = sendClearRequest(page, command, envelope, envelope, replyText, reader, timeoutMs);
    if (code == CRegResult::eRegServerUnknown && command && qstrcmp(command, "getRegServerList") != 0) {
        if (CRegServer* regServer = sRegServer())
            regServer->restoreRegServerUrl(rsa_RegServerName);
    }
    return code;
}

bool CRegServerAccess::hasException(CXMLReader* reader, CRegResult::Code& code)
{
    if (!reader)
        return false;
    const QString primary = reader->getValueDefNull(QStringLiteral("primarycode")).trimmed();
    if (primary.isEmpty())
        return false;
    bool number = false;
    const qint64 value = primary.toLongLong(&number);
    // 0 is no exception: the reply goes on to its checks.
    if (number && value == 0)
        return false;
    const QString secondary = reader->getValueDefNull(QStringLiteral("secondarycode"));
    const QString message = reader->getValueDefNull(QStringLiteral("message"));
    KL_CRITICAL << "SERVER EXCEPTION" << primary << "(" + secondary + ")"
                << CRegLogRedactor::redacted(message.toUtf8().size());
    code = number ? CRegResult::fromServerCode(value) : CRegResult::eRegServerError;
    return true;
}

// ---- Server key and encrypted requests ---------------------------------------------------------

CRegResult::Code CRegServerAccess::installServerKey()
{
    // The fetch runs without the database lock: other writers go on while
    // the server takes its time.
    CXMLReader reader;
    const CRegResult::Code fetched =
        sendPlainRequest(QStringLiteral("serverkey.htm"), nullptr, QByteArray(), nullptr, &reader, c_ServerKeyTimeoutMs);
    if (fetched != CRegResult::eRegOK)
        return fetched;
    const QByteArray first = keyBlockLineEnds(reader.getValueDefNull(QStringLiteral("publickey")).toUtf8());
    const QByteArray second = keyBlockLineEnds(reader.getValueDefNull(QStringLiteral("publickey2")).toUtf8());

    CDatabaseLock lock;
    DUDE dude;
    // The stored blocks go back when the new key does not import: a bad reply
    // must not leave the server without a key.
    QByteArray oldFirst;
    QByteArray oldSecond;
    dude.exportPrivateKey(rsa_ServerKeyName, oldFirst, oldSecond);
    if (!dude.deleteKey(rsa_ServerKeyName)) {
        KL_CRITICAL << "ERROR" << keyStoreError(dude);
        return CRegResult::eRegKeyImportFailed;
    }
    if (!dude.importKey(CTask::isApplicationRunning, rsa_ServerKeyName, first)) {
        KL_CRITICAL << "ERROR" << keyStoreError(dude);
        DUDE restore;
        restore.deleteKey(rsa_ServerKeyName);
        for (const QByteArray& block : {oldFirst, oldSecond}) {
            if (!block.isEmpty() && !restore.importKey(CTask::isApplicationRunning, rsa_ServerKeyName, block))
                KL_CRITICAL << "Server key not restored:" << keyStoreError(restore);
        }
        return CRegResult::eRegKeyImportFailed;
    }
    if (!second.isEmpty() && !dude.importKey(CTask::isApplicationRunning, rsa_ServerKeyName, second))
        KL_CRITICAL << "ERROR (key2)" << keyStoreError(dude);
    return CRegResult::eRegOK;
}

QByteArray CRegServerAccess::keyBlockLineEnds(const QByteArray& block)
{
    QByteArray lines = block;
    lines.replace("\r\n", "\n");
    lines.replace("\n", "\r\n");
    return lines;
}

bool CRegServerAccess::encryptForServer(const QByteArray& plain, QByteArray& encrypted, CRegResult::Code& code)
{
    {
        CKeyPreparationLocker preparation;
        bool present = false;
        {
            CDatabaseLock lock;
            present = DUDE().keyExist(rsa_ServerKeyName, unsigned(rsa_KeyVersion));
        }
        if (!present) {
            code = installServerKey();
            if (code != CRegResult::eRegOK) {
                if (!rsa_RegServerName.isEmpty())
                    KL_CRITICAL << "FAILED: Import key" << rsa_KeyVersion << "for" << rsa_RegServerName << "="
                                << rsa_ServerKeyName;
                else
                    KL_CRITICAL << "FAILED: Import key" << rsa_KeyVersion << "for" << rsa_ServerKeyName;
                bool any = false;
                {
                    CDatabaseLock lock;
                    any = DUDE().keyExist(rsa_ServerKeyName, 0);
                }
                if (!any)
                    return false;
            }
        }
    }
    DUDE dude;
    encrypted = dude.encrypt(CTask::isApplicationRunning, plain, rsa_ServerKeyName, CDUDESecrets::keyPassPhrase());
    if (!encrypted.isEmpty())
        return true;
    KL_CRITICAL << "ERROR" << keyStoreError(dude);
    code = CRegResult::eRegEncryptFailed;
    return false;
}

CRegResult::Code CRegServerAccess::sendRequest(const char* command, const QByteArray& body, QString* replyText,
                                               CXMLReader* reader, int timeoutMs)
{
    QByteArray envelope;
    buildMessage(command, body, envelope);
    CRegResult::Code code = CRegResult::eRegOK;
    for (int sends = 1;; ++sends) {
        QByteArray encrypted;
        if (!encryptForServer(envelope, encrypted, code)) {
            KL_CRITICAL << "Failed to encryptForServer!";
            return code;
        }
        code = sendClearRequest(QStringLiteral("service.htm"), command, encrypted, envelope, replyText, reader,
                                timeoutMs);
        if (code == CRegResult::eRegServerUnknown && command) {
            if (qstrcmp(command, "getRegServerList") == 0)
                return code;
            if (CRegServer* regServer = sRegServer())
                regServer->restoreRegServerUrl(rsa_RegServerName);
        }
        if (code != CRegResult::eRegRetry || sends >= c_MaxSends)
            return code;
    }
}

// ---- Authorisation ----------------------------------------------------------------------------

QByteArray CRegServerAccess::textValue(const QString& value)
{
    static const char special[] = "\"&'<>";
    bool plain = true;
    for (const char* c = special; *c; ++c) {
        if (value.contains(QLatin1Char(*c))) {
            plain = false;
            break;
        }
    }
    if (plain)
        return value.toUtf8();
    if (!value.contains(QLatin1String("]]>")))
        return "<![CDATA[" + value.toUtf8() + "]]>";
    // The same entities as the public user data record writes.
    return CPublicUserData::escaped(value).toUtf8();
}

CRegResult::Code CRegServerAccess::getPublicAsTag(const QString& keyName, QByteArray& out, bool generate,
                                                  bool secondOnly)
{
    CKeyPreparationLocker preparation;
    const QByteArray keyPass = CDUDESecrets::keyPassPhrase();
    for (;;) {
        DUDE dude;
        QByteArray first;
        QByteArray second;
        if (dude.exportPublicKey(CTask::isApplicationRunning, keyName, keyPass, first, second)) {
            if (generate && first.isEmpty()) {
                if (!dude.generateNewKey(CTask::isApplicationRunning, keyName, keyPass)) {
                    KL_CRITICAL << "ERROR - generateNewKey()" << keyStoreError(dude);
                    return CRegResult::eRegServerError;
                }
                generate = false;
                continue;
            }
            if (!(secondOnly && !first.isEmpty()))
                out += tag("publickey", first);
            if (!second.isNull())
                out += tag("publickey2", second);
            return CRegResult::eRegOK;
        }
        if (DUDE::keyNotFound(dude.getError()->getCode())) {
            if (!generate)
                return CRegResult::eRegNoPublicKey;
            if (!dude.generateKey(CTask::isApplicationRunning, keyName, keyPass)) {
                KL_CRITICAL << "ERROR - generateKey()" << keyStoreError(dude);
                return CRegResult::eRegServerError;
            }
            generate = false;
            continue;
        }
        KL_CRITICAL << "ERROR - exportPublicKey()" << keyStoreError(dude);
        return CRegResult::eRegServerError;
    }
}

CRegResult::Code CRegServerAccess::getPublicAsTagByDeviceID(quint64 deviceId, QByteArray& out, bool generate,
                                                            const COptional<QString>& regServerName)
{
    QString server;
    if (regServerName)
        server = regServerName.value();
    else if (CRegistrationData* data = accountData(m_RegistrationData))
        server = data->getRegServerName();
    return getPublicAsTag(QStringLiteral("%1::%2").arg(deviceId).arg(server), out, generate, false);
}

CRegResult::Code CRegServerAccess::getTemporaryPublicAsTag(QByteArray& out, bool secondOnly)
{
    return getPublicAsTag(QString::fromLatin1(c_TemporaryKey), out, true, secondOnly);
}

CRegResult::Code CRegServerAccess::sendAuthorizedRequest(const char* command, const QByteArray& body,
                                                         QString* replyText, CXMLReader* reader, int timeoutMs,
                                                         CRegistrationData* registrationData)
{
    CRegistrationData* account = accountData(registrationData);
    if (!account)
        return CRegResult::eRegInternalError;
    struct CScopedAccount
    {
        CRegServerAccess* m_Access;
        ~CScopedAccount() { m_Access->m_RegistrationData = nullptr; }
    } scoped{this};
    m_RegistrationData = account;

    const quint64 deviceID = account->getRegServerDeviceID();
    const QString accountServer = account->getRegServerName();
    const QByteArray name = command ? QByteArray(command) : QByteArray();
    const bool formB = deviceID == 0 || name == "prelogin" || name == "authenticate";
    bool sentDeviceKey = false;

    QByteArray block = "<authorization>";
    if (!formB) {
        block += tag("deviceid", QByteArray::number(deviceID));
        if (rsa_RegServerName.isEmpty() || rsa_RegServerName == accountServer) {
            const QString hash = account->getLocalUserPasswordMD5();
            const QString shadowKey = account->getShadowKey();
            if (hash.isEmpty() && shadowKey.isEmpty())
                return CRegResult::eRegPasswordIncorrect;
            if (!hash.isEmpty())
                block += tag("md5password", textValue(hash));
            if (!shadowKey.isEmpty())
                block += tag("shadowkey", textValue(shadowKey));
        } else {
            const QString code = account->getAuthenticationCode();
            if (code.isEmpty())
                return CRegResult::eRegForeignServerNotAuthorized;
            block += tag("regserver", textValue(accountServer));
            block += tag("code", textValue(code));
            if (!account->haveSentPublicKey(rsa_RegServerName)) {
                const CRegResult::Code keys =
                    getPublicAsTagByDeviceID(deviceID, block, false, COptional<QString>(accountServer));
                if (keys != CRegResult::eRegOK)
                    return keys;
                sentDeviceKey = true;
            }
        }
        unsigned int status = 0;
        if (CSuperPIN* pin = CSuperPIN::instance())
            status = static_cast<unsigned int>(pin->getEncryptionStatus());
        const bool temporary = name == "setpassword" ||
                               ((name == "isActivated" || name == "superpinexchange") && status <= 1);
        if (temporary) {
            const CRegResult::Code keys = getTemporaryPublicAsTag(block, false);
            if (keys != CRegResult::eRegOK)
                return keys;
        }
    } else {
        CSettings* settings = CSettings::instance();
        const QString code = settings ? settings->getSettingAsString(CSetting::RegAuthorizationCode) : QString();
        // The code is the operator's and comes with its signed distributor
        // file; a program without one cannot speak for any operator.
        if (code.isEmpty()) {
            KL_ERROR << "The setting \"reg-authorization-code\" is missing: the distributor file names no "
                        "authorization code, so no request is sent to the registration server";
            return CRegResult::eRegClientNotPermitted;
        }
        block += tag("regserver", textValue(accountServer));
        block += tag("code", textValue(code));
        const CRegResult::Code keys = getTemporaryPublicAsTag(block, false);
        if (keys != CRegResult::eRegOK)
            return keys;
    }
    block += "</authorization>";
    block += body;
    const CRegResult::Code code = sendRequest(command, block, replyText, reader, timeoutMs);
    if (sentDeviceKey && code == CRegResult::eRegOK)
        account->setSentPublicKey(rsa_RegServerName, true);
    return code;
}

CRegResult::Code CRegServerAccess::sendRequestWithTempKey(const char* command, const QByteArray& body,
                                                          QString* replyText, CXMLReader* reader, int timeoutMs)
{
    QByteArray block = "<authorization>";
    const CRegResult::Code keys = getTemporaryPublicAsTag(block, true);
    if (keys != CRegResult::eRegOK)
        return keys;
    block += "</authorization>";
    block += body;
    return sendRequest(command, block, replyText, reader, timeoutMs);
}
