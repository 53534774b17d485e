// The command builder of the registration-server protocol. A caller makes one
// for a registration server, calls one or a few commands on it from its own
// thread and drops it. Each command writes its XML body with the tag
// builders, hands it to the transport (envelope, encryption, authorisation,
// the wait for the reply) and reads what it needs from the reply.
//
// Replies are the server's bytes: a number that does not read as one is an
// invalid reply, never a success, and replies reach the log only through
// CRegLogRedactor.
#pragma once

#include "RegServerCom/CRegResult.h"
#include "RegServerCom/CRegServerAccess.h"
#include "kernel/CKernel.h"
#include "transfer/CTransferUrl.h"

#include <QByteArray>
#include <QString>

class CPhrase;
class CRegServerData;
class CRegistrationData;
class CXMLReader;

class CRegistration : public CKernel
{
public:
    explicit CRegistration(const QString& regServerName);
    explicit CRegistration(CRegistrationData* data);
    explicit CRegistration(CRegServerData* server);
    virtual ~CRegistration();

    CRegistration(const CRegistration&) = delete;
    CRegistration& operator=(const CRegistration&) = delete;

    // ---- Binding to a server. With an invalid URL and a phrase given the
    // phrase says why and the earlier binding stays; without a phrase the
    // object is bound to the invalid URL and its requests fail with -1009.
    bool setName(const CTransferUrl& url, const QString& name, CPhrase* error);
    bool setName(const QString& name, CPhrase* error);
    bool setName(CRegistrationData* data, CPhrase* error);
    bool setName(CRegServerData* server, CPhrase* error);
    void setURL(const CTransferUrl& url);

    QString getRegServerName() const { return m_RegServerName; }
    CRegServerAccess& access() { return m_Access; }

    // ---- Tag builders: each appends one element to body.
    static void openTag(QByteArray& body, const QString& name);
    static void closeTag(QByteArray& body, const QString& name);
    // The value plain, in CDATA when it holds one of "&'<>, escaped when it
    // holds "]]>" as well.
    static void dataTag(QByteArray& body, const QString& name, const QString& value);
    static void dataTagBase64(QByteArray& body, const QString& name, const QByteArray& data);
    static void booleanTag(QByteArray& body, const QString& name, bool value);
    static void intTag(QByteArray& body, const QString& name, qint64 value);
    static void uintTag(QByteArray& body, const QString& name, quint64 value);
    // "<name>version</name>" with the program's extended version.
    static QByteArray versionTag(const QString& name);

    // ---- Key names in the key store
    QString getRegServerDudeID() const;
    QString getDeviceDudeID(quint64 deviceId) const;

    // The first element of that name as a 32-bit number; defaultValue when
    // missing or empty, 0 when it is no number.
    static int getIntValueFromXML(CXMLReader* reader, const char* name, int defaultValue);
    // The first element of that name as a decimal 64-bit number: false when
    // missing or empty; ok set false when it is there but no number.
    static bool readNumber(CXMLReader* reader, const char* name, qint64& value, bool& ok);

    // ---- Send wrappers of the authorised request
    // "intresult": a negative number is the result; 0 or more is stored in
    // intResult (when given) and the result is 0. Missing: -2000 when an
    // integer was asked for, else 0. Not a number: -1006.
    CRegResult::Code sendAuthorizedRequest(const char* command, QByteArray& body, quint64* intResult,
                                           CXMLReader* reader, int timeoutMs, CRegistrationData* data = nullptr);
    // The reply text, cut after its closing root tag; -2000 when empty.
    QString sendAuthorizedRequestGetString(const char* command, const QByteArray& body, CRegResult::Code& code,
                                           int timeoutMs);

    // ---- Login and registration
    QString getinfo(CRegResult::Code& code, CRegistrationData* data);
    CRegResult::Code tryConnect(const QString& ticket, const QString& userName, const QString& md5Password,
                                const QString& password, const QString& tmpPassword, const QString& deviceName,
                                const QString& distributor, const QString& clientDist, const QString& hardwareId,
                                const QString& platform, bool removeDevice, const QString& superPinPackage,
                                CXMLReader& reply);
    CRegResult::Code doRegister(QString ticket, QString email, bool emailSearchable, QString md5Password,
                                QString password, QString userName, QString deviceName, QString distributor,
                                QString language, QString session, QString clientDist, QString hardwareId,
                                QString platform, QString canvass, int capability, CXMLReader& reply);
    CRegResult::Code tryRegistration(const QString& deviceName, const QString& distributor, const QString& userName,
                                     const QString& md5Password, const QString& password, const QString& email,
                                     bool emailSearchable, const QString& language, const QString& session,
                                     const QString& clientDist, const QString& hardwareId, const QString& platform,
                                     const QString& canvass, int capability, CXMLReader& reply);
    CRegResult::Code authenticate(const QString& authToken, const QString& distributor, int capability,
                                  QString& userName, QString& md5Password, QString& shadowKey, QString& url);
    CRegResult::Code getPreLoginSettings(QString& distributor, QString& clientSettings, QString& serverName,
                                         QByteArray& regServerList, QString& url);
    CRegResult::Code getDeviceID(const QString& userName, const QString& messageType, quint64* deviceId,
                                 QString& serverVersion);
    // Fetches the device's public keys and imports them; the database lock
    // is held only around the imports, never across the request.
    CRegResult::Code installUserKey(quint64 deviceId);
    void removeMyKey(quint64 deviceId);

    // ---- Server list and ping
    QString getBalanceServer(CRegResult::Code& code);
    QString getRegServerList(CRegResult::Code& code);
    // A plain envelope to the URL set with setURL: -2000 when the server
    // cannot be reached, a negative "intresult" as it stands, else 0.
    CRegResult::Code pingRegServer();

    // The language code sent as "language": the application's language.
    static QString languageCode();

private:
    QString m_RegServerName;
    CRegServerAccess m_Access;
};
