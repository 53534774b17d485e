// The steps and stages of the WebDAV request machine. A step is one WebDAV
// request: it sends it when entered, judges the answer and leaves by
// succeeded, error or fatal (error and fatal through its retry counter). A
// stage is a small graph of steps that leaves by its own signals.
//
// Another writer's lock: a step that meets 423 (or 424 on a MOVE) leaves by
// lockedByOther, waits a short random time and is entered again; those
// rounds have their own bound and spend none of the step's retries. A lock
// that outlasts the bound ends the step fatal after lockedTooLong, which
// the machine turns into the request's result. A MOVE refused while its own
// tokens may have lapsed waits for nothing: it leaves by locksLapsed for
// fresh locks.
#pragma once

#include "transfer/CDavLogState.h"
#include "transfer/CHttpProtocol.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QState>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <limits>

class QFinalState;

// The write locks a message upload holds on its page folders, from just
// before its MOVE until its check passed.
class CWebDavLockState
{
public:
    // Folder URL (without user information) and its lock token as the
    // server gave it ("<opaquelocktoken:...>").
    QList<QPair<CTransferUrl, QByteArray>> m_Held;

    bool holds(const CTransferUrl& folder) const;
    // Notes a token just won (the first one starts the clock).
    void add(const CTransferUrl& folder, const QByteArray& token);
    void clear();
    // Tokens are held and were won well within their lifetime: no other
    // writer can hold a lock on these folders now. Past that (a request the
    // server or a proxy held long) a token may have lapsed: a refusal to it
    // may be the server's word for a lock that is gone, not another writer.
    bool holdsFreshTokens() const;
    // The "If" header naming every held token with its folder; empty when
    // none is held.
    QByteArray ifHeader() const;
    // Servers that answered LOCK with 405 or 501: they get the unlocked
    // MOVE, and one warning each.
    static bool isUnsupported(const QString& origin);
    static void markUnsupported(const QString& origin);
    // Servers that refuse their own token for a Depth 0 folder lock (412
    // on the MOVE, the slot still free, twice in one upload; lighttpd) are
    // locked with Depth infinity from then on; when they refuse that token
    // too, such a lock keeps no other writer out either, so they get the
    // unlocked MOVE.
    // A server that answers its own fresh token with 423 (nginx for a
    // folder whose name needs escaping, at any depth) took it for no token
    // at all: it gets the unlocked MOVE at once (anyDepth).
    static void markTokenRefused(const QString& origin, bool anyDepth = false);
    static bool locksDeep(const QString& origin);

    // The slot of the last MOVE refused with 412, or with 423 to fresh
    // tokens (m_RefusedAnyDepth), while locks were held. Only when the
    // free-slot search finds that very slot free is the token taken as
    // refused: a slot that something holds (a file, a folder) is just taken.
    CTransferPath m_RefusedTarget;
    bool m_RefusedAnyDepth = false;
    // The depth of the locks held (0 or CHTTPImpl::s_DepthInfinity).
    int m_Depth = 0;
    // A 412 at a slot the search then found free may have met a folder
    // made there and removed again: the depth of the lock under which that
    // happened once in this upload, or -1. Only a second time under a
    // fresh lock of the same depth is the token taken as refused.
    int m_FreeSlotRefusedDepth = -1;
    // No listing after the MOVE is needed (any more) to tell whether the
    // target was a hole: the message goes again to the log's end once per
    // upload at most.
    bool m_EndChecked = false;
    // Without locks, the page was listed before the MOVE (once per upload).
    bool m_ListedBeforeMove = false;
    // Where the message goes instead when the PUT into the target's page
    // folder is refused (empty: nowhere else): the target came from what
    // this process knew of the log's end, which a missing page folder
    // disproves (a log made again under its name). The target and the
    // temporary go back to the stored position's slot; m_FellBack tells
    // that they did.
    CTransferPath m_FallbackTarget;
    CTransferPath m_FallbackSource;
    bool m_FellBack = false;

private:
    QElapsedTimer m_Since;
};

// What a log download learnt of its page folder: the listing of its message
// files (the evidence that a slot exists) and the slots passed by their size
// alone, without their bytes.
class CWebDavLogPage
{
public:
    struct CEntry
    {
        qint64 m_Size = -1;     // -1: not given
        QDateTime m_Modified;   // invalid: not given
        bool m_Folder = false;
        QString m_ETag;         // empty: not given
    };

