// Carries out one operation against a storage server, for example one blob
// upload or download. Queue records keep a guarded pointer to the instance
// that runs their job.
//
// Each request blocks its caller until it has finished, returns whether it
// succeeded and leaves its result in m_Result. Callers that talk to a v3
// host server about a Space (blob clean-up, point-in-time snapshots, the
// change list, meta items) make their runner through create(), so that tests
// can put a scripted runner in its place; the requests are virtual for that
// reason only.
#pragma once

#include "core/CKLPv3SpaceMeta.h"
#include "db/CDBFlags.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"
#include "misc/cont/COptional.h"
#include "transfer/ATransfer.h"
#include "transfer/ATransferProtocol.h"
#include "transfer/CProgressReference.h"
#include "transfer/CTransferTypes.h"
#include "transfer/CTransferUrl.h"
#include "transfer/KLID.h"

#include <QByteArray>
#include <QDateTime>
#include <QEventLoop>
#include <QFlags>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class CHostServerProtocolV3;
class CSpace;
class CXMLReader;

class CHostTransfer : public QObject, public CKernel
{
    Q_OBJECT

public:
    enum ProgressFlag { eNoProgress = 0, eUploadProgress = 1, eDownloadProgress = 2 };
    Q_DECLARE_FLAGS(ProgressFlags, ProgressFlag)

    // Makes the runner a caller uses for the requests below; an empty
    // factory stands for the program's own runner.
    using Factory = std::function<std::unique_ptr<CHostTransfer>(ProgressFlags)>;

    // When the v3 client of a host server may serve a Space's operations:
    // unless "enable-zoda3" is "false", only when it is "true", or whenever
    // the host is recent enough (the setting is not read then).
    enum ZODa3 { eZODa3IfNotDisabled = 0, eZODa3IfEnabled = 1, eZODa3IfSupported = 2 };

    // Which protocol objects serve an object's operations.
    struct CProtocolChoice
    {
        CTransferUrl::TLogicalProtocolType storage = CTransferUrl::eNone; // eKL2 (host), eDAV, or eNone
        bool zoda3 = false;
        bool operator==(const CProtocolChoice& other) const
        {
            return storage == other.storage && zoda3 == other.zoda3;
        }
    };
    // What the facts decide: the URL's type, whom the request is about and
    // how (mode), setting "enable-zoda3", whether that Space exists and is
    // v3-compatible, and the host's version with the type of its recorded
    // URL (for requests about no local Space).
    static CProtocolChoice chooseProtocols(CTransferUrl::TLogicalProtocolType urlType, KLID id, ZODa3 mode,
                                           const QString& enableZODa3, bool spaceFound, bool spaceCompatible,
                                           std::tuple<int, int, int> hostVersion,
                                           CTransferUrl::TLogicalProtocolType hostUrlType);

    explicit CHostTransfer(QObject* parent = nullptr);
    explicit CHostTransfer(ProgressFlags flags, QObject* parent = nullptr);
    ~CHostTransfer() override;

    // The runner of the installed factory, or the program's own.
    static std::unique_ptr<CHostTransfer> create(ProgressFlags flags = ProgressFlags());
    // Installs a factory (empty: back to the program's own runner) and
    // returns the one it replaces.
    static Factory setFactory(Factory factory);

    ProgressFlags progressFlags() const { return m_ProgressFlags; }

    // Asks the running operation to end and returns at once; the operation
    // then ends on its own thread. Callable from any thread. A runner
    // without an interruptible operation only records the request.
    virtual void abort();
    bool isAbortRequested() const { return m_AbortRequested.load(); }

    // The log position of a Space's storage protocol made from its text
    // (see the free function below).
    static QSharedPointer<ATransferProtocol::CLogPos> getLogPosition(const CTransferUrl& url, const QString& text,
                                                                     int logPageSize);
    // Whether a lies before b, both read as host-server positions: the page
    // first, then the offset; a third number (":n") is no part of either.
    static bool isLogPosBefore(const QString& a, const QString& b);

