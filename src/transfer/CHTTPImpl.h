// The HTTP client through which all server traffic passes. One client runs
// one request at a time on the network manager of its thread: it builds the
// request (explicit Host and User-Agent, byte ranges, WebDAV and host-server
// headers), watches it with a time-out, moves the body into a device or its
// own buffer, answers server challenges and SSL errors and reports the
// outcome as requestFinished(error) plus a status record. It never follows
// redirects by itself: the caller decides with followRedirect.
//
// Every answer is treated as hostile until read: the client asks for bodies
// without content coding and refuses a coded one, keeps no more of a body in
// memory than a bound (the request fails the moment it is passed), and ends a
// request whose transfer does not keep up a least average rate, however the
// bytes trickle in.
//
// Credentials handed over with addAuthorization belong to the origin
// (scheme, host, port) of the request URL they came with: they answer only
// challenges from that origin and are dropped on a redirect elsewhere. The
// URL handed to Qt never carries user information.
#pragma once

#include "IniFile/CIniFileSettings.h"
#include "transfer/CKL2Session.h"
#include "transfer/CTransferUrl.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QByteArray>
#include <QDebug>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslError>
#include <QString>
#include <QTimer>

class CMultipartFormData;
class QNetworkAccessManager;
class QThread;

// One network manager per thread, handed out until the application stops.
// One network manager per thread and set of credentials. Qt keeps the
// credentials that once worked for a server in its manager and offers them to
// later requests on its own, so a manager shared by clients with different
// credentials would let a wrong password, or none, pass after a right one.
class CNAMPool
{
public:
    CNAMPool() = default;
    ~CNAMPool();

    // credentialKey: empty for requests without credentials, else a digest
    // naming server, user and password.
    QNetworkAccessManager* aquire(const QByteArray& credentialKey = QByteArray());
    // Releases every manager of the calling thread.
    void release();
    void releaseAll();
    // Hands managers out again (tests that released the pool).
    void reopen();

private:
    QMap<QPair<QThread*, QByteArray>, QNetworkAccessManager*> m_Managers;
    QMutex m_Mutex;
    bool m_Released = false;
};

class CHTTPImpl : public QObject
{
    Q_OBJECT

public:
    // The outcome of one request: network error, SSL errors, HTTP status
    // code (0 without reply), method and error text.
    class CStatus
    {
    public:
        CStatus() = default;
        CStatus(int error, int statusCode, const QString& method, const QList<QSslError>& sslErrors,
                const QString& errorString)
            : m_Error(error)
            , m_SslErrors(sslErrors)
            , m_StatusCode(statusCode)
            , m_Method(method)
            , m_ErrorString(errorString)
        {
        }

        QNetworkReply::NetworkError error() const { return QNetworkReply::NetworkError(m_Error); }

        int m_Error = QNetworkReply::NoError;
        QList<QSslError> m_SslErrors;
        int m_StatusCode = 0;
        QString m_Method;
        QString m_ErrorString;
    };

    // First byte and number of bytes; a length of 0 means to the end.
    struct CDownloadRange
    {
        CDownloadRange() = default;
        CDownloadRange(quint64 seekPos, quint64 length) : m_SeekPos(seekPos), m_Length(length) {}
        quint64 m_SeekPos = 0;
        quint64 m_Length = 0;
    };

    // eQueryListing: sizes, kinds and modification times of a folder's
    // entries (a log page read by a member).
    // eQueryFolderStamp: a folder's own time and entity tag, which change
    // with its entries on most servers.
    enum CPropfindQuery { eQueryProperties = 0, eQueryDisplayName = 1, eQueryListing = 2, eQueryFolderStamp = 3 };
    // The lock depth of a folder with everything below it.
    static constexpr int s_DepthInfinity = -1;
    enum TimeoutValue { eInitialTimeout = 0, eProgressTimeout = 1 };
    // Bytes of a download body read ahead of the device it goes into: the
    // network is not read further until the device took them.
    static constexpr qint64 s_ReadAheadLimit = 1024 * 1024;
    // The largest body a request keeps in memory (no device of the caller
    // takes it): host-server log pages of 8 MiB fit. A larger answer is
    // cut off there and the request fails.
    static constexpr qint64 s_MemoryBodyLimit = 64 * 1024 * 1024;
    // The largest PROPFIND answer read: a listing of a page folder is far
    // smaller.
    static constexpr qint64 s_ListingBodyLimit = 4 * 1024 * 1024;
    // The least average rate (bytes per second, sent and received together)
    // a request must keep up from its start: at any moment it may have run
    // the grace time plus one second for every that many bytes moved so
    // far. A slower one ends as timed out, so a server sending a byte now
    // and then cannot hold it for ever, while a large transfer earns all
    // the time it needs.
    static constexpr qint64 s_MinimumRate = 1024;

