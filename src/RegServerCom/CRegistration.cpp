#include "RegServerCom/CRegistration.h"

#include "IniFile/CVersionNumber.h"
#include "IniFile/CXMLReader.h"
#include "RegServerCom/CRegLogRedactor.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerData.h"
#include "RegServerCom/CRegistrationData.h"
#include "RegServerCom/CRegistrationReplies.h"
#include "app/CTranslations.h"
#include "core/CTask.h"
#include "cryptography/dude/CDUDESecrets.h"
#include "cryptography/dude/DUDE.h"
#include "db/CDBConnection.h"
#include "kernel/CGlobal.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"
#include "kernel/CUtil.h"

#include <QLocale>

using RegistrationReplies::keyStoreError;
using RegistrationReplies::optionalTag;

namespace {

const int c_LoginTimeoutMs = 5000;

// A reply as it may reach the log: secrets shown only by their length.
QString loggedReply(CXMLReader& reader)
{
    return QString::fromUtf8(CRegLogRedactor::reply(reader.toString().toUtf8()));
}

QString registrationDistributorCode()
{
    return CSettings::instance()->getDistributorCode();
}

// A key block up to its first zero byte, as the key store reads it.
QByteArray keyBlock(const QString& text)
{
    QByteArray block = text.toUtf8();
    const int zero = block.indexOf('\0');
    if (zero >= 0)
        block.truncate(zero);
    return CRegServerAccess::keyBlockLineEnds(block);
}

} // namespace

CRegistration::CRegistration(const QString& regServerName)
{
    if (!regServerName.isEmpty())
        setName(regServerName, nullptr);
}

CRegistration::CRegistration(CRegistrationData* data)
{
    setName(data, nullptr);
}

CRegistration::CRegistration(CRegServerData* server)
{
    setName(server, nullptr);
}

CRegistration::~CRegistration() = default;

bool CRegistration::setName(const CTransferUrl& url, const QString& name, CPhrase* error)
{
    if (!url.isValid()) {
        if (error) {
            *error = name.isEmpty() ? CPhrase(145) : CPhrase(146, name);
            return false;
        }
        if (name.isEmpty())
            KL_CRITICAL << "Invalid URL, no Reg Server specified";
        else
            KL_CRITICAL << "Invalid URL, or Reg Server name found" << name;
    }
    m_RegServerName = name;
    m_Access.setup(name, getRegServerDudeID(), CRegistrationData::settingsAppliedUrl(url),
                   QString::fromUtf8(CDUDESecrets::keyPassPhrase()));
    return true;
}

bool CRegistration::setName(const QString& name, CPhrase* error)
{
    CTransferUrl url;
    if (!name.isEmpty())
        url = CKernel::sRegServer()->getRegServerUrlByName(name);
    return setName(url, name, error);
}

bool CRegistration::setName(CRegistrationData* data, CPhrase* error)
{
    QString name;
    CTransferUrl url;
    if (data) {
        name = data->getRegServerName();
        if (!name.isEmpty())
            url = data->getRegServerUrlByName(name);
    }
    return setName(url, name, error);
}

bool CRegistration::setName(CRegServerData* server, CPhrase* error)
{
    QString name;
    CTransferUrl url;
    if (server) {
        name = server->getRegServerName();
        if (!name.isEmpty())
            url = server->getRegServerUrl();
    }
    return setName(url, name, error);
}

void CRegistration::setURL(const CTransferUrl& url)
{
    m_Access.setURL(url);
}

// ---- Tag builders ---------------------------------------------------------------------

void CRegistration::openTag(QByteArray& body, const QString& name)
{
    body += '<' + name.toUtf8() + '>';
}

void CRegistration::closeTag(QByteArray& body, const QString& name)
{
    body += "</" + name.toUtf8() + '>';
}

void CRegistration::dataTag(QByteArray& body, const QString& name, const QString& value)
{
    openTag(body, name);
    body += CRegServerAccess::textValue(value);
    closeTag(body, name);
}

void CRegistration::dataTagBase64(QByteArray& body, const QString& name, const QByteArray& data)
{
    openTag(body, name);
    body += data.toBase64();
    closeTag(body, name);
}

