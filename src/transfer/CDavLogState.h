// What this process knows of one log (a "log/" or "snapshot/" folder) of a
// Space on a WebDAV server: what its slots were seen to hold and since when,
// how far it is known to go on, when its pages were last listed past a
// missing slot, and the run of passed slots its reading is in. The reader's
// judgement of its slots and the writer's choice of a slot read the same
// object, so that a writer never puts a message where the log is known to
// go on behind it (readers may already have passed that hole).
//
// The object is pure: every age is judged against the clock reading and
// write window the caller passes in, so it is tested without any server.
// CDavSlotAges keeps one per log for the whole process.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

class CDavLogState
{
public:
    // How a download from a missing slot looks past it.
    // At most one listing for no finding per this long for a log.
    static constexpr qint64 s_BlindLookMs = 3600000;

    enum ELook {
        eSmallLook,   // one small request for the slot behind it; the page is listed when that finds it
        eListPage,    // the page is listed at once
        eNoLook,      // neither: the log ends at the missing slot
    };

    // Whether a slot's file (size >= 0) or a missing slot (size -1, judged
    // by the slot named behind it) has stayed as it is for longer than the
    // window: by this process's sight of it across polls (the same size
    // the whole time) AND, when the server gives times that are not in
    // its own future, by the server's age of the file (of the slot behind
    // a missing one). Neither clock alone passes a slot: a server slow to
    // show a file shows it within the window on the reader's clock, and a
    // server whose Date runs ahead makes every file look old.
    bool hasSettled(const QString& slotKey, qint64 size, const QDateTime& modified, const QDateTime& serverTime,
                    qint64 nowMs, qint64 windowMs);
    // A slot's bytes (their digest) that hold no message that opens were
    // read: true when the last read of that slot that did not open brought
    // the same (a slot damaged on the way comes whole at the next read; a
    // junk file comes the same), else they are kept for the next read.
    bool sameBytesAgain(const QString& slotKey, const QByteArray& digest);
    // A download found the slot at its position missing (the first time
    // counts).
    void noteMissing(const QString& slotKey, qint64 nowMs);
    // How the next download from that missing slot (at that continuous
    // position) looks past it: the page is listed at once where the log is
    // known to go on behind it, or this process's writer put a message
    // behind it longer than the window ago. Nothing changes: a look taken
    // for no finding is spent by spendBlindLook.
    ELook lookPastMissing(const QString& slotKey, qint64 position, qint64 nowMs, qint64 windowMs) const;
    // Whether that look lists the page for no finding (the hourly look).
    bool isBlindLook(const QString& slotKey, qint64 position, qint64 nowMs, qint64 windowMs) const;
    void spendBlindLook(qint64 nowMs);
    // A listing did not name the slot the small look found: the server's
    // answers to the look are not to be trusted, and the log is looked past
    // only by the hourly listing from now on.
    void distrustSmallLook(qint64 nowMs);
    bool distrustsSmallLook() const { return m_LookDistrusted; }
    // How far behind a missing slot (its key; roomInPage: the distance at
    // which the look reaches the next page's first slot) the next small
    // look goes: every other look at the slot right behind it, the ones
    // between 2, 4, 8 ... slots on, the next page's first slot at most,
    // then from 2 again. A hole of several slots is so found within a few
    // polls while each poll still costs one look.
    qint64 lookDistance(const QString& slotKey, qint64 roomInPage) const;
    void noteLookFoundNothing(const QString& slotKey, qint64 distance, qint64 roomInPage);
    // What a page folder's own properties say of its entries: on the
    // servers that keep them so, either changes whenever an entry is added
    // or removed. m_Date is the server's clock when it said so.
    struct CFolderStamp
    {
        QDateTime m_Modified;
        // Without a weak mark ("W/", which apache gives a fresh one and
        // drops a second later).
        QString m_ETag;
        QDateTime m_Date;
        bool isValid() const { return m_Modified.isValid() || !m_ETag.isEmpty(); }
        // Every property both give agrees, and they give one in common.
        bool sameAs(const CFolderStamp& other) const;
    };
    enum EStampAnswer {
        eFolderAbsent,  // the folder is not there (404)
        eNoStamp,       // an answer that gives no stamp of it
        eStamped,
    };
    // Whether the look past a missing slot reads its page folder's stamp
    // (one small request, as the look at a slot): not once the server's
    // stamps proved to tell nothing of the folder's entries.
    bool looksAtStamps() const { return !m_StampsUseless; }
    // Whether the server has shown that its folder times follow its files:
    // a listing whose folder time is not older than its newest file while
    // the files' times lie more than a second apart, or while the folder's
    // time lies more than a second after its oldest file. A time kept from
    // the folder's making (rclone's) can be neither. Until then a look that
    // sees the stamp unchanged is followed by the look at a slot.
    bool stampsProven() const { return m_StampsProven; }
    // A listing of a page folder: its own time and its entries' oldest and
    // newest (of those not in the server's future).
    void noteFolderTimes(const QDateTime& folderTime, const QDateTime& oldestEntry, const QDateTime& newestEntry);
    // Whether a look that saw that stamp of the page folder (its key) from
    // the missing slot (its number in the page) has the page listed: when
    // the page was never listed in this process, when its last listing
    // named a slot behind that one, or when its stamp changed since the
    // page was last listed or looked at. A
    // change is believed at once once the server's stamps were seen to
    // stay as they are, else when the next look sees the same again (a
    // server that gives its clock as a folder's time changes at every look).
    // A stamp last seen with a time not older than the second of that
    // answer's Date is listed once more when a look sees it again: a file
    // added in that second after the answer leaves a stamp of whole
    // seconds as it was (nginx gives no tag to tell it).
    // A change is not believed at once while the stamps have changed for
    // nothing since the last read (see noteStampLook) and the hour's
    // listing is spent: it is listed when the next look sees it again, and
    // a second change in a row without a listing makes the stamps useless.
    bool stampCallsForListing(const QString& folderKey, qint64 slot, const CFolderStamp& seen,
                              qint64 nowMs) const;
    // The look at the page folder of the missing slot at that continuous
    // position, and whether the page was listed after it (lastNamed: the
    // last slot of the page that listing named, or -1). Without a stamp,
    // or with a new one at every look, the log goes back to the looks at
    // slots.
    // foundNothing: the listing after the look named no slot at or behind
    // the reader's, in its page or the next. A change listed so counts
    // against the stamps (a server that gives a new stamp at every look):
    // it spends the hour's listing, and the next change is not believed at
    // once; a listing that finds something, or a slot read, clears that.
    void noteStampLook(const QString& folderKey, EStampAnswer answer, const CFolderStamp& seen, bool listed,
                       qint64 lastNamed, qint64 position, qint64 nowMs, bool foundNothing = false);
    // The slot at that continuous position was read: when a change was
    // listed for nothing from that very slot, a writer's temporary made it
    // (its MOVE came after the listing), and the stamps count as before.
    void noteRead(qint64 position)
    {
        if (position == m_FalseChangeAt)
            m_FalseChanges = 0;
    }
    int falseChanges() const { return m_FalseChanges; }

