// The storage protocol of Spaces kept on a plain WebDAV server. Each
// operation prepares the local side (files, the log buffer, the URLs of the
// layout in CDAVLayout.h) and starts one request of the WebDAV machine
// (CWebDAV2); when that ends, the one result of the operation is reported by
// doRequestFinished. A log download collects the message files in a local
// buffer and hands them to the message pipeline one by one.
//
// Names that come from other members (blob names) are refused when they are
// not one plain path component, before any request or file is made.
#pragma once

#include "transfer/ATransferProtocol.h"
#include "transfer/CDavLogMessage.h"
#include "transfer/CDavLogState.h"
#include "misc/CPath.h"

#include <QDateTime>
#include <QPointer>
#include <QSharedPointer>
#include <QVector>

#include <functional>

class CWebDAV2;
class QIODevice;
class QTemporaryFile;

// The slot judgement's memory for the whole process: one CDavLogState per
// log (by its folder's URL without user information), the write window in
// force and the steady clock ages are read by.
//
// A slot missing at a reader's position is mostly the end of the log, but
// may be a hole (a file deleted on the server) with the log going on behind
// it. Listing the page to tell them apart costs far more than the GET that
// found it missing, so the end of a quiet log is looked past with one small
// request for the slot behind it (at a page's end, the next page's first):
// the page is listed when that finds something, when an earlier listing
// named slots behind the reader's position, and otherwise at most once per
// s_BlindLookMs for a log, once the slot has been missing longer than a
// write takes. That last look finds holes longer than one slot.
class CDavSlotAges
{
public:
    static constexpr qint64 s_WriteWindowMs = 60000;
    static constexpr qint64 s_BlindLookMs = CDavLogState::s_BlindLookMs;
    // The window in force: s_WriteWindowMs, unless a test shortened it.
    static qint64 writeWindowMs();
    static void setWriteWindowMs(qint64 ms);
    // Hands the log's object to use, under the lock that guards them all.
    static void withLog(const QString& logKey, const std::function<void(CDavLogState&)>& use);
    // The steady clock (ms) the ages are read by: a test puts its own in,
    // nullptr restores the real one.
    static void setClock(qint64 (*clock)());
    static void forget();
};

class CDAV2 : public ATransferProtocol
{
    Q_OBJECT

public:
    // A WebDAV log position: the log is numbered continuously by message,
    // and a number falls on page number / page size at offset number % page
    // size. The text is the number. A page size below 1 forms no position:
    // such a position keeps all fields at -1.
    class CDAVLogPos : public ATransferProtocol::CLogPos
    {
    public:
        CDAVLogPos();
        CDAVLogPos(const QString& text, qint64 pageSize);
        CDAVLogPos(qint64 continuous, qint64 pageSize);
        CDAVLogPos(const CDAVLogPos& other) = default;
        CDAVLogPos& operator=(const CDAVLogPos& other) = default;

        qint64 getPageSize() const { return m_PageSize; }
        qint64 getMessageNumber() const { return getContinuousLogPosition(); }

        QString toString() const override;
        qint64 getContinuousLogPosition() const override;
        bool shouldCreateSnapshot(const QByteArray& deviceID, qint64 snapshotInterval,
                                  const QSharedPointer<CLogPos>& lastSnapshot) const override;

    private:
        qint64 m_PageSize = -1;
    };

    explicit CDAV2(QObject* parent = nullptr);
    ~CDAV2() override;

    void getLog(const QSharedPointer<CSpace>& space, const CTransferUrl& spaceUrl,
                const QSharedPointer<CLogPos>& position, const CPath& localPath, CTransferTypes::Type type) override;
    void putLog(const QByteArray& globalID, const QByteArray& data, const CTransferUrl& spaceUrl,
                const QSharedPointer<CLogPos>& position, CTransferTypes::Type type) override;
    void getBlob(const CTransferUrl& spaceUrl, const QString& blobName, const CPath& localFolder,
                 unsigned int hostFlags) override;
    void putBlob(const CPath& localFile, const CTransferUrl& spaceUrl, const QString& blobName,
                 const QByteArray& hash, BlobType type, unsigned int hostFlags) override;
    void deleteBlob(const CTransferUrl& spaceUrl, const QString& blobName, BlobType type,
                    unsigned int hostFlags) override;
    void createSpace(quint64 deviceID, CTransferUrl serverUrl, unsigned int repositoryID, const QString& contract,
                     const QString& spaceName, unsigned int sizeEstimate, const QString& publicKeyID,
                     const QString& userName, const QString& email, const QString& language, unsigned int userID,
                     bool hdrp) override;
    void deleteSpace(const CTransferUrl& spaceUrl) override;
    CTransferUrl getBlobUrl(const CTransferUrl& spaceUrl, const QString& blobName, BlobType type,
                            unsigned int hostFlags) override;
    QSharedPointer<CLogPos> parseLogPosition(const QString& text, int pageSize) override;
    bool isRequestFinished() override;
    ATransfer::ProtocolError deserializeNextMessage2(QString& messageLogPos, QByteArray& globalID,
                                                     QString& nextLogPos, QByteArray& data) override;