    void clear() { *this = CWebDavLogPage(); }
    // Whether the page's listing was read (a missing page lists nothing);
    // without it nothing is known of which slots exist.
    bool m_Listed = false;
    // The names "<n>M" of the listing, by n.
    QMap<unsigned int, CEntry> m_Entries;
    // The server's clock when it listed the page (its "Date"); invalid when
    // not given.
    QDateTime m_ServerTime;
    // Slots whose file is larger than any message can be, by the listing
    // or by the answer (which makes it junk only when the listing agrees).
    QSet<unsigned int> m_TooLarge;
    // Only the first slot is read: no listing, no look, nothing behind it
    // (a slot given up, read again now and then).
    bool m_OneSlot = false;
    // The download lists the page even when the first slot is missing
    // (404), to look past it; else only when a small look at the slot
    // behind it finds one.
    bool m_LookPastMissing = false;
    // Else, whether the slot behind it is looked at (not when the server's
    // answers to that look proved untrue): without, the log ends there.
    bool m_SmallLook = true;
    // How far behind the missing one that look goes (1: the slot right
    // behind it); a slot past the page's last is the next page's first.
    unsigned int m_LookDistance = 1;
    // That look found the slot it was at; it was taken.
    bool m_LookFound = false;
    bool m_SlotLooked = false;
    // When set, the look past the missing slot reads its page folder's
    // stamp first, and this tells whether what it saw has the page listed;
    // only an answer without a stamp goes on to the look at a slot.
    std::function<bool(const CDavLogState::CFolderStamp&)> m_StampListing;
    bool m_StampLooked = false;
    CDavLogState::EStampAnswer m_StampAnswer = CDavLogState::eNoStamp;
    CDavLogState::CFolderStamp m_SeenStamp;
    // The page folder's and the next page folder's own stamps in their
    // listings (invalid when not listed or not given).
    CDavLogState::CFolderStamp m_ListedStamp;
    CDavLogState::CFolderStamp m_NextListedStamp;
    // The next page is to be listed when the download reads up to the
    // last slot this page names before its end; it was asked for.
    bool m_CheckNextPage = false;
    bool m_NextListed = false;
    // A stamp look that finds the page folder absent looks at the next
    // page's folder; it did, and found it there.
    bool m_LookPastAbsentPage = false;
    bool m_NextFolderLooked = false;
    bool m_NextFolderFound = false;
    // The server has not yet shown that its folder stamps follow its
    // files: a stamp look that has the page not listed goes on to the look
    // at a slot.
    bool m_StampsUnproven = false;
    // The stamp look is at the next page's folder (the reader at its
    // page's last slot): a 404 there ends the log at the missing slot.
    bool m_StampOfNextPage = false;
    // Whether the listings name the slot that look was at.
    bool namesLookedAt(unsigned int first, unsigned int pageSize) const
    {
        if (quint64(first) + m_LookDistance < pageSize)
            return m_Entries.contains(first + m_LookDistance);
        return m_NextPageEntries.contains(0);
    }
    // Slots kept as empty records because they are missing while the page
    // goes on behind them: the first one found missing (404) when looked
    // past, and any later one the listing does not name.
    QSet<unsigned int> m_Missing;
    // The server answered with a listing that names neither the page folder
    // nor anything in it: it lost the names on the way (read as unlisted).
    bool m_NamesLost = false;

    bool namesFile(unsigned int slot) const
    {
        const auto it = m_Entries.constFind(slot);
        return it != m_Entries.constEnd() && !it->m_Folder;
    }
    bool namesFolder(unsigned int slot) const
    {
        const auto it = m_Entries.constFind(slot);
        return it != m_Entries.constEnd() && it->m_Folder;
    }
    // The first slot after this one that the listing names (file or
    // folder), or m_Entries.constEnd().
    QMap<unsigned int, CEntry>::const_iterator nextNamed(unsigned int slot) const
    {
        return m_Entries.upperBound(slot);
    }
    bool namesLaterSlot(unsigned int slot) const { return nextNamed(slot) != m_Entries.constEnd(); }
    // The next page's listing, read when the first slot is missing and its
    // page names nothing behind it: the page's last slots deleted while the
    // log goes on in the next page.
    QMap<unsigned int, CEntry> m_NextPageEntries;
    // The log goes on behind the slot, in its page or the next.
    bool goesOnAfter(unsigned int slot) const { return namesLaterSlot(slot) || !m_NextPageEntries.isEmpty(); }
    // The first slot behind this one that the log names, in its page or
    // else in the next; nullptr when none.
    const CEntry* nextNamedEntry(unsigned int slot) const
    {
        const auto it = nextNamed(slot);
        if (it != m_Entries.constEnd())
            return &it.value();
        return m_NextPageEntries.isEmpty() ? nullptr : &m_NextPageEntries.constBegin().value();
    }
    // The latest modification time the listing gives an entry, of those
    // not in the server's future (invalid when none).
    QDateTime newestEntryTime() const;
    QDateTime oldestEntryTime() const;
    // The answer for the slot was refused as too large, but the listing
    // names it small or not at all: read it again.
    bool refusedAnswer(unsigned int slot) const;
    // The answer for the slot was refused as too large, and the listing
    // names the file without its size: junk once it has stayed so.
    bool unsizedTooLarge(unsigned int slot) const;
};