    // Where the look past the missing slot (its key; its number in a page
    // of that size) goes while the stamps are looked at: the page folder's
    // stamp; at the page's last slot, the next page folder's stamp (writers
    // that go on there change nothing of this page, and nothing can come
    // behind the last slot in it); and at every s_SlotLookEvery-th look from
    // the same slot, the look at a slot instead (lookDistance), so that a
    // stamp that stays as it was while a slot came behind does not hide it
    // past a few polls. Each costs one small request.
    enum ELookAt { eAtOwnPage, eAtNextPage, eAtSlot };
    static constexpr int s_SlotLookEvery = 4;
    // A page folder the last look found absent (folderKey) gets no look at
    // a slot in its place: no slot can be in it.
    ELookAt stampLookAt(const QString& slotKey, const QString& folderKey, qint64 slot, qint64 pageSize) const;
    void noteStampLookTaken(const QString& slotKey);
    // A listing of the folder, with the folder's own stamp in it; firstCame:
    // the slot at that position came in this download. When that slot was
    // missing at a look that saw the folder as it is now, long after its
    // last change, the server's stamps do not follow its entries (a folder
    // time that never moves): the log goes back to the looks at slots. So
    // it does when the folder's time is older than that of its newest entry
    // (newestEntry: of those not in the server's future).
    void noteListedStamp(const QString& folderKey, const CFolderStamp& listed, qint64 lastNamed, qint64 position,
                         bool firstCame, const QDateTime& newestEntry = QDateTime());

    // Whether a look that finds the page folder (its key) of the missing
    // slot (its number in the page) absent looks at the next page's folder
    // too: a page deleted whole while the log goes on behind it. Always
    // past the page's first slot (the reader read that page before it
    // went); at its first slot, where an absent page is mostly the log's
    // end at a page boundary, at the first such look and then at every
    // s_AbsentPageLookEvery-th.
    static constexpr int s_AbsentPageLookEvery = 4;
    bool looksPastAbsentPage(const QString& folderKey, qint64 slot) const;
    void noteAbsentPage(const QString& folderKey, bool nextLooked);

    // Whether the page after this page folder (its key) was listed in
    // this process: it is, once, when a download reads up to the last slot
    // its page names before the page's end (the page's last slots may be
    // gone with the log going on there; later, a change of the page tells).
    bool nextPageChecked(const QString& folderKey) const { return m_NextPagesChecked.contains(folderKey); }
    void noteNextPageChecked(const QString& folderKey);