void CRegistration::booleanTag(QByteArray& body, const QString& name, bool value)
{
    openTag(body, name);
    body += value ? "true" : "false";
    closeTag(body, name);
}

void CRegistration::intTag(QByteArray& body, const QString& name, qint64 value)
{
    openTag(body, name);
    body += QByteArray::number(value);
    closeTag(body, name);
}

void CRegistration::uintTag(QByteArray& body, const QString& name, quint64 value)
{
    openTag(body, name);
    body += QByteArray::number(value);
    closeTag(body, name);
}

QByteArray CRegistration::versionTag(const QString& name)
{
    QByteArray element;
    openTag(element, name);
    element += CVersionNumber().toExtendedKernelString().toUtf8();
    closeTag(element, name);
    return element;
}

// ---- Key names and reply reading ------------------------------------------------------

QString CRegistration::getRegServerDudeID() const
{
    return m_RegServerName.isEmpty() ? QString() : QStringLiteral("regserver::%1").arg(m_RegServerName);
}

QString CRegistration::getDeviceDudeID(quint64 deviceId) const
{
    return QStringLiteral("%1::%2").arg(deviceId).arg(m_RegServerName);
}

int CRegistration::getIntValueFromXML(CXMLReader* reader, const char* name, int defaultValue)
{
    const QString text = reader->getStringValue(QLatin1String(name), QString());
    if (text.isEmpty())
        return defaultValue;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

bool CRegistration::readNumber(CXMLReader* reader, const char* name, qint64& value, bool& ok)
{
    const QString text = reader->getStringValue(QLatin1String(name), QString());
    ok = false;
    value = 0;
    if (text.isEmpty())
        return false;
    value = text.trimmed().toLongLong(&ok);
    if (!ok)
        value = 0;
    return true;
}

// ---- Send wrappers --------------------------------------------------------------------

CRegResult::Code CRegistration::sendAuthorizedRequest(const char* command, QByteArray& body, quint64* intResult,
                                                      CXMLReader* reader, int timeoutMs, CRegistrationData* data)
{
    CXMLReader own;
    CXMLReader* replyReader = reader ? reader : &own;
    const CRegResult::Code code =
        m_Access.sendAuthorizedRequest(command, body, nullptr, replyReader, timeoutMs, data);
    if (code != CRegResult::eRegOK)
        return code;
    qint64 value = 0;
    bool ok = false;
    if (readNumber(replyReader, "intresult", value, ok)) {
        // A garbled number is no success.
        if (!ok) {
            KL_CRITICAL << "Error in Reg Server response" << loggedReply(*replyReader);
            return CRegResult::eRegInvalidReply;
        }
        if (value < 0)
            return static_cast<CRegResult::Code>(static_cast<qint32>(value));
        if (intResult)
            *intResult = static_cast<quint64>(value);
        return CRegResult::eRegOK;
    }
    if (intResult) {
        KL_CRITICAL << "ERROR in XML. Expected <intresult>-value is missing: " << loggedReply(*replyReader);
        return CRegResult::eRegCommsFailure;
    }
    return CRegResult::eRegOK;
}

QString CRegistration::sendAuthorizedRequestGetString(const char* command, const QByteArray& body,
                                                      CRegResult::Code& code, int timeoutMs)
{
    QString reply;
    code = m_Access.sendAuthorizedRequest(command, body, &reply, nullptr, timeoutMs, nullptr);
    if (code != CRegResult::eRegOK)
        return QString();
    if (reply.isEmpty()) {
        code = CRegResult::eRegCommsFailure;
        return QString();
    }
    CUtil::chopAfter(reply, "</keldarine>");
    return reply;
}

// ---- Login and registration -----------------------------------------------------------

QString CRegistration::getinfo(CRegResult::Code& code, CRegistrationData* data)
{
    CRegistrationData* account = data ? data : static_cast<CRegistrationData*>(CKernel::sRegServer());
    QByteArray body = versionTag(QStringLiteral("clientversion"));
    dataTag(body, QStringLiteral("deviceid"), QString::number(account->getRegServerDeviceID()));
    dataTag(body, QStringLiteral("clienttype"), CSettings::instance()->getClientType());
    dataTag(body, QStringLiteral("hardwareid"), CSettings::instance()->getHardwareID());
    QString reply;
    code = m_Access.sendAuthorizedRequest("getinfo", body, &reply, nullptr, 0, data);
    if (code != CRegResult::eRegOK)
        return QString();
    if (reply.isEmpty()) {
        code = CRegResult::eRegCommsFailure;
        return QString();
    }
    return reply;
}

CRegResult::Code CRegistration::tryConnect(const QString& ticket, const QString& userName,
                                           const QString& md5Password, const QString& password,
                                           const QString& tmpPassword, const QString& deviceName,
                                           const QString& distributor, const QString& clientDist,
                                           const QString& hardwareId, const QString& platform, bool removeDevice,
                                           const QString& superPinPackage, CXMLReader& reply)
{
    QByteArray body = "<enduser>";
    optionalTag(body, "ticket", ticket);
    optionalTag(body, "username", userName);
    optionalTag(body, "md5password", md5Password);
    optionalTag(body, "password", password);
    optionalTag(body, "tmppassword", tmpPassword);
    optionalTag(body, "devicename", deviceName);
    optionalTag(body, "distributor", distributor);
    optionalTag(body, "clientdist", clientDist);
    booleanTag(body, QStringLiteral("removedevice"), removeDevice);
    body += versionTag(QStringLiteral("clientversion"));
    optionalTag(body, "hardwareid", hardwareId);
    optionalTag(body, "platform", platform);
    dataTag(body, QStringLiteral("language"), CTranslations::instance()->currentAppLanguageCode());
    body += "</enduser>";
    optionalTag(body, "superpinpackage", superPinPackage);
    return m_Access.sendRequestWithTempKey("connect", body, nullptr, &reply, c_LoginTimeoutMs);
}

CRegResult::Code CRegistration::doRegister(QString ticket, QString email, bool emailSearchable,
                                           QString md5Password, QString password, QString userName,
                                           QString deviceName, QString distributor, QString language,
                                           QString session, QString clientDist, QString hardwareId,
                                           QString platform, QString canvass, int capability, CXMLReader& reply)
{
    QByteArray body = "<enduser>";
    // Ticket and address are typed by the user: written by the text rule
    // like every other value, so that no markup of theirs reaches the
    // request.
    optionalTag(body, "ticket", ticket);
    optionalTag(body, "email", email);
    body += QByteArray("<emailsearchable>") + (emailSearchable ? "true" : "false") + "</emailsearchable>";
    optionalTag(body, "md5password", md5Password);
    optionalTag(body, "password", password);
    optionalTag(body, "username", userName);
    optionalTag(body, "devicename", deviceName);
    optionalTag(body, "distributor", distributor);
    body += versionTag(QStringLiteral("clientversion"));
    optionalTag(body, "language", language);
    optionalTag(body, "session", session);
    optionalTag(body, "clientdist", clientDist);
    optionalTag(body, "hardwareid", hardwareId);
    optionalTag(body, "platform", platform);
    optionalTag(body, "canvass", canvass);
    if (capability > 0)
        dataTag(body, QStringLiteral("capability"), QString::number(capability));
    body += "</enduser>";
    return m_Access.sendRequestWithTempKey("register", body, nullptr, &reply, c_LoginTimeoutMs);
}

CRegResult::Code CRegistration::tryRegistration(const QString& deviceName, const QString& distributor,
                                                const QString& userName, const QString& md5Password,
                                                const QString& password, const QString& email,
                                                bool emailSearchable, const QString& language,
                                                const QString& session, const QString& clientDist,
                                                const QString& hardwareId, const QString& platform,
                                                const QString& canvass, int capability, CXMLReader& reply)
{
    return doRegister(QString(), email, emailSearchable, md5Password, password, userName, deviceName, distributor,
                      language, session, clientDist, hardwareId, platform, canvass, capability, reply);
}

CRegResult::Code CRegistration::authenticate(const QString& authToken, const QString& distributor, int capability,
                                             QString& userName, QString& md5Password, QString& shadowKey,
                                             QString& url)
{
    QByteArray body = versionTag(QStringLiteral("clientversion"));
    body += "<enduser>";
    dataTag(body, QStringLiteral("authtoken"), authToken);
    dataTag(body, QStringLiteral("distributor"), distributor);
    dataTag(body, QStringLiteral("clientdist"), registrationDistributorCode());
    dataTag(body, QStringLiteral("language"), CTranslations::instance()->currentAppLanguageCode());
    if (capability > 0)
        dataTag(body, QStringLiteral("capability"), QString::number(capability));
    body += "</enduser>";
    CXMLReader reader;
    const CRegResult::Code code =
        m_Access.sendAuthorizedRequest("authenticate", body, nullptr, &reader, c_LoginTimeoutMs, nullptr);
    if (code != CRegResult::eRegOK)
        return code;
    const QString status = reader.getStringValue(QStringLiteral("status"), QString());
    if (status.isEmpty()) {
        KL_CRITICAL << "ERROR authenticate XML" << loggedReply(reader);
        return CRegResult::eRegCommsFailure;
    }
    bool ok = false;
    const int number = status.trimmed().toInt(&ok);
    if (!ok) {
        KL_CRITICAL << "Error in Reg Server response" << loggedReply(reader);
        return CRegResult::eRegInvalidReply;
    }
    userName = reader.getStringValue(QStringLiteral("username"), QString());
    md5Password = reader.getStringValue(QStringLiteral("md5password"), QString());
    url = reader.getStringValue(QStringLiteral("url"), QString());
    shadowKey = reader.getStringValue(QStringLiteral("shadowkey"), QString());
    return static_cast<CRegResult::Code>(number);
}

CRegResult::Code CRegistration::getPreLoginSettings(QString& distributor, QString& clientSettings,
                                                    QString& serverName, QByteArray& regServerList, QString& url)
{
    QByteArray body = versionTag(QStringLiteral("clientversion"));
    body += "<enduser>";
    dataTag(body, QStringLiteral("userdist"), distributor);
    dataTag(body, QStringLiteral("clientdist"), registrationDistributorCode());
    dataTag(body, QStringLiteral("language"), CTranslations::instance()->currentAppLanguageCode());
    body += "</enduser>";
    CXMLReader reader;
    const CRegResult::Code code =
        m_Access.sendAuthorizedRequest("prelogin", body, nullptr, &reader, c_LoginTimeoutMs, nullptr);
    if (code != CRegResult::eRegOK)
        return code;
    qint64 n = 0;
    bool ok = false;
    if (!readNumber(&reader, "intresult", n, ok)) {
        KL_CRITICAL << "ERROR authenticate XML" << loggedReply(reader);
        return CRegResult::eRegCommsFailure;
    }
    // A garbled result is no success: nothing is taken from that reply.
    if (!ok) {
        KL_CRITICAL << "Error in Reg Server response" << loggedReply(reader);
        return CRegResult::eRegInvalidReply;
    }
    if (n == 0) {
        const QString settings = reader.getStringValue(QStringLiteral("clientsettings"), QString());
        if (!settings.isEmpty())
            clientSettings = settings;
    }
    if (n == CRegResult::eRegUserOnOtherServer)
        serverName = reader.getStringValue(QStringLiteral("servername"), QString());
    distributor = reader.getStringValue(QStringLiteral("distributor"), QString());
    const QString list = reader.getStringValue(QStringLiteral("regserverlist"), QString());
    if (!list.isEmpty())
        regServerList = list.toUtf8();
    url = reader.getStringValue(QStringLiteral("url"), QString());
    return static_cast<CRegResult::Code>(static_cast<qint32>(n));
}

CRegResult::Code CRegistration::getDeviceID(const QString& userName, const QString& messageType, quint64* deviceId,
                                            QString& serverVersion)
{
    QByteArray body;
    openTag(body, QStringLiteral("enduser"));
    dataTag(body, QStringLiteral("username"), userName);
    body += versionTag(QStringLiteral("clientversion"));
    closeTag(body, QStringLiteral("enduser"));
    dataTag(body, QStringLiteral("mtype"), messageType);
    CXMLReader reader;
    const CRegResult::Code code = m_Access.sendAuthorizedRequest("getdeviceid", body, nullptr, &reader, 0, nullptr);
    if (code != CRegResult::eRegOK)
        return code;
    serverVersion = reader.getStringValue(QStringLiteral("rver"), QString());
    qint64 id = 0;
    bool ok = false;
    if (!readNumber(&reader, "id", id, ok)) {
        KL_CRITICAL << "ERROR in XML. Expected <id>-value is missing: " << loggedReply(reader);
        return CRegResult::eRegCommsFailure;
    }
    if (!ok) {
        KL_CRITICAL << "Error in Reg Server response" << loggedReply(reader);
        return CRegResult::eRegInvalidReply;
    }
    if (id < 0)
        return static_cast<CRegResult::Code>(static_cast<qint32>(id));
    if (deviceId)
        *deviceId = static_cast<quint64>(id);
    return CRegResult::eRegOK;
}

CRegResult::Code CRegistration::installUserKey(quint64 deviceId)
{
    return fetchUserKey(deviceId, false);
}

CRegResult::Code CRegistration::fetchUserKey(quint64 deviceId, bool keepStored)
{
    QByteArray body = "<device><id>" + QByteArray::number(deviceId) + "</id></device>";
    CXMLReader reader;
    // The request waits for the server without the database lock: writers of
    // other threads go on meanwhile.
    const CRegResult::Code code =
        m_Access.sendAuthorizedRequest("getkey", body, nullptr, &reader, c_LoginTimeoutMs, nullptr);
    if (code != CRegResult::eRegOK)
        return code;
    const QByteArray first = keyBlock(reader.getStringValue(QStringLiteral("publickey"), QString()));
    const QByteArray second = keyBlock(reader.getStringValue(QStringLiteral("publickey2"), QString()));
    const QString owner = getDeviceDudeID(deviceId);

    CDatabaseLock lock;
    DUDE dude;
    // Another thread may have stored the key while this one waited for the
    // server; that key stays.
    if (keepStored && dude.keyExist(owner, 0))
        return CRegResult::eRegOK;
    if (!dude.importKey(CTask::isApplicationRunning, owner, first)) {
        KL_CRITICAL << "ERROR" << keyStoreError(dude);
        return CRegResult::eRegKeyImportFailed;
    }
    if (!second.isEmpty() && !dude.importKey(CTask::isApplicationRunning, owner, second))
        KL_WARNING << "ERROR (key2)" << keyStoreError(dude);
    if (!dude.keyExist(owner, 0))
        klPrintAssert("dude.keyExist(device, 0)", __FILE__, __LINE__);
    return CRegResult::eRegOK;
}

void CRegistration::removeMyKey(quint64 deviceId)
{
    DUDE dude;
    if (!dude.deleteKey(getDeviceDudeID(deviceId)))
        KL_WARNING << "ERROR - deleteKey()" << keyStoreError(dude);
}

// ---- Server list and ping -------------------------------------------------------------

QString CRegistration::getBalanceServer(CRegResult::Code& code)
{
    return sendAuthorizedRequestGetString("getBalanceServer", versionTag(QStringLiteral("clientversion")), code, 0);
}

QString CRegistration::getRegServerList(CRegResult::Code& code)
{
    return sendAuthorizedRequestGetString("getRegServerList", versionTag(QStringLiteral("clientversion")), code, 0);
}

CRegResult::Code CRegistration::pingRegServer()
{
    CXMLReader reader;
    if (m_Access.sendPlainRequest(QString(), nullptr, QByteArray(), nullptr, &reader, c_LoginTimeoutMs) !=
        CRegResult::eRegOK)
        return CRegResult::eRegCommsFailure;
    qint64 value = 0;
    bool ok = false;
    if (!readNumber(&reader, "intresult", value, ok)) {
        KL_CRITICAL << "ERROR in XML. Expected <intresult>-value is missing: " << loggedReply(reader);
        return CRegResult::eRegCommsFailure;
    }
    // A garbled answer is no proof that the server is there.
    if (!ok) {
        KL_CRITICAL << "Error in Reg Server response" << loggedReply(reader);
        return CRegResult::eRegInvalidReply;
    }
    return value < 0 ? static_cast<CRegResult::Code>(static_cast<qint32>(value)) : CRegResult::eRegOK;
}