class CWebDavStep : public CProtocolTransferStep
{
    Q_OBJECT

public:
    using CProtocolTransferStep::CProtocolTransferStep;

    void reset() override;
    // How often a step waits for another writer's lock within one request.
    static constexpr int s_MaxLockWaits = 400;

signals:
    void lockedByOther();
    // The wait for another writer's lock reached its bound.
    void lockedTooLong();

protected:
    // True when the answer was another writer's lock and the step left by
    // lockedByOther (or by fatal, its waits used up).
    bool waitForForeignLock(bool alsoFailedDependency = false);
    // The base judgement: 2xx succeeded, 4xx error, else fatal.
    void judge(bool error);
    bool isTimeout() const { return m_Client->error() == QNetworkReply::TimeoutError; }
    int code() const { return m_Client->getLastStatusCode(); }
    bool isSuccess(bool error) const { return !error && code() >= 200 && code() <= 299; }
    bool is4xx() const { return code() >= 400 && code() <= 499; }
    void handleFinished(bool error) override { judge(error); }
    // Emits a signal once control is back in the event loop: for a step that
    // ends without sending anything.
    void emitLater(void (CWebDavStep::*signal)());
    // The next request reads what the server holds now (a log's slots, its
    // pages' listings and stamps, whether a folder is there, the first
    // bytes of an upload just made): an answer kept by a cache on the way
    // would hide what other members wrote since, so it asks for the
    // server's own.
    void askFresh() { m_Client->setNextRequestHeader("Cache-Control", "no-cache"); }
    void fatalLater();

    int m_LockWaits = 0;
};

class CWebDavPut : public CWebDavStep
{
    Q_OBJECT
public:
    using CWebDavStep::CWebDavStep;

protected:
    void start() override;
    void handleFinished(bool error) override;
};

class CWebDavMove : public CWebDavStep
{
    Q_OBJECT
public:
    CWebDavMove(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                CWebDavLockState* locks = nullptr);
    void reset() override;

signals:
    // Refused (423, 424) while its tokens may have lapsed: the locks are to
    // be taken afresh and the MOVE sent again, without a wait.
    void locksLapsed();

protected:
    void start() override;
    void handleFinished(bool error) override;

private:
    CWebDavLockState* m_Locks;
    // The last MOVE named the held tokens in "If".
    bool m_SentTokens = false;
};

class CWebDavMkCol : public CWebDavStep
{
    Q_OBJECT
public:
    CWebDavMkCol(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                 CHttpProtocol::ETransferPath path, unsigned int level);
    CTransferUrl getRequestUrl() const override;

protected:
    void start() override;

private:
    unsigned int m_Level;
};

class CWebDavParentFolderExists : public CWebDavStep
{
    Q_OBJECT
public:
    using CWebDavStep::CWebDavStep;
    CTransferUrl getRequestUrl() const override;

protected:
    void start() override;
};

class CWebDavExists : public CWebDavStep
{
    Q_OBJECT
public:
    using CWebDavStep::CWebDavStep;

signals:
    void notFound();

protected:
    void start() override;
    void handleFinished(bool error) override;
};

class CWebDavDelete : public CWebDavStep
{
    Q_OBJECT
public:
    using CWebDavStep::CWebDavStep;

signals:
    void notFound();

protected:
    void start() override;
    void handleFinished(bool error) override;
};

class CWebDavCheckHeader : public CWebDavStep
{
    Q_OBJECT
public:
    using CWebDavStep::CWebDavStep;
    static constexpr int s_CheckBytes = 50;

protected:
    void start() override;
    void handleFinished(bool error) override;
};