    // The last slot a listing named behind the reader's position, or -1.
    void noteGoesOnTo(qint64 position) { m_GoesOnTo = position; }
    qint64 goesOnTo() const { return m_GoesOnTo; }

    // The continuous position of the last slot the log is known to hold
    // (by a listing, a look, a read or a write of this process), or -1. A
    // writer never takes a slot below it.
    qint64 knownEnd() const { return m_KnownEnd; }
    void noteHolds(qint64 position);
    // A listing (or the folder's absence) showed the page that starts at
    // that continuous position holding no slot, nor the next page: when the
    // known end stands on that page or a later one, the log is new or
    // shorter than what was known of it (a Space deleted and made again
    // under its name, a server restored to an earlier state), and what was
    // known of it is dropped (forgetLog). Not while the known end is a
    // write of this process within the window: the listing may be older
    // than that write. True when it was dropped.
    bool noteEmptyPage(qint64 pageStart, qint64 nowMs, qint64 windowMs);
    // Drops what is known of the log's slots, pages and end; what the
    // server was seen to do (its stamps, its looks) and the hour's listing
    // stay.
    void forgetLog();
    // This process's writer put a message at that slot (it is noted as
    // held too).
    void noteWritten(qint64 position, qint64 nowMs);
    // The continuous position of this process's writer's last message in
    // the log (-1: none known), and when it was put there.
    qint64 lastWritten() const { return m_LastWritten; }
    qint64 lastWrittenMs() const { return m_LastWrittenMs; }
    // Whether a message MOVEd onto that slot needs the listing behind it
    // that tells whether the slot was a hole (the log going on behind it,
    // readers perhaps past it). Not when it is the slot right after one
    // this writer took within the window: a hole there would take another
    // writer's two slots and a deletion within that time.
    bool needsEndCheck(qint64 position, qint64 nowMs, qint64 windowMs) const;
    // The temporary of a message (its global ID) that this process's
    // writer gave up may still lie in that page folder (its DELETE
    // failed): the next write of the message puts its temporary there, so
    // that the PUT replaces what was left and the MOVE takes it away.
    // forgetTemporary once a write ended without one left.
    void noteTemporaryLeft(const QString& globalID, qint64 page) { m_TemporariesLeft.insert(globalID, page); }
    void forgetTemporary(const QString& globalID) { m_TemporariesLeft.remove(globalID); }
    // The page folder, or -1.
    qint64 temporaryLeftIn(const QString& globalID) const { return m_TemporariesLeft.value(globalID, -1); }

    // Slots passed as holding no message readable with the Space's key
    // (junk, or bytes that came the same at two reads). What was given up
    // may hold a message all the same (a proxy that damaged it the same
    // way twice, a file mended on the server since): the reader reads one
    // of them again at a low rate, in turn, and takes in a message found
    // there as any other, the log position staying where it is. At most
    // s_MaxGivenUp a log are kept (a page of junk keeps its first ones);
    // one read per s_GivenUpRetryMs a log whatever their number, so an
    // idle Space costs one more GET per that time at most.
    static constexpr int s_MaxGivenUp = 64;
    static constexpr qint64 s_GivenUpRetryMs = 600000;
    // False when it was kept already or the bound is reached.
    bool noteGivenUp(qint64 position, qint64 nowMs);
    // The slot to read again now, or -1.
    qint64 givenUpDue(qint64 nowMs) const;
    // That slot was read again; done: a message was taken in from it, it
    // proved a copy of one taken in, or it is gone from the server.
    void noteGivenUpRead(qint64 position, bool done, qint64 nowMs);
    bool isGivenUp(qint64 position) const { return m_GivenUp.contains(position); }
    int givenUpCount() const { return m_GivenUp.size(); }
    // The log position is already past a given-up slot, so a restart would
    // never read it again: the list is kept as this device's own value of
    // the Space (nothing a peer reads), written when it changes and read
    // once when the log's object is set up.
    // The stored text: the slots in order, comma-separated ("" for none).
    static QString givenUpText(const QList<qint64>& positions);
    // False for text that is no such list (a damaged value): nothing is
    // taken from it. At most s_MaxGivenUp are taken, the lowest first.
    static bool parseGivenUp(const QString& text, QList<qint64>& positions);
    bool givenUpLoaded() const { return m_GivenUpLoaded; }
    // The slots the database holds, kept beside those given up in this run
    // (within the bound). As after a give-up, the first of them is read
    // again a whole period after this; a forgotten log stays loaded.
    void loadGivenUp(const QList<qint64>& positions, qint64 nowMs);
    // The slots as they are now, when they changed since the last call
    // (else false): what the database is to hold.
    bool takeGivenUpChange(QList<qint64>& positions);

