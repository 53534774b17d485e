// The storage protocol of Spaces on host servers of the older protocol (kl2
// and klp URLs): where a Space's log pages and blobs lie on the server, one
// request of the host-server engine per operation, and the scan that cuts a
// downloaded stretch of a log page into message frames with the positions of
// each; its log position is shared by the host server protocol v3. klp
// servers create Spaces from an encrypted request, the others through the
// hosting service.
#pragma once

#include "transfer/ATransfer.h"
#include "transfer/ATransferProtocol.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"

#include <QDateTime>
#include <QList>

#include <functional>

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

#include <memory>

class CFile;
class CHostServerProtocol;
class QTemporaryFile;

class CKL2Protocol : public ATransferProtocol, private CKernel
{
    Q_OBJECT

public:
    // A place in a Space's log on a host server: the page file (counted from
    // 0), the byte offset in it, and the size of the whole frame that begins
    // there (-1 when not known). Written "page_offset" with ":size" when the
    // size is known; "" reads as the log's start.
    class CKL2LogPos : public ATransferProtocol::CLogPos
    {
    public:
        // The bytes of one page as the continuous form counts them.
        static constexpr qint64 s_PageSpan = 8388608;
        // The snapshot distance when the Space sets none.
        static constexpr qint64 s_DefaultSnapshotInterval = 0x60000;

        CKL2LogPos();
        CKL2LogPos(qint64 logPage, qint64 logOffset, qint64 messageSize);
        explicit CKL2LogPos(const QString& text);

        qint64 getMessageSize() const { return m_MessageSize; }

        QString toString() const override;
        // page * 8 MiB + offset: every position of one log on one line.
        qint64 getContinuousLogPosition() const override;
        bool shouldCreateSnapshot(const QByteArray& deviceID, qint64 interval,
                                  const QSharedPointer<ATransferProtocol::CLogPos>& lastSnapshotPosition) const override;

        // Later in the log or at the same place; the frame size plays no part.
        bool operator>=(const CKL2LogPos& other) const;
        // Any of page, offset and frame size differ.
        bool operator!=(const CKL2LogPos& other) const;

    private:
        qint64 m_MessageSize = -1;
    };

    // The hosting service's "new Space" request, for URLs other than klp
    // (the registration server's hosting client): the result code (0: made)
    // and the reply document with the new Space's "spaceurl".
    struct CNewSpaceRequest
    {
        quint64 deviceID = 0;
        CTransferUrl url;
        unsigned int repositoryID = 0;
        QString contract;
        QString password;
        QString title;
        unsigned int sizeEstimate = 0;
        QString publicKeyID;
        QString userName;
        QString email;
        QString language;
        unsigned int userID = 0;
        bool hdrp = false;
    };
    using NewSpaceService = std::function<int(const CNewSpaceRequest& request, QString& reply)>;
    // Installs the service (empty: none; every create then fails with the
    // unknown error) and returns the one it replaces.
    static NewSpaceService setNewSpaceService(NewSpaceService service);

    explicit CKL2Protocol(QObject* parent = nullptr);
    ~CKL2Protocol() override;

    void getLog(const QSharedPointer<CSpace>& space, const CTransferUrl& url,
                const QSharedPointer<CLogPos>& position, const CPath& path, CTransferTypes::Type type) override;
    void putLog(const QByteArray& id, const QByteArray& data, const CTransferUrl& url,
                const QSharedPointer<CLogPos>& position, CTransferTypes::Type type) override;
    void getBlob(const CTransferUrl& url, const QString& blobID, const CPath& folder,
                 unsigned int hostFlags) override;
    void putBlob(const CPath& localFile, const CTransferUrl& url, const QString& blobID,
                 const QByteArray& uploadHash, BlobType blobType, unsigned int hostFlags) override;
    void deleteBlob(const CTransferUrl& url, const QString& blobID, BlobType blobType,
                    unsigned int hostFlags) override;
    void createSpace(quint64 deviceID, CTransferUrl url, unsigned int repositoryID, const QString& contract,
                     const QString& title, unsigned int sizeEstimate, const QString& publicKeyID,
                     const QString& userName, const QString& email, const QString& language, unsigned int userID,
                     bool hdrp) override;
    void deleteSpace(const CTransferUrl& url) override;
    CTransferUrl getBlobUrl(const CTransferUrl& url, const QString& blobID, BlobType blobType,
                            unsigned int hostFlags) override;
    QSharedPointer<CLogPos> parseLogPosition(const QString& text, int logPageSize) override;
    bool isRequestFinished() override;

