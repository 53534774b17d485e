// Carries every request to the registration server: wraps the body in the
// XML request envelope, sends it with HTTP POST to a page of the server URL
// (plain, encrypted for the server's key, or with the device's authorisation
// block in front of the body), waits for the answer in a local event loop on
// the calling thread, decrypts answers sealed for this device, checks and
// parses them and detects server exceptions. Every outcome is a
// CRegResult::Code.
//
// Replies are outside bytes: they are capped before they are decrypted or
// parsed, a DOCTYPE is refused, and only this device's keys open sealed
// ones. Request bodies are never logged; reply excerpts go through
// CRegLogRedactor.
//
// One transport serves one request at a time on the thread it belongs to.
// Preparing public keys (fetching a server key, making a key pair) is
// serialised process-wide by one mutex and runs outside the database lock;
// the lock is taken only around the key store's checks and imports.
#pragma once

#include "RegServerCom/CRegResult.h"
#include "kernel/CKernel.h"
#include "misc/cont/COptional.h"
#include "transfer/ATransfer.h"
#include "transfer/CTransferUrl.h"

#include <QByteArray>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class CHttpProtocol;
class CRegistrationData;
class CXMLReader;

class CRegServerAccess : public QObject, public CKernel
{
    Q_OBJECT

public:
    // Replies above this size are refused unread.
    static constexpr qint64 c_MaxReplySize = 64 * 1024 * 1024;

    CRegServerAccess();
    ~CRegServerAccess() override;

    void setup(const QString& regServerName, const QString& serverKeyName, const CTransferUrl& url,
               const QString& passPhrase);
    void setURL(const CTransferUrl& url);
    CTransferUrl getURL() const { return rsa_Url; }
    QString getRegServerName() const { return rsa_RegServerName; }
    // Aborts the running request; the waiting call then fails.
    void abort();
    // The network error of the last failed request.
    ATransfer getLastError() const { return rsa_LastError; }

    // Local time "yyyy-MM-dd hh:mm:ss.zz": 22 characters.
    static QString timeNow();
    // Appends the envelope around body; a null command leaves its element out.
    void buildMessage(const char* command, const QByteArray& body, QByteArray& envelope) const;

    bool sendAndReceive(const QString& page, const char* command, int timeoutMs, const QByteArray& request,
                        QByteArray& reply, CRegResult::Code& code);
    CRegResult::Code sendClearRequest(const QString& page, const char* command, const QByteArray& request,
                                      const QByteArray& plainRequest, QString* replyText, CXMLReader* reader,
                                      int timeoutMs);
    CRegResult::Code sendPlainRequest(const QString& page, const char* command, const QByteArray& body,
                                      QString* replyText, CXMLReader* reader, int timeoutMs);
    // Whether a parsed reply reports a server exception; code then holds the
    // mapped result. A primary code of 0 is no exception; one that is no
    // number is a server error.
    static bool hasException(CXMLReader* reader, CRegResult::Code& code);

    // ---- Server key and encrypted requests
    CRegResult::Code installServerKey();
    bool encryptForServer(const QByteArray& plain, QByteArray& encrypted, CRegResult::Code& code);
    CRegResult::Code sendRequest(const char* command, const QByteArray& body, QString* replyText, CXMLReader* reader,
                                 int timeoutMs);

    // ---- Authorisation and public-key tags
    CRegResult::Code getPublicAsTag(const QString& keyName, QByteArray& out, bool generate, bool secondOnly);
    CRegResult::Code getPublicAsTagByDeviceID(quint64 deviceId, QByteArray& out, bool generate,
                                              const COptional<QString>& regServerName = COptional<QString>());
    CRegResult::Code getTemporaryPublicAsTag(QByteArray& out, bool secondOnly);
    CRegResult::Code sendAuthorizedRequest(const char* command, const QByteArray& body, QString* replyText,
                                           CXMLReader* reader, int timeoutMs,
                                           CRegistrationData* registrationData = nullptr);
    CRegResult::Code sendRequestWithTempKey(const char* command, const QByteArray& body, QString* replyText,
                                            CXMLReader* reader, int timeoutMs);

    // A text value as the command builder writes it: as it is, in CDATA when
    // it holds one of "&'<>, escaped when it also holds "]]>".
    static QByteArray textValue(const QString& value);

    // Tests watch the plain envelope of every request (never logged).
    using PlainRequestObserver = std::function<void(const char* command, const QByteArray& plainRequest)>;
    static void setPlainRequestObserver(PlainRequestObserver observer);

    static const char* temporaryKeyName();

    // The checks of a received reply: decrypted when sealed for this device,
    // refused with a document type, parsed, searched for an exception and
    // for its root. The reply becomes the plain bytes.
    CRegResult::Code checkReply(const char* command, QByteArray& reply, CXMLReader& reader, QString* replyText);
    // A key block read back from XML with bare LF line ends gets its CR LF
    // back: the key store's reader needs them.
    static QByteArray keyBlockLineEnds(const QByteArray& block);

public slots:
    void onRequestFinished(bool error);

private slots:
    void onDownloadProgress(qint64 bytes, qint64 total);

private:
    // The key-store names whose private keys may open a sealed reply.
    QStringList acceptedOwners() const;
    QString logUrl() const;

    QString rsa_RegServerName;
    QString rsa_ServerKeyName;
    CTransferUrl rsa_Url;
    QString rsa_PassPhrase;
    qint32 rsa_Version = 1000;
    qint32 rsa_KeyVersion = 0;
    CHttpProtocol* rsa_Protocol = nullptr;
    QByteArray rsa_Reply;
    QEventLoop rsa_Loop;
    ATransfer rsa_LastError;
    // The URL the running request went to, for its log lines.
    CTransferUrl m_RequestUrl;
    // Set while an authorised request runs for given registration data.
    CRegistrationData* m_RegistrationData = nullptr;
    bool m_ReplyTooLarge = false;
};
