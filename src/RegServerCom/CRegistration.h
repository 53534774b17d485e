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
#include "core/CServer.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"
#include "transfer/CTransferUrl.h"

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QStringList>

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

    // ---- Account data, search and messages
    // The depot bytes the server hands out for the account; flags gain
    // IsRegServerDepot and the marks of the reply, none is cleared.
    QByteArray getDepot(CRegResult::Code& code, QFlags<CServer::FlagsEnum>& flags);
    QByteArray getUserData(CRegResult::Code& code, const QString& dataGlobalId, const QString& dataType,
                           quint64 deviceId);
    // A reply for another user changes nothing; a profile that does not
    // decrypt gives -1004 with pubMod and email already set.
    CRegResult::Code getPublicUserData(quint64 userId, const QString& pubDataSecret, quint64& pubMod, QString& email,
                                       QString& pubUserData, QString& serverVersion, QString& minVersion);
    CRegResult::Code getUserDataChangeList(const QString& changeList, QString& newChangeList);
    CRegResult::Code searchByPhrase(bool lookupEmail, const QString& phrase, bool askKlns, const QString& distributor,
                                    CXMLReader* reader);
    QString recieve(const QString& distributor, const QString& media, const QString& platform, int lastMessageId,
                    CRegResult::Code& code);

    // ---- Messages to users
    // The integer-result send with the integer dropped: "intresult" must be
    // there.
    CRegResult::Code sendAuthorizedRequestIntResult(const char* command, QByteArray& body, int timeoutMs,
                                                    CRegistrationData* data);
    // One message encrypted for one device; the reply names the next device
    // of the user (0: none left) through nextDeviceId.
    CRegResult::Code sendToDevice(quint64 deviceId, const QString& message, const char* command,
                                  const QString& spaceHash, const QString& messageType, quint64* nextDeviceId);
    // The message to every device of the user, along the chain the server
    // names; a device named twice, or more than c_MaxDeviceChain devices,
    // end it with -1006.
    CRegResult::Code send(const QString& userName, const QString& message, const char* command,
                          const QString& spaceHash, const QString& messageType, QString& serverVersion);
    CRegResult::Code invite(const QString& userName, const QString& message, const QString& spaceHash,
                            const QString& messageType, QString& serverVersion);
    CRegResult::Code notifyEMailChange(const QString& userName, const QString& message, const QString& messageType);
    CRegResult::Code revoke(const QString& userName, const QString& email, const QString& spaceHash, bool ownSpace);
    CRegResult::Code sendEmail(const QString& userName, const QString& email, const QString& text,
                               const QString& spaceName, const QString& distributor, int invitationType);
    // Store and forward: encrypted for the registration server's own key.
    CRegResult::Code sendsf(const QString& email, const QString& userName, const QString& message,
                            const QString& spaceHash);
    CRegResult::Code deleteMessage(quint32 messageId);
    CRegResult::Code sendNotification(const QString& distributor, quint32 type, const QStringList& receivers,
                                      const QString& subject, const QString& text, QString& failureList);

    static constexpr int c_MaxDeviceChain = 1000;

    // ---- Account maintenance
    CRegResult::Code getParcels(const QByteArray& parcelList, CXMLReader* reader);
    CRegResult::Code setParcels(const QByteArray& parcelList, CXMLReader* reader);
    CRegResult::Code relogin(CXMLReader* reader);
    CRegResult::Code removeDevice(CRegistrationData* data);
    CRegResult::Code getActivationMail();
    CRegResult::Code changeEmail(const QString& email);
    // -1000 while the account is not activated.
    CRegResult::Code isActivatedbyLink(QString& shadowKey, quint64& capability, QString& superPinPackage,
                                       QString& recoveryData, CRegistrationData* data);
    CRegResult::Code changePasswordByTmpPassword(const QString& userName, const QString& newMd5Password,
                                                 const QString& newPassword, const QString& tmpPassword,
                                                 QString& shadowKey);
    CRegResult::Code changePassword(const QString& newMd5Password, const QString& newPassword, QString& shadowKey,
                                    quint64& capability, QString& superPinPackage, CRegistrationData* data);
    CRegResult::Code queryCapability(const QString& action, quint64 capabilityBits, quint64* capability,
                                     quint64* serverCapability);
    CRegResult::Code superpinexchange(const QString& hash, QString& package, quint64& capability,
                                      QString& recoveryData, CRegistrationData* data);
    CRegResult::Code sendPassword(const QString& userName, const QString& distributor, QString& url,
                                  QString& serverName);
    CRegResult::Code testSuperPin(const QString& userName, const QString& distributor, QString& url,
                                  QString& serverName);
    // The encrypted request of a client that is not logged in: "intresult"
    // must be a number; a negative one hands back "url" and "servername".
    CRegResult::Code sendRequest(const char* command, const QByteArray& body, QString& url, QString& serverName,
                                 int timeoutMs);

    // ---- Media
    // Writes the "main" and "wizard" items of the reply into folder; an
    // item whose name is no single file name is skipped.
    CRegResult::Code requestMediaUpdate(unsigned long long deviceID, const CPath& folder, const QString& distributor,
                                        const QString& language);
    void writeFileToDisk(QByteArray& base64Data, CPath path, QByteArray md5);

    // ---- Public data
    CRegResult::Code setinfo(const QString& language, const QString& publicData, const QString& blobType,
                             const QString& blobID, const QByteArray& blobContent);
    // A blob that does not decrypt gives -1004 and leaves blob unchanged.
    CRegResult::Code getUserBlob(const QString& pubDataSecret, const QString& blobID, QByteArray& blob);

private:
    // The device's keys: fetched without the database lock, imported under
    // it; with keepStored a key another thread stored meanwhile stays.
    CRegResult::Code fetchUserKey(quint64 deviceId, bool keepStored);

    QString m_RegServerName;
    CRegServerAccess m_Access;
};