    ATransfer::ProtocolError deserializeNextMessage(qint64& messageLogPos, QByteArray& globalID, qint64& nextLogPos,
                                                    QByteArray& data);
    bool mayPassUnreadable(const QString& logPosition) const override;
    bool passedListedSlots() const override { return m_PassedListed; }

    // The log buffer of the last log download.
    QTemporaryFile* logBuffer() const { return m_GetLogBuffer; }
    // Takes an open buffer of records to read from its current position, in
    // place of a download's.
    void adoptLogBuffer(QTemporaryFile* buffer);
    CWebDAV2* machine() const { return m_WebDAV; }

public slots:
    void abort() override;
    void onRequestFinished(bool error);

private:
    void initRequest(ATransfer::Job job);
    bool resetLogBuffer();
    // A new temporary file for a second look at the log (a look ahead, a
    // read again, a slot given up); false, with none held, when none opens.
    bool openLookAheadBuffer();
    void emitProtocolError(ATransfer::ProtocolError error);
    void getLogFinished(const QList<ATransfer>& results);
    // Hands the weighed buffer's messages to the pipeline and reports the
    // download's result.
    void readLogBuffer();
    // Weighs each record of the downloaded buffer against what the page's
    // listing says of its slot; the buffer is read from its start again.
    void judgeSlots();
    // A message file at that continuous position that vouches for the
    // slots before it (CMessageCrypter::vouchesForEarlierSlots); without a
    // Space, one with a message's header.
    bool vouches(const CDavLogMessage& message, qint64 position) const;
    // When the buffer ends in slots that wait for evidence and the listing
    // names the slot behind it, downloads the listed slots from there to
    // look for a message that vouches for them. False when no
    // look is needed or none could be started.
    bool startLookAhead();
    void lookAheadFinished();
    // When the buffer holds slots passed on a later message's word alone
    // whose bytes no earlier read brought (a body damaged or cut on the
    // way looks like junk), downloads them again: such a slot is passed
    // only when the same bytes come again, else read at the next poll.
    // False when no read is needed or none could be started.
    bool startReread();
    void rereadFinished();
    // The download of the position, its looks chosen by what is known of
    // the log (after the read of a slot given up, when one was due).
    void startLogDownload();
    void givenUpReadFinished(const QList<ATransfer>& results);
    // The first name the download's listings give far past the log's last
    // slot before it (CDavLogState::s_FarGap), not judged yet: a folder or
    // a file too large for a message is far junk at once; a file is read
    // (one GET) and judged, after which the download is judged as if it
    // had ended now. False when there is nothing to read.
    bool startFarCheck(const QList<ATransfer>& results);
    // The first such name (-1: none), and whether it is junk without a read.
    qint64 firstFarName(bool& junkAtOnce) const;
    void farCheckFinished();
    // Takes a far junk name out of the download's listings.
    void dropFarName(qint64 position);
    // A slot at that continuous position was passed as holding no message
    // readable with the Space's key: it is read again now and then.
    void noteGivenUp(qint64 position);
    // The log's given-up slots kept in the database for this device (the
    // Space's local value givenUpRowName): read once when the log's object
    // is set up (a damaged value is none, with a warning), written when
    // the list changed. Nothing without a Space of the database.
    void loadGivenUp();
    void storeGivenUp();
    QString givenUpRowName() const;
    // Whether the record at that continuous position may be passed as
    // holding no message; a buffer not weighed lets every record pass.
    bool mayPass(qint64 position) const;
    bool isUnnamed(qint64 position) const;
    bool isMissing(qint64 position) const;
    bool isRefused(qint64 position) const;
    bool isUnsized(qint64 position) const;
    // The key of a slot of the download's page, for CDavSlotAges.
    QString slotKey(qint64 slot) const;
    // After a download listed the page: how far the log goes on, kept
    // for the writer and for the next download from a missing slot.
    void noteWhereLogGoesOn();
    // CDavLogState::hasSettled for a slot of the download's page.
    bool slotHasSettled(qint64 slot, qint64 size, const QDateTime& modified, const QDateTime& serverTime,
                        qint64 nowMs) const;
    // The log is known to hold the slot at that continuous position.
    void noteHolds(qint64 position);
    void withLogState(const std::function<void(CDavLogState&)>& use) const;
    // Notes passed slots as part of the log's run; a run that ended is
    // logged, in one line whatever the kinds of its slots.
    void reportPassed(qint64 from, qint64 to, int kinds);
    void logEndedRun();
    // Logs a run that ended, and names given-up files among the Space's
    // activities.
    void tellPassed(const CDavLogState::CRun& run);
    // What a passed slot was (CDavLogState::EKind).
    int passedKind(qint64 position) const;
    // Warns once per server when a password would go over plain http to
    // anything but this machine.
    static void warnAboutClearCredentials(const CTransferUrl& url);