// One message file of a log download: the slot at the source path's number
// plus the offset. Past the first slot, only what the page's listing names
// as a file of at most a message's size is asked for; the end of the page,
// or of the listing, ends the download (ended). A folder the listing names
// at a slot, and a slot it does not name while it names later ones (in its
// page or the next), become empty records for the listing to judge; so
// does a first slot found missing.
class CWebDavDownloadOneMessage : public CWebDavStep
{
    Q_OBJECT
public:
    CWebDavDownloadOneMessage(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                              unsigned int offset, CWebDavLogPage* page);
    CTransferUrl getRequestUrl() const override;

signals:
    void ended();
    // The first slot is missing and the download does not list its page
    // at once: the slot behind it is looked at first.
    void firstMissing();

protected:
    void start() override;
    void handleFinished(bool error) override;

private:
    // The slot's number within its page, or -1 when the path names none.
    qint64 slot() const;
    // A slot too large for a message: an empty record, its number noted.
    bool passTooLarge(unsigned int slot);
    bool writeRecord(const QByteArray& bytes);

    unsigned int m_Offset;
    CWebDavLogPage* m_Page;
};

// The Depth 1 listing of the page folder of a log download, with sizes,
// kinds and modification times. A missing page names no slot; an answer
// that is no listing leaves the download without one (nothing known of
// the slots); a server or network failure ends the download.
class CWebDavListLogPage : public CWebDavStep
{
    Q_OBJECT
public:
    CWebDavListLogPage(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                       CWebDavLogPage* page);
    CTransferUrl getRequestUrl() const override;

protected:
    void start() override;
    void handleFinished(bool error) override;

private:
    CWebDavLogPage* m_Page;
};

// The end of a quiet log: a Depth 0 PROPFIND of a slot behind a missing
// first slot (the page's m_LookDistance; past the page's end, the next
// page's first slot). An answer
// that names it leaves by succeeded, and the page is listed; anything else
// by notFound, and the log ends at the missing slot.
//
// A writer looks so behind its target before it moves there (without a
// page): a slot there means the log goes on, and its target is a hole.
class CWebDavLookBehindMissing : public CWebDavStep
{
    Q_OBJECT
public:
    CWebDavLookBehindMissing(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                             CHttpProtocol::ETransferPath path, CWebDavLogPage* page = nullptr);
    CTransferUrl getRequestUrl() const override;

signals:
    void notFound();

protected:
    void start() override;
    void handleFinished(bool error) override;

private:
    CWebDavLogPage* m_Page;
};

// The end of a quiet log on a server whose folders tell their changes: a
// Depth 0 PROPFIND of the page folder of a missing first slot, for its own
// time and entity tag. Leaves by succeeded (the page is listed) when the
// page's m_StampListing says what it saw calls for it, by notFound when
// not or when the folder is not there (the log ends at the missing slot),
// and by noStamp, at once and without a request when the page has no
// m_StampListing, when the answer gives no stamp (the look at a slot
// follows), and by pageAbsent when the folder is not there and the page's
// m_LookPastAbsentPage asks for the next page's folder.
//
// With pagesOn 1, the look at the next page's folder after that: leaves by
// succeeded (both pages are listed) when an answer of success names it,
// else by notFound.
class CWebDavLookAtLogPage : public CWebDavStep
{
    Q_OBJECT
public:
    CWebDavLookAtLogPage(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                         CWebDavLogPage* page, unsigned int pagesOn = 0);
    CTransferUrl getRequestUrl() const override;

signals:
    void notFound();
    void noStamp();
    void pageAbsent();

protected:
    void start() override;
    void handleFinished(bool error) override;

private:
    CWebDavLogPage* m_Page;
    unsigned int m_PagesOn;
};

// The Depth 1 listing of the page after the download's, only when the first
// slot is missing and its own page names nothing behind it; leaves by
// succeeded, whatever the answer (what it cannot read names nothing).
class CWebDavListNextLogPage : public CWebDavStep
{
    Q_OBJECT
public:
    CWebDavListNextLogPage(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                           CWebDavLogPage* page);
    CTransferUrl getRequestUrl() const override;

protected:
    void start() override;
    void handleFinished(bool error) override;

private:
    CWebDavLogPage* m_Page;
};

