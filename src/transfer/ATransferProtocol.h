// A storage protocol of a Space: the object that speaks to one kind of
// storage server (KL2 host servers, WebDAV) for one operation at a time. Each
// operation starts a request and ends with exactly one doRequestFinished; the
// base does what every protocol does alike: it hands each downloaded message
// to the message pipeline together with the log position after it, opens the
// local files of blob transfers and keeps the URL a create request produced.
#pragma once

#include "transfer/ATransfer.h"
#include "transfer/CMessageCrypter.h"
#include "transfer/CTransferTypes.h"
#include "transfer/CTransferUrl.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

class CFile;
class CPath;
class CSpace;

class ATransferProtocol : public QObject
{
    Q_OBJECT

public:
    enum BlobType : int { eDataBlob = 0, ePublicBlob = 1 };
    Q_ENUM(BlobType)

    // A position in a Space's log: a page and an offset within the page.
    // Positions order by page first, then by offset. Each protocol writes
    // its positions as text in its own way.
    class CLogPos
    {
    public:
        CLogPos() = default;
        CLogPos(qint64 logPage, qint64 logOffset) : m_LogPage(logPage), m_LogOffset(logOffset) {}
        virtual ~CLogPos() = default;

        qint64 getLogPage() const { return m_LogPage; }
        qint64 getLogOffset() const { return m_LogOffset; }

        // The text form stored with the Space; plain "%1_%2" here.
        virtual QString toString() const
        {
            return QStringLiteral("%1_%2").arg(m_LogPage).arg(m_LogOffset);
        }
        // One number that grows with the position along the whole log.
        virtual qint64 getContinuousLogPosition() const { return m_LogOffset; }
        // Whether this device should write a snapshot of the Space now, the
        // log having grown far enough since the last snapshot (null: none).
        virtual bool shouldCreateSnapshot(const QByteArray& deviceID, qint64 interval,
                                          const QSharedPointer<CLogPos>& lastSnapshotPosition) const
        {
            Q_UNUSED(deviceID)
            Q_UNUSED(interval)
            Q_UNUSED(lastSnapshotPosition)
            return false;
        }

        // The snapshot distance of a device: the interval moved by -20 to +20
        // per cent, fixed per device, so that the members of a Space do not
        // all make their snapshots at the same place of the log.
        qint64 getDeviceSnapshotOffset(qint64 interval, const QByteArray& deviceID) const;

        bool operator<(const CLogPos& other) const
        {
            if (m_LogPage != other.m_LogPage)
                return m_LogPage < other.m_LogPage;
            return m_LogOffset < other.m_LogOffset;
        }
        // The same page and offset; the text may differ beyond them.
        bool isSamePosition(const CLogPos& other) const
        {
            return m_LogPage == other.m_LogPage && m_LogOffset == other.m_LogOffset;
        }

    protected:
        void setPosition(qint64 logPage, qint64 logOffset)
        {
            m_LogPage = logPage;
            m_LogOffset = logOffset;
        }

    private:
        qint64 m_LogPage = 0;
        qint64 m_LogOffset = 0;
    };

    explicit ATransferProtocol(QObject* parent = nullptr);
    ~ATransferProtocol() override;