    // ---- Storage operations of a Space (v3 client when chosen, else the
    // storage protocol of the URL)
    // modeZero: mode 0 (v3 client unless disabled) rather than 1.
    virtual bool getLog(const QSharedPointer<CSpace>& space, const QSharedPointer<ATransferProtocol::CLogPos>& pos,
                        CTransferUrl url, CPath localFile, CTransferTypes::Type type, unsigned int spaceId,
                        bool modeZero);
    virtual bool putLog(QByteArray id, QByteArray data, CTransferUrl url,
                        const QSharedPointer<ATransferProtocol::CLogPos>& pos, CDBHostFlag::Flags flags,
                        unsigned int spaceId, CTransferTypes::Type type,
                        QSharedPointer<ATransferProtocol::CLogPos>& newPos);
    virtual bool putBlob(CProgressReference ref, CPath localFile, CTransferUrl url, QByteArray md5,
                         CDBHostFlag::Flags flags, unsigned int spaceId, bool noResume);
    virtual bool getBlob(CProgressReference ref, QString blobName, CTransferUrl url, CPath localFolder,
                         CDBHostFlag::Flags flags, unsigned int spaceId);
    virtual bool deleteBlob(CTransferUrl url, QString blobName, CDBHostFlag::Flags flags, unsigned int spaceId);
    virtual bool deleteSpace(CTransferUrl url, CDBHostFlag::Flags flags, unsigned int spaceId, const QString& user);

    // ---- Published copies of blobs and their links
    virtual bool publishBlob(CProgressReference ref, CPath localFile, CTransferUrl url, QString fileId,
                             QString fileName, QByteArray md5, QString name, QDateTime expiry,
                             QByteArray passwordData, CDBHostFlag::Flags flags, unsigned int spaceId,
                             quint64 restoreId);
    virtual bool unpublishBlob(CTransferUrl url, QString fileId, QString fileName, CDBHostFlag::Flags flags,
                               unsigned int spaceId);
    // The public address of a published copy (no request); empty when no
    // protocol serves the URL.
    QString getPublishUrl(CTransferUrl url, const QString& fileId, const QString& fileName,
                          CTransferUrl::IsEncoded enc, CDBHostFlag::Flags flags, unsigned int spaceId);
    // The short public address (v3 client only; no request).
    QString getShortUrl(CTransferUrl url, const QString& path, CTransferUrl::IsEncoded enc, CDBHostFlag::Flags flags,
                        unsigned int spaceId);
    // v3 client only.
    virtual bool setPublicMeta(unsigned int spaceId, CTransferUrl url, const QByteArray& fileId,
                               const QString& fileName, CDBHostFlag::Flags flags, const COptional<QString>& name,
                               const COptional<QDateTime>& expiry, quint64 restoreId);
    virtual bool pubUrl(unsigned int spaceId, CTransferUrl url, const QByteArray& fileId, const QString& fileName,
                        CDBHostFlag::Flags flags, const COptional<QString>& name,
                        const COptional<QDateTime>& expiry, quint64 restoreId, QString& publicUrl);

    // Whether the last getLog ran through the v3 client, and whether that
    // run found valid messages.
    bool m_ZODa3LogRead = false;
    bool m_ZODa3MessagesFound = false;

    // ---- Space creation ("create")
    // Makes a new Space on the host server of serverUrl for the user;
    // newSpaceUrl receives its URL. dataRetention asks for a Space with data
    // retention.
    virtual bool createSpace(quint64 deviceID, const CTransferUrl& serverUrl, CDBHostFlag::Flags hostFlags,
                             quint32 repositoryID, const QString& contractNumber, const QString& spaceName,
                             quint32 reserved, const QString& publicKeyID, const QString& userName,
                             const QString& email, const QString& languageCode, quint64 regServerUserID,
                             bool dataRetention, CTransferUrl& newSpaceUrl);

    // ---- Statistics (the hosting service's "GetSpaceStatistik")
    // Asks the host of url for the statistics of the Spaces spaceIDs (","
    // joined server Space IDs) and the meta types metaTypes, in the name of
    // this device; serverName receives the host's name, reply the document.
    // 0 on success, else the host's error code (-2000 when no protocol serves
    // the URL); m_Result tells the outcome.
    int getStatistics(CTransferUrl url, QString& serverName, CDBHostFlag::Flags hostFlags, const QString& spaceIDs,
                      const QString& metaTypes, CXMLReader& reply);

    // ---- Ping ("/vxas/p1_as/p1a/ping.xml" of the host)
    // A plain GET of the host's ping document (over HTTPS for a kl2 URL
    // whose host flags hold HttpsUsedByClients); reply receives it. True
    // only for a kl2 or klp URL answered without error by a non-empty,
    // well-formed XML body. m_Result holds the request's outcome.
    virtual bool pingServer(CTransferUrl url, CDBHostFlag::Flags flags, CXMLReader& reply);

    // ---- Blob clean-up ("initclup", "compclup")
    // Starts a clean-up; positions receives the end of the message log and
    // of the snapshot log.
    virtual bool initClup(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                          QPair<QString, QString>& positions);
    // Completes or cancels a clean-up with the document of the blobs in use.
    virtual bool compClup(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                          const QString& userName, const QByteArray& document);