// The free-slot search: the Depth 1 listing of the target's page folder
// (names only); the target goes behind the page's last slot, or to the
// next page's first when the page is full. When the page names nothing at
// or behind the target, the next page is listed too: a slot it names means
// the log goes on there (this page's last slots deleted on the server), and
// the target goes behind it.
class CWebDavUpdateLogPos : public CWebDavStep
{
    Q_OBJECT
public:
    using CWebDavStep::CWebDavStep;
    CTransferUrl getRequestUrl() const override;

signals:
    void missing();
    void logPageIncremented();

protected:
    void start() override;
    void handleFinished(bool error) override;
    // The slots of the page the last answer listed (bounded by the page
    // size); false when it was no listing.
    bool pageListed(bool error, QMap<unsigned int, CWebDavLogPage::CEntry>& entries);
    // Sends the listing of the next page folder; its answer comes to
    // handleFinished with m_ListingNext set.
    void listNextPage();
    bool m_ListingNext = false;
};

// After the MOVE onto the target, under the locks: the Depth 1 listing of
// its page (names only), and of the next page when the page names nothing
// behind the target. A slot named behind the target means the log went on
// there before this writer came (no writer that keeps the locks writes
// behind a slot not yet taken): the target was a hole, which the readers
// may have passed. Leaves by goesOnBehind with the target moved to the slot
// after the last one named (the next page's 0M for a full page), to write
// the message again there, once per upload; else by
// succeeded, whatever the answer (a listing that cannot be read names
// nothing), and at once, without a request, when no check is needed or no
// lock is held (a server without locks: a slot behind may be a racer's).
class CWebDavCheckWrittenAtEnd : public CWebDavUpdateLogPos
{
    Q_OBJECT
public:
    CWebDavCheckWrittenAtEnd(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                             CWebDavLockState* locks);

signals:
    void goesOnBehind();

protected:
    void start() override;
    void handleFinished(bool error) override;

private:
    CWebDavLockState* m_Locks;
};

// Locks the page folder of the source and that of the target (the lower
// page first, so two writers never wait for each other), keeping the tokens
// already won while it waits for another writer's lock.
class CWebDavLock : public CWebDavStep
{
    Q_OBJECT
public:
    CWebDavLock(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                CWebDavLockState* locks);
    CTransferUrl getRequestUrl() const override;
    // Seconds a lock lives when its holder vanishes.
    static constexpr int s_LockSeconds = 20;
    // The lifetime asked for: s_LockSeconds, unless a test shortened it.
    static int lockSeconds();
    static void setLockSeconds(int seconds);

protected:
    void start() override;
    void handleFinished(bool error) override;

private:
    QList<CTransferUrl> wantedFolders() const;
    CTransferUrl nextFolder() const;
    int lockDepth() const;

    CWebDavLockState* m_Locks;
};

// Before a MOVE without locks (a server that has none), the first of a
// burst: leaves by listFirst, once per upload, for the free-slot search to
// list the target's page (and the next) before the MOVE, since no check
// comes after it (a slot behind may be a racer's there); else by succeeded.
// So a writer there never puts a message into a hole of any length behind
// which the log is seen to go on.
class CWebDavListBeforeMove : public CWebDavStep
{
    Q_OBJECT
public:
    CWebDavListBeforeMove(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                          CWebDavLockState* locks);

signals:
    void listFirst();

protected:
    void start() override;

private:
    CWebDavLockState* m_Locks;
};

// After a PUT of the temporary was refused: when the locks' state holds a
// fallback, the target and the temporary go back to it (once per upload)
// and it leaves by succeeded; else by error. Sends no request.
class CWebDavFallBack : public CWebDavStep
{
    Q_OBJECT
public:
    CWebDavFallBack(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                    CWebDavLockState* locks);

protected:
    void start() override;

private:
    CWebDavLockState* m_Locks;
};

// Gives every held lock back; always leaves by succeeded, because a lock it
// could not give back ends by its time-out.
class CWebDavUnlock : public CWebDavStep
{
    Q_OBJECT
public:
    CWebDavUnlock(QSharedPointer<CHTTPImpl> client, CTransferRequestContext* context, QState* parent,
                  CWebDavLockState* locks);
    CTransferUrl getRequestUrl() const override;

protected:
    void start() override;
    void handleFinished(bool error) override;

private:
    CWebDavLockState* m_Locks;
};

// ---- stages ----

class CWebDavStage : public CProtocolTransferStage
{
    Q_OBJECT
public:
    using CProtocolTransferStage::CProtocolTransferStage;

protected:
    // A final state below this stage that emits the given signal of it.
    QFinalState* finalEmitting(const char* signal);
};