    // A slot named more than s_FarGap slots past the log's last named
    // slot before it (or the reader's position) is far: no writer that
    // follows the log puts a message there, but a hand or a program that
    // is no member may put any file. Such a name is read once by the
    // reader; when it holds no message readable with the Space's key it is
    // far junk, which moves neither writers nor readers while the log is
    // still more than s_FarGap slots before it (it is judged as any slot
    // once the log comes near). One that holds a message is the log going
    // on (slots deleted before it), judged as before. At most
    // kMaxFarNames of each are kept.
    static constexpr qint64 s_FarGap = 100;
    void noteFarName(qint64 position, bool junk);
    bool farNameJudged(qint64 position) const { return m_FarJunk.contains(position) || m_FarReal.contains(position); }
    bool isFarJunk(qint64 position) const { return m_FarJunk.contains(position); }
    bool hasFarJunk() const { return !m_FarJunk.isEmpty(); }

    // A download stopped before the slot for a reason the Space shows once
    // it stays so: true when the last download from there stopped so too.
    bool heldAgain(const QString& slotKey);
    // The slot is named in the log as waiting for its message: true only
    // the first time.
    bool noteWaiting(const QString& slotKey);

    // A run of passed slots, logged once when it has ended whatever the
    // kinds of its slots (missing, folders, files that hold no message).
    // eReadTwice: files passed only once a second read brought the same
    // bytes (a later slot's message vouched for them).
    enum EKind { eJunk = 1, eMissing = 2, eFolder = 4, eReadTwice = 8 };
    struct CRun
    {
        qint64 m_From = -1;
        qint64 m_To = -1;
        int m_Kinds = 0;
        bool isEmpty() const { return m_From < 0; }
    };
    // Slots from..to were passed; a run that does not go on from the one
    // before ends that one, which is handed back to be logged.
    CRun notePassed(qint64 from, qint64 to, int kinds);
    // The reading stopped for other reasons than passed slots (a message
    // read, the end of the log, a slot that waits): the run, if any, ended.
    CRun endRun();
    // The line that names a run.
    static QString describe(const CRun& run);

private:
    struct CSeenSlot
    {
        qint64 m_Size = -1;
        qint64 m_FirstSeenMs = 0;
    };
    bool seenLongEnough(const QString& slotKey, qint64 size, qint64 nowMs, qint64 windowMs);
    // What is known of one page folder's stamp.
    struct CFolderKnowledge
    {
        // At its last listing or look that believed it.
        CFolderStamp m_Known;
        // Seen by a look at the missing slot at m_LookedAt (else by a listing).
        bool m_ByLook = false;
        qint64 m_LookedAt = -1;
        // A change seen once and not yet believed.
        CFolderStamp m_Unconfirmed;
        // The last slot the folder's last listing named, or -1.
        qint64 m_LastNamed = -1;
        // m_Known's time is not older than its answer's second, and no
        // listing since has seen it so from a later second.
        bool m_SecondOpen = false;
    };
    // Sets what is known of the folder's stamp from a listing or a look
    // (listed: the page was listed after it).
    static void know(CFolderKnowledge& known, const CFolderStamp& stamp, bool listed);
    CFolderKnowledge& folder(const QString& folderKey);

    QHash<QString, CSeenSlot> m_Seen;
    QHash<QString, qint64> m_MissingSince;
    // The digest of the last bytes read at a slot that did not open.
    QHash<QString, QByteArray> m_Unopened;
    QSet<QString> m_Held;
    QSet<QString> m_Waiting;
    bool m_BlindLooked = false;
    qint64 m_LastBlindMs = 0;
    bool m_LookDistrusted = false;
    qint64 m_GoesOnTo = -1;
    QString m_LookSlot;
    qint64 m_LookDistance = 1;
    qint64 m_LooksFar = 0;
    QHash<QString, CFolderKnowledge> m_Folders;
    QSet<QString> m_NextPagesChecked;
    QString m_AbsentPage;
    int m_AbsentLooks = 0;
    QHash<QString, qint64> m_TemporariesLeft;
    bool m_StampsSteady = false;
    bool m_StampsUseless = false;
    bool m_StampsProven = false;
    int m_FalseChanges = 0;
    qint64 m_FalseChangeAt = -1;
    QString m_StampLookSlot;
    qint64 m_StampLooks = 0;
    QString m_LastAbsentFolder;
    qint64 m_KnownEnd = -1;
    qint64 m_LastWritten = -1;
    qint64 m_LastWrittenMs = 0;
    CRun m_Run;
    // Given-up slot -> when it was last read (or given up).
    QMap<qint64, qint64> m_GivenUp;
    QSet<qint64> m_FarJunk;
    QSet<qint64> m_FarReal;
    qint64 m_LastGivenUpReadMs = 0;
    bool m_GivenUpLoaded = false;
    // The set changed since takeGivenUpChange last handed it.
    bool m_GivenUpChanged = false;
};