    // Cuts a run of frames that begins at rootLogPos of the Space's log of
    // that type (a ZODa3 "getlog" payload) and stores each message.
    static ATransfer::ProtocolError simpleDeserialize(const QSharedPointer<CSpace>& space, const QByteArray& payload,
                                                      CTransferTypes::Type type, const CKL2LogPos& rootLogPos);

    // The decrypted reply of a posted create request: the text up to the
    // first zero byte as XML, its first "spaceurl" a klp URL over the
    // server URL's TLS choice. False when there is no such URL.
    static bool readCreateReply(const QByteArray& plain, const CTransferUrl& serverUrl, CTransferUrl& newUrl);
    // The create request document; the title escaped as XML text.
    static QByteArray createRequestDocument(const QString& title, const QDateTime& utcNow);

    // A fresh, not yet opened temporary file for the next log read, the base
    // position back at its default.
    void resetLogBuffer();
    // The log buffer holding bytes, positioned at its start, its first byte
    // at base. False when no temporary file could be written.
    bool loadLogBuffer(const QByteArray& bytes, const CKL2LogPos& base);

    // The next whole frame of the log buffer from its read position on,
    // stepping over damaged bytes. Only eProtocolNoError sets the outputs:
    // the frame's own position (with its size) and the one after it.
    ATransfer::ProtocolError deserializeNextMessage(CKL2LogPos& messagePosition, QByteArray& id,
                                                    CKL2LogPos& nextPosition, QByteArray& data);
    // The same with both positions as text; they are written back,
    // normalised, whatever the result.
    ATransfer::ProtocolError deserializeNextMessage2(QString& messagePosition, QByteArray& id,
                                                     QString& nextPosition, QByteArray& data) override;

public slots:
    void abort() override;

private slots:
    void onRequestFinished(bool error);

private:
    void initRequest(ATransfer::Job job);
    void getLogFinished(QList<ATransfer> results);
    void createSpaceFinished(ATransfer& result);
    // Ends the operation at once with a protocol error of the current job.
    void finishWithProtocolError(ATransfer::ProtocolError error);

    CHostServerProtocol* m_Engine;
    ATransfer::Job m_Job = ATransfer::eNoJob;
    CFile* m_File = nullptr;
    std::unique_ptr<QTemporaryFile> m_GetLogBuffer;
    // The log position of the buffer's first byte.
    CKL2LogPos m_BaseLogPos;
    CPath m_TransferInPath;
    QString m_ServerPassword;
    CTransferUrl m_ServerUrl;
};

// Where a Space lies on a host server: the URL's path with the Space id (the
// URL's user name) as a folder.
CTransferUrl createValidSpaceRoot(const CTransferUrl& url);
// "protolog" (the message log) or "snapshot" in the Space root, then
// "last.log" or the page file of the position.
CTransferUrl createLogUrl(const CTransferUrl& url, const CKL2Protocol::CKL2LogPos& position, bool last,
                          CTransferTypes::Type type);
// "data/<id>" or "public/<file id>/<name>" in the Space root; empty when the
// id is not of its form (ids come from other members: never a path).
CTransferUrl createBlobUrl(const CTransferUrl& url, QString blobId, ATransferProtocol::BlobType type,
                           unsigned int hostFlags);
// A data-blob id in the global-ID form, or a public-copy id "<file id>/<name>"
// of two valid names.
bool isValidBlobId(const QString& blobId, ATransferProtocol::BlobType type);

// The number in place index of a position text split at every ":" and "_",
// or -1 when there is none or it is no number.
qint64 getfromLogPosition(const QString& text, quint32 index);