    CHTTPImpl();
    ~CHTTPImpl() override;

    void setRequestURL(const CTransferUrl& url);
    const CTransferUrl& getUrl() const { return m_RequestURL; }
    void addAuthorization(const QString& user, const QString& password);
    void setTimeout(int ms);
    int getTimeout() const { return m_Timeout.interval(); }
    void setTargetDevice(QIODevice* device) { m_DownloadBuffer = device; }
    void setAlsoDownloadErrors(bool also) { m_AlsoDownloadErrors = also; }
    void setProxy(const CIniFileSettings::proxyConfig& config);
    // A smaller bound on the in-memory body of the next request only
    // (listings, single messages).
    void setNextBodyLimit(qint64 bytes) { m_NextBodyLimit = bytes; }
    // The rate floor of this client's requests: bytes per second (0: none)
    // and the grace in milliseconds (0: the full time-out of the settings).
    void setRateFloor(qint64 bytesPerSecond, int graceMs);
    // Whether the last request was ended by the rate floor.
    bool endedTooSlow() const { return m_Refusal == eTooSlow; }
    // Whether the last answer was refused for passing the body bound (or
    // announcing a length above it).
    bool endedTooLarge() const { return m_Refusal == eTooLarge; }
    // Whether the last request was ended because the target device took
    // less than it was given.
    bool endedByWriteFailure() const { return m_Refusal == eWriteFailed; }

    // The "Host" header for a URL: the port only when it is not the
    // scheme's default.
    static QByteArray hostHeaderFor(const QUrl& url);
    // Milliseconds: the full time-out after progress, a quarter of it before.
    static int timeoutValue(TimeoutValue kind);
    static int timeoutValue(TimeoutValue kind, qint64 httpTimeoutSetting);

    int getLastStatusCode() const;
    QString getLastStatusHeader(const QByteArray& name) const;
    QVariant getLastStatusHeader(QNetworkRequest::KnownHeaders header) const;
    QVariant getLastAttribute(QNetworkRequest::Attribute attribute) const;
    QByteArray getData();
    qint64 getCompleteSizeFromHeaders(bool* ok = nullptr) const;
    qint64 getActualDownloadedBytes() const { return m_ActualDownloadedBytes; }
    QNetworkReply::NetworkError error() const;
    QString errorString() const;
    // The phrase id and, when it has no phrase, the reply's error text.
    QPair<int, QString> phraseID() const;
    CStatus getLastStatus() const;
    bool isRunning() const;
    bool followRedirect(bool checkLastSegment);

    // Makes this process's TCP connections to that port send small writes
    // at once (no Nagle); each connection is switched once. Returns how many
    // were switched now.
    static int lowerSendDelay(int peerPort);

    static void releaseNAMPool();
    static void releaseThreadNAM();
    // After releaseNAMPool: hand managers out again (tests only).
    static void reopenNAMPool();

signals:
    void requestFinished(bool error);
    void downloadProgress(qint64 bytes, qint64 total);
    void uploadProgress(qint64 bytes, qint64 total);
    void metaDataChanged();

public slots:
    void head();
    void get(const CHTTPImpl::CDownloadRange& range, QIODevice* dest);
    void get(quint64 seekpos, quint64 blocksize, QIODevice* dest);
    void put(const QByteArray& content, bool overwrite);
    void put(QIODevice* content, bool overwrite);
    void post(const QByteArray& content);
    void post(QIODevice* content);
    void post(const CMultipartFormData& multipart);
    void move(const CTransferUrl& url, bool overwrite);
    void propfind(CHTTPImpl::CPropfindQuery query, int depth);
    void del();
    void mkcol();
    // WebDAV write lock of the request URL: exclusive, of the given depth
    // (0, or s_DepthInfinity for a folder with all below it), for the given
    // seconds; the token comes back in the "Lock-Token" header.
    void lock(int timeoutSeconds, int depth = 0);
    // Releases the lock with that token ("<opaquelocktoken:...>" form).
    void unlock(const QByteArray& lockToken);
    // A header for the next request only (an "If" with lock tokens).
    void setNextRequestHeader(const QByteArray& name, const QByteArray& value)
    {
        m_NextHeaders.append(qMakePair(name, value));
    }
    void hostServerGet(const CHTTPImpl::CDownloadRange& range);
    void hostServerPost(const QByteArray& content);
    void hostServerPut(const QByteArray& content, const QByteArray& hash, qint64 specialBlobSeekPos);
    void hostServerPut(QIODevice* device, const QByteArray& hash, qint64 specialBlobSeekPos);
    void abort();
    // Whether a live writing session exists for the request URL's folder.
    bool hasValidKL2Session() const { return m_KL2Sessions.hasValidKL2Session(m_RequestURL); }

private slots:
    void onTimeout();
    void onReadyRead();
    void onRequestFinished();
    void onReplyDestroyed();
    void onSSLErrors(const QList<QSslError>& errors);
    void onAuthenticationRequired(QNetworkReply* reply, QAuthenticator* authenticator);
    void onDownloadProgress(qint64 bytes, qint64 total);
    void onUploadProgress(qint64 bytes, qint64 total);
    void onRateCheck();
    void onMetaData();

private:
    enum ERefusal { eNoRefusal, eTooLarge, eCoded, eTooSlow, eWriteFailed };