// Waits counter² × unit ms on each entry, the counter growing by one; with a
// cap, the entry after the last allowed wait leaves by fatal.
class CWebDavSleepStage : public CWebDavStage
{
    Q_OBJECT
public:
    CWebDavSleepStage(int unitMs, QState* parent, int maxWaits = 0);
    void reset() override;
    int waits() const { return m_Count; }

protected:
    void onEntry(QEvent* event) override;

private:
    QTimer m_Timer;
    int m_UnitMs;
    int m_MaxWaits;
    int m_Count = 0;
};

// A short random wait (for another writer's lock); leaves by succeeded.
class CWebDavRandomWait : public CWebDavStage
{
    Q_OBJECT
public:
    explicit CWebDavRandomWait(QState* parent);

protected:
    void onEntry(QEvent* event) override;

private:
    QTimer m_Timer;
};

class CWebDavCheckUploadStage : public CWebDavStage
{
    Q_OBJECT
public:
    CWebDavCheckUploadStage(CHttpProtocol::ETransferPath path, CHttpProtocol* machine,
                            CTransferRequestContext* context, QState* parent);

signals:
    void sizesMatch();
    void sizesDiffer();

public slots:
    void onPropfindFinished();

private:
    CTransferRequestContext* m_Context;
};

class CWebDavCheckFolderStage : public CWebDavStage
{
    Q_OBJECT
public:
    CWebDavCheckFolderStage(CHttpProtocol::ETransferPath path, unsigned int levels, CHttpProtocol* machine,
                            CTransferRequestContext* context, QState* parent);

signals:
    void created();
};

class CWebDavEndOfLogStage : public CWebDavStage
{
    Q_OBJECT
public:
    CWebDavEndOfLogStage(CHttpProtocol::ETransferPath path, CHttpProtocol* machine, CTransferRequestContext* context,
                         QState* parent);
};

// Deletes a file and waits until the server no longer lists it; a server
// that keeps listing it ends the stage fatal after s_MaxWaits waits.
class CWebDavDeleteStage : public CWebDavStage
{
    Q_OBJECT
public:
    CWebDavDeleteStage(CHttpProtocol::ETransferPath path, CHttpProtocol* machine, CTransferRequestContext* context,
                       QState* parent);
    static constexpr int s_MaxWaits = 4;
};

// Lets a step wait for another writer's lock and try again.
void addForeignLockWait(CWebDavStep* step);

// ---- folder listings ----

// The largest PROPFIND answer read; a page listing is bounded by the page
// size, far below it.
constexpr int s_MaxListingBytes = int(CHTTPImpl::s_ListingBodyLimit);

// The message files ("<n>M") of a Depth 1 answer for a log page, with what
// the server said of each; false when the answer is no multistatus. With
// the page folder's own name ("0L"), namesFolder tells whether any entry
// names that folder or something in it.
// folderEntry, when given, gets what the answer says of the page folder
// itself (nothing when it names it in no response of success).
// Only names of the page's slots count (NDAVLayout::isSlotName with the
// page size): strays, when given, gets every other name shaped like one
// ("6007M" in a page of 2,000, "00012M", "-1M").
bool parseLogPageListing(const QByteArray& response, QMap<unsigned int, CWebDavLogPage::CEntry>& entries,
                         const QString& folderName = QString(), bool* namesFolder = nullptr,
                         CWebDavLogPage::CEntry* folderEntry = nullptr,
                         unsigned int pageSize = std::numeric_limits<unsigned int>::max(),
                         QStringList* strays = nullptr);
// Logs the names of a page folder that are shaped like slots but are none,
// each once for the process: they are passed as no position of the log.
void reportStrayNames(const CTransferUrl& folder, const QStringList& names);
// A folder's stamp from what a listing says of it and the answer's Date.
CDavLogState::CFolderStamp folderStampOf(const CWebDavLogPage::CEntry& entry, const QDateTime& serverTime);
// The names (last path segments, a folder's without its "/") of the entries
// of a Depth 1 answer, the listed folder's own among them; false when the
// answer is no multistatus. sizes, when given, gets the size listed for
// each name in the same order (-1 where none is given).
bool parseListedNames(const QByteArray& response, QStringList& names, QList<qint64>* sizes = nullptr);
// A listed href read as the server sent it: scheme and authority dropped,
// the rest percent-decoded whole, so that a raw "#" or "?" (an escaping slip
// of some servers) stays part of the name instead of ending the path.
QString listedHrefPath(const QString& href);
// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") in UTC; invalid when it
// reads as none.
QDateTime parseHttpDate(const QString& text);