    // ---- Operations of each protocol; each ends with doRequestFinished.
    virtual void getLog(const QSharedPointer<CSpace>& space, const CTransferUrl& url,
                        const QSharedPointer<CLogPos>& position, const CPath& path, CTransferTypes::Type type) = 0;
    virtual void putLog(const QByteArray& id, const QByteArray& data, const CTransferUrl& url,
                        const QSharedPointer<CLogPos>& position, CTransferTypes::Type type) = 0;
    virtual void getBlob(const CTransferUrl& url, const QString& blobID, const CPath& folder,
                         unsigned int hostFlags) = 0;
    virtual void putBlob(const CPath& localFile, const CTransferUrl& url, const QString& blobID,
                         const QByteArray& uploadHash, BlobType blobType, unsigned int hostFlags) = 0;
    virtual void deleteBlob(const CTransferUrl& url, const QString& blobID, BlobType blobType,
                            unsigned int hostFlags) = 0;
    virtual void createSpace(quint64 deviceID, CTransferUrl url, unsigned int repositoryID, const QString& contract,
                             const QString& title, unsigned int sizeEstimate, const QString& publicKeyID,
                             const QString& userName, const QString& email, const QString& language,
                             unsigned int userID, bool hdrp) = 0;
    virtual void deleteSpace(const CTransferUrl& url) = 0;
    virtual CTransferUrl getBlobUrl(const CTransferUrl& url, const QString& blobID, BlobType blobType,
                                    unsigned int hostFlags) = 0;
    virtual QSharedPointer<CLogPos> parseLogPosition(const QString& text, int logPageSize) = 0;
    virtual bool isRequestFinished() = 0;
    // The next message of the downloaded log buffer, or why there is none.
    virtual ATransfer::ProtocolError deserializeNextMessage2(QString& messagePosition, QByteArray& id,
                                                             QString& nextPosition, QByteArray& data) = 0;

    // ---- Shared work
    void initGetLog(const QSharedPointer<CSpace>& space, CTransferTypes::Type type);
    bool validMessagesFound() const { return m_ValidMessagesFound; }
    // Whether this download moved the log position, by messages or past
    // slots that hold none: while it does, more may follow at once.
    bool logPositionMoved() const { return m_ValidMessagesFound || m_UnreadablePassed; }
    // One downloaded message into the pipeline, the position after it stored
    // with its events. True when the message is done with.
    bool insertMessageUpdateLogPosition(const QByteArray& id, const QString& logPosition,
                                        const QString& nextLogPosition, const QByteArray& data);
    // A message found late at a position the log has passed: its events
    // go into the pipeline as any message's, the stored position stays.
    // True when the message is done with.
    bool insertMessageAt(const QByteArray& id, const QString& logPosition, const QByteArray& data);
    // Every complete message of the downloaded buffer, one by one; on return
    // id holds the last message's identifier. A message that does not open,
    // at a position that may not be passed yet, ends the reading before it
    // (eProtocolNoData) and changes nothing.
    ATransfer::ProtocolError deserializeAndInsertMessages(QString logPosition, QByteArray& id);
    // Whether the entry at that position may be dropped when it holds no
    // message that opens: only with evidence that it exists and never
    // changes. Logs whose entries are never rewritten answer true.
    virtual bool mayPassUnreadable(const QString& logPosition) const;
    // Whether the entries without messages that this download passed were
    // all named by a listing of their page, which vouched for them (or a
    // message that opens later in such a page did). Logs without listings
    // answer false.
    virtual bool passedListedSlots() const { return false; }
    // Moves the stored position past log entries that can never be read as
    // messages (only for logs whose entries are never rewritten). False when
    // the position could not be stored.
    bool passUnreadableMessages(const QString& nextLogPosition);
    // How a message's data opens with the Space's key (OK without a
    // Space); says nothing in the log.
    CMessageCrypter::DecryptionStatus openWithSpaceKey(const QByteArray& data, const QByteArray& id) const;

    // Opened files the caller owns, or null.
    static CFile* createNewFileForReading(const CPath& from);
    static CFile* createNewFileForWriting(const CPath& to);

    CTransferUrl getCreateSpaceNewUrl() const { return m_CreateSpaceNewUrl; }
    void setCreateSpaceNewUrl(const CTransferUrl& url) { m_CreateSpaceNewUrl = url; }

signals:
    void doUploadProgress(qint64 done, qint64 total);
    void doDownloadProgress(qint64 done, qint64 total);
    void doRequestFinished(ATransfer result);

public slots:
    virtual void abort() = 0;

protected:
    QSharedPointer<CSpace> m_Space;
    bool m_ValidMessagesFound = false;
    bool m_UnreadablePassed = false;
    CTransferTypes::Type m_LogType = CTransferTypes::DB_TRANSFERIN_MESSAGE;
    CTransferUrl m_CreateSpaceNewUrl;
};