    // ---- Point-in-time snapshots
    virtual bool listSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                          QList<ATransfer::CSpacePITSnapshotData>& snapshots);
    virtual bool newSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                         ATransfer::CSpacePITSnapshotData& snapshot);
    // Changes the Space's snapshot options; an absent value stays as it is.
    virtual bool modiSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                          const QString& userName, const COptional<bool>& enabled, const COptional<qint64>& interval,
                          const COptional<qint64>& maxAge);
    // The server's snapshot IDs are 32-bit; callers refuse wider ones.
    virtual bool delSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                         quint32 snapshotId, const QString& userName);
    virtual bool restSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                          quint32 snapshotId, const QString& userName);

    // ---- The server's change list
    virtual bool listChng(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                          QList<ATransfer::CSpaceChangesData>& changes);

    // ---- Meta items; data is the item encrypted with the Space key
    virtual bool newMeta(quint32 spaceId, const CTransferUrl& url, const QString& id, const QByteArray& data,
                         CDBHostFlag::Flags flags, quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type,
                         QList<ATransfer::CSpaceMetaData>& result);
    virtual bool addMeta(quint32 spaceId, const CTransferUrl& url, const QString& id, const QByteArray& data,
                         CDBHostFlag::Flags flags, quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type,
                         QList<ATransfer::CSpaceMetaData>& result);
    virtual bool putMeta(quint32 spaceId, const CTransferUrl& url, const QString& id, const QByteArray& data,
                         CDBHostFlag::Flags flags, quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type,
                         QList<ATransfer::CSpaceMetaData>& result);
    virtual bool delMeta(quint32 spaceId, const CTransferUrl& url, const QString& id, CDBHostFlag::Flags flags,
                         quint64 restoreId);
    virtual bool getMeta(quint32 spaceId, const CTransferUrl& url, const QString& userName, CDBHostFlag::Flags flags,
                         quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type,
                         QList<ATransfer::CSpaceMetaData>& result, const COptional<qint64>& limit,
                         const COptional<qint64>& startId);
    // The same for whom the KLID names (a Space or, for example, an
    // invitation): the v3 client only, also for a host of no local Space.
    bool getMeta(KLID id, const CTransferUrl& url, const QString& userName, CDBHostFlag::Flags flags,
                 quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type, QList<ATransfer::CSpaceMetaData>& result,
                 const COptional<qint64>& limit, const COptional<qint64>& startId);
    // Reads (absent arguments) or sets the options of a meta type.
    virtual bool optMeta(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags,
                         CKLPv3SpaceMeta::ZODa3MetaType type, COptional<bool>& enabled, COptional<qint64>& maxAge,
                         const QString& userName);

    // The result of the last request.
    ATransfer m_Result;

    // Picks the protocol objects on the first call (they stay for the
    // object's life); false when no protocol serves the URL.
    bool initializeProtocol(const CTransferUrl& url, KLID id, ZODa3 mode);
    // The chosen protocols, for inspection; null before the first call.
    ATransferProtocol* storageProtocol() const { return m_TransferProtocol.get(); }
    CHostServerProtocolV3* zoda3Protocol() const { return m_ZODa3.get(); }

private slots:
    void onProgress(qint64 done, qint64 total);
    void onRequestFinished(ATransfer result);

protected:
    // An operation the chosen protocols cannot serve: fails with a
    // host-server error of its job, so no caller takes it for success.
    bool notAvailable(ATransfer::Job job);

private:
    // Waits for the started storage operation; its result into m_Result.
    bool waitForStorage();
    // The URL has no protocol: an error of the job into m_Result.
    bool noProtocol(ATransfer::Job job);
    // A v3 result into m_Result.
    bool takeZODa3(const ATransfer& result);
    static KLID spaceKlid(quint32 spaceId) { return KLID(KLID::eSpace, spaceId); }

    int m_ProtocolType = -1;
    std::unique_ptr<ATransferProtocol> m_TransferProtocol;
    std::unique_ptr<CHostServerProtocolV3> m_ZODa3;
    QEventLoop m_Loop;
    CProgressReference m_ProgressReference;
    ProgressFlags m_ProgressFlags;
    std::atomic<bool> m_AbortRequested{false};
    // Guards the protocol pointers against abort() from other threads.
    mutable QMutex m_ProtocolMutex;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CHostTransfer::ProgressFlags)

// The log position of a Space's storage protocol made from its text: a
// host-server position for host-server URLs (KL2, the older protocol and
// protocol v3), a WebDAV position for WebDAV URLs with a page size above 0,
// null for anything else. An empty text is the start of the log.
QSharedPointer<ATransferProtocol::CLogPos> getLogPosition(const CTransferUrl& url, const QString& text,
                                                          int logPageSize);