    CWebDAV2* m_WebDAV = nullptr;
    QTemporaryFile* m_GetLogBuffer = nullptr;
    qint64 m_StartPos = 0;
    // The position after the unreadable files that ended the last buffer
    // read, or -1.
    qint64 m_JunkEnd = -1;
    // Per record of the buffer, from m_StartPos on: what may be done with it.
    struct CSlotJudgement
    {
        bool m_Unnamed = false;   // the listing does not name it: the log ends before it
        bool m_MayPass = false;   // it may be passed when it holds no message
        bool m_Missing = false;   // missing while the page goes on behind it
        bool m_Refused = false;   // its answer was refused as too large, the listing names it small
        bool m_Unsized = false;   // its answer was too large, the listing names it without a size
        bool m_Vouches = false;   // it holds a message that vouches for the slots before it
        bool m_Confirm = false;   // passed on a later message's word alone: read again first
        bool m_ReadTwice = false; // so passed: the second read brought the same bytes
        bool m_Unsure = false;    // the second read brought others, or none: read at the next poll
        QByteArray m_Digest;      // of the bytes read, when they hold no message that vouches
    };
    QVector<CSlotJudgement> m_Judged;
    // The page folder of the download (without user information), for the
    // names of its slots.
    QString m_PageKey;
    // The log folder of the download (without user information), for what
    // is kept per log; empty for a buffer read without a download.
    QString m_LogKey;
    // The page folder after the download's, by the same rule.
    QString m_NextPageKey;
    // The log the last message upload went to, and whether this download
    // lists its page for no finding (the hourly look).
    QString m_PutLogKey;
    qint64 m_PutPageSize = 1;
    // The message being written and the page folder of its temporary.
    QString m_PutGlobalID;
    qint64 m_PutTemporaryPage = 0;
    bool m_BlindLook = false;
    // This download's look is one of the schedule of looks from a missing
    // slot while the stamps are looked at; it is at the next page's folder.
    bool m_ScheduledLook = false;
    bool m_StampOfNextPage = false;
    // The page folder of the fallback's temporary, or -1.
    qint64 m_PutFallbackPage = -1;
    // The Space folder the last Space creation made.
    CTransferUrl m_CreatedSpaceUrl;
    // The small look of this download (0: none), slots behind the first.
    qint64 m_LookDistance = 0;
    qint64 m_FirstSlot = 0;
    qint64 m_PageSize = 0;
    // The first file of the download, and what the download came back with.
    CTransferUrl m_FirstUrl;
    CTransferUrl m_SpaceUrl;
    ATransfer m_LogResult;
    bool m_PassedListed = false;
    // The look for a message later in the page.
    QTemporaryFile* m_LookAheadBuffer = nullptr;
    bool m_LookingAhead = false;
    bool m_LookedAhead = false;  // at most one look ahead a download
    qint64 m_LookAheadFrom = 0;
    // The second read of slots passed on a later message's word (in the
    // look-ahead's buffer), from that record of m_Judged on.
    bool m_Rereading = false;
    int m_RereadFrom = 0;
    // The slot given up that is read again (in the look-ahead's buffer)
    // before the download, or -1.
    qint64 m_GivenUpRead = -1;
    // The far name read (in the look-ahead's buffer) after the download,
    // or -1; what the download came back with; one such read a download.
    qint64 m_FarRead = -1;
    bool m_FarChecked = false;
    QList<ATransfer> m_FarResults;
    CPath m_LocalPath;
    ATransfer::Job m_Job = ATransfer::eNoJob;
    QIODevice* m_File = nullptr;
};