    QNetworkRequest initRequest(const QString& method);
    void initHostServerPutRequest(QNetworkRequest& request, const QByteArray& hash, qint64 specialBlobSeekPos);
    QNetworkAccessManager* manager() const;
    // Listens to the manager that carries this client's requests.
    void bindManager(QNetworkAccessManager* nam);
    QByteArray credentialKey() const;
    // Sends through the manager, or finishes the request, queued, with an
    // error when it cannot be sent.
    void send(const QNetworkRequest& request, const QByteArray& verb, QIODevice* body,
              const QByteArray* bytes = nullptr);
    void failUnsent(QNetworkReply::NetworkError error, const QString& text);
    void releaseReply();
    void finish(QNetworkReply::NetworkError error);
    bool isSuccessStatus() const;
    // Ends the running reply as failed, for the given reason.
    void refuse(ERefusal why, const QString& text);
    // False (and the reply refused) when the body kept in memory passed the
    // bound, or a body that is kept comes with a content coding.
    bool acceptBody(qint64 inMemory, bool kept);
    qint64 movedBytes() const;
    void scheduleRateCheck();
    static QString originOf(const QUrl& url);
    // The error text of a request that ended on a redirect: its status, the
    // origin it pointed to and why it was not followed when that is known.
    QString redirectText() const;

    QAuthenticator m_Authenticator;
    QString m_CredentialOrigin;
    CTransferUrl m_RequestURL;
    QTimer m_Timeout;
    QPointer<QNetworkReply> m_Reply;
    QIODevice* m_DownloadBuffer = nullptr;
    QByteArray m_BufferBytes;
    QBuffer m_Buffer;
    // A non-2xx body kept for getData: never written into a caller's device.
    QByteArray m_ErrorBody;
    // The body taken so far of a request without a device, for getData.
    QByteArray m_KeptBody;
    QByteArray m_Upload;
    QList<QSslError> m_SslErrors;
    QString m_Method = QStringLiteral("ERROR");
    QList<QPair<QByteArray, QByteArray>> m_NextHeaders;
    bool m_TimedOut = false;
    ERefusal m_Refusal = eNoRefusal;
    QString m_RefusalText;
    // Why followRedirect declined the last reply's redirect; empty when it
    // was not asked or followed.
    QString m_RedirectRefusal;
    qint64 m_BodyLimit = s_MemoryBodyLimit;
    qint64 m_NextBodyLimit = 0;
    QTimer m_RateTimer;
    QElapsedTimer m_Clock;
    qint64 m_MinimumRate = s_MinimumRate;
    int m_RateGraceMs = 0;
    qint64 m_SentBytes = 0;
    qint64 m_ReceivedBytes = 0;
    bool m_AlsoDownloadErrors = false;
    bool m_PartialRequest = false;
    bool m_Unsent = false;
    QNetworkReply::NetworkError m_UnsentError = QNetworkReply::NoError;
    QString m_UnsentText;
    qint64 m_ActualDownloadedBytes = 0;
    // Body bytes taken from the current reply, and whether it ended short of
    // its Content-Length: Qt may finish such a reply without an error.
    qint64 m_BodyBytes = 0;
    bool m_ShortBody = false;
    QNetworkAccessManager* m_OwnManager = nullptr;
    QPointer<QNetworkAccessManager> m_BoundManager;
    bool m_Running = false;
    // The host-server writing sessions of this client, per server folder.
    CKL2SessionManager m_KL2Sessions;
    quint64 m_Serial = 0;

    static CNAMPool s_NAMPool;
    static QMutex s_Mutex;
    static QSet<QByteArray> s_LoggedCerts;
};

// The words of a text that are URLs with scheme and host, without their
// user name and password.
QString removeCredentials(const QString& text);

// "Status(" network error name ", " status code ")".
QDebug operator<<(QDebug debug, const CHTTPImpl::CStatus& status);

Q_DECLARE_METATYPE(CHTTPImpl::CStatus)
Q_DECLARE_METATYPE(CHTTPImpl::CDownloadRange)
