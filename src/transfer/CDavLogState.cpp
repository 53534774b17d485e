#include "transfer/CDavLogState.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

// Far more slots than are ever waited on at once; past it the oldest
// sightings are forgotten (and such a slot waits once more).
constexpr int kMaxSlotsRemembered = 4096;
constexpr int kMaxFarNames = 64;
// Far more page folders than a reader looks at.
constexpr int kMaxFoldersRemembered = 64;

} // namespace

bool CDavLogState::seenLongEnough(const QString& slotKey, qint64 size, qint64 nowMs, qint64 windowMs)
{
    const auto it = m_Seen.find(slotKey);
    if (it != m_Seen.end() && it->m_Size == size)
        return nowMs - it->m_FirstSeenMs > windowMs;
    if (it == m_Seen.end() && m_Seen.size() >= kMaxSlotsRemembered) {
        auto oldest = m_Seen.begin();
        for (auto other = m_Seen.begin(); other != m_Seen.end(); ++other) {
            if (other->m_FirstSeenMs < oldest->m_FirstSeenMs)
                oldest = other;
        }
        m_Seen.erase(oldest);
    }
    m_Seen.insert(slotKey, CSeenSlot{size, nowMs});
    return false;
}

bool CDavLogState::hasSettled(const QString& slotKey, qint64 size, const QDateTime& modified,
                              const QDateTime& serverTime, qint64 nowMs, qint64 windowMs)
{
    const bool timed = modified.isValid() && serverTime.isValid();
    const qint64 serverAge = timed ? modified.msecsTo(serverTime) : 0;
    // A slot passed is lost for good if its message was still to come, so
    // the reader's own sight of it as it is must be old too, for a file as
    // for a missing slot: a server whose Date runs ahead of its file times
    // (a clock off, storage on another host, times kept from the client)
    // makes a slot that a copying MOVE is still filling look old at first
    // sight. Its own clock holds a young slot back; a file time in its
    // future says nothing of the age.
    const bool seen = seenLongEnough(slotKey, size, nowMs, windowMs);
    return seen && (!timed || serverAge < 0 || serverAge > windowMs);
}

bool CDavLogState::sameBytesAgain(const QString& slotKey, const QByteArray& digest)
{
    const auto it = m_Unopened.constFind(slotKey);
    if (it != m_Unopened.constEnd() && *it == digest)
        return true;
    if (it == m_Unopened.constEnd() && m_Unopened.size() >= kMaxSlotsRemembered)
        m_Unopened.clear();
    m_Unopened.insert(slotKey, digest);
    return false;
}

void CDavLogState::noteMissing(const QString& slotKey, qint64 nowMs)
{
    if (m_MissingSince.contains(slotKey))
        return;
    if (m_MissingSince.size() >= kMaxSlotsRemembered)
        m_MissingSince.clear();
    m_MissingSince.insert(slotKey, nowMs);
}

bool CDavLogState::isBlindLook(const QString& slotKey, qint64 position, qint64 nowMs, qint64 windowMs) const
{
    if (position < m_GoesOnTo)
        return false;
    const auto it = m_MissingSince.constFind(slotKey);
    if (it == m_MissingSince.constEnd() || nowMs - *it < windowMs)
        return false;
    return !m_BlindLooked || nowMs - m_LastBlindMs >= s_BlindLookMs;
}

CDavLogState::ELook CDavLogState::lookPastMissing(const QString& slotKey, qint64 position, qint64 nowMs,
                                                  qint64 windowMs) const
{
    // This process's own message lies behind the missing slot, longer
    // than a write takes: the listing tells a hole (the log going on) from
    // answers that do not change (a cache that hides the message).
    const bool ownBehind = m_LastWritten > position && nowMs - m_LastWrittenMs > windowMs;
    if (position < m_GoesOnTo || ownBehind || isBlindLook(slotKey, position, nowMs, windowMs))
        return eListPage;
    return m_LookDistrusted ? eNoLook : eSmallLook;
}

void CDavLogState::spendBlindLook(qint64 nowMs)
{
    m_BlindLooked = true;
    m_LastBlindMs = nowMs;
}

void CDavLogState::distrustSmallLook(qint64 nowMs)
{
    // The listing it cost counts as the hour's.
    m_LookDistrusted = true;
    spendBlindLook(nowMs);
}

qint64 CDavLogState::lookDistance(const QString& slotKey, qint64 roomInPage) const
{
    // Every other look is at the slot right behind: a hole of one slot
    // that appears later (the log was at its end when the schedule began)
    // is found at the next poll or the one after.
    if (slotKey != m_LookSlot || m_LooksFar % 2 == 0)
        return 1;
    return qBound(qint64(1), m_LookDistance, qMax(qint64(1), roomInPage));
}

void CDavLogState::noteLookFoundNothing(const QString& slotKey, qint64 distance, qint64 roomInPage)
{
    if (slotKey != m_LookSlot) {
        m_LookSlot = slotKey;
        m_LooksFar = 0;
        m_LookDistance = 1;
    }
    if (m_LooksFar % 2 == 1) {
        // A far look found nothing: the next far one goes twice as far,
        // from the slot behind again once it was at the next page.
        m_LookDistance = distance >= roomInPage ? 1 : distance;
    }
    ++m_LooksFar;
    if (m_LooksFar % 2 == 1)
        m_LookDistance = qMin(m_LookDistance * 2, qMax(qint64(1), roomInPage));
}

bool CDavLogState::CFolderStamp::sameAs(const CFolderStamp& other) const
{
    const bool byTime = m_Modified.isValid() && other.m_Modified.isValid();
    const bool byTag = !m_ETag.isEmpty() && !other.m_ETag.isEmpty();
    return (byTime || byTag) && (!byTime || m_Modified == other.m_Modified) && (!byTag || m_ETag == other.m_ETag);
}

CDavLogState::CFolderKnowledge& CDavLogState::folder(const QString& folderKey)
{
    if (!m_Folders.contains(folderKey) && m_Folders.size() >= kMaxFoldersRemembered)
        m_Folders.clear();
    return m_Folders[folderKey];
}

void CDavLogState::know(CFolderKnowledge& known, const CFolderStamp& stamp, bool listed)
{
    // Times of whole seconds: a change later in the second of the answer
    // (or any change, for a time in the server's future) keeps the stamp
    // as it is. Such a stamp is listed once more when seen again; a stamp
    // older than its answer's second costs nothing more.
    const bool inItsSecond =
        stamp.m_Modified.isValid() && stamp.m_Date.isValid() && stamp.m_Modified.secsTo(stamp.m_Date) < 1;
    const bool again = stamp.sameAs(known.m_Known);
    known.m_SecondOpen = inItsSecond && (!again || (known.m_SecondOpen && !listed));
    known.m_Known = stamp;
}

bool CDavLogState::stampCallsForListing(const QString& folderKey, qint64 slot, const CFolderStamp& seen,
                                        qint64 nowMs) const
{
    const auto it = m_Folders.constFind(folderKey);
    if (it == m_Folders.constEnd() || !it->m_Known.isValid() || it->m_LastNamed > slot)
        return true;
    if (seen.sameAs(it->m_Known))
        return it->m_SecondOpen;
    if (seen.sameAs(it->m_Unconfirmed))
        return true;
    // Steady stamps are believed at once, unless they changed for nothing
    // since the last read and the hour's listing is spent: the next look
    // confirms or refutes the change.
    const bool hourDue = !m_BlindLooked || nowMs - m_LastBlindMs >= s_BlindLookMs;
    return m_StampsSteady && (m_FalseChanges == 0 || hourDue);
}

CDavLogState::ELookAt CDavLogState::stampLookAt(const QString& slotKey, const QString& folderKey, qint64 slot,
                                                qint64 pageSize) const
{
    const qint64 looks = slotKey == m_StampLookSlot ? m_StampLooks : 0;
    if (looks % s_SlotLookEvery == s_SlotLookEvery - 1 && folderKey != m_LastAbsentFolder)
        return eAtSlot;
    return slot + 1 >= pageSize ? eAtNextPage : eAtOwnPage;
}

void CDavLogState::noteStampLookTaken(const QString& slotKey)
{
    if (slotKey != m_StampLookSlot) {
        m_StampLookSlot = slotKey;
        m_StampLooks = 0;
    }
    ++m_StampLooks;
}

void CDavLogState::noteStampLook(const QString& folderKey, EStampAnswer answer, const CFolderStamp& seen,
                                 bool listed, qint64 lastNamed, qint64 position, qint64 nowMs, bool foundNothing)
{
    if (answer == eNoStamp || (answer == eStamped && !seen.isValid())) {
        m_StampsUseless = true;
        return;
    }
    if (answer == eFolderAbsent) {
        m_Folders.remove(folderKey);
        m_LastAbsentFolder = folderKey;
        return;
    }
    if (folderKey == m_LastAbsentFolder)
        m_LastAbsentFolder.clear();
    CFolderKnowledge& known = folder(folderKey);
    if (!listed && !seen.sameAs(known.m_Known)) {
        // A change not believed yet (or a page not listed after all); a
        // second one in a row proves the stamps tell nothing.
        if (known.m_Known.isValid() && known.m_Unconfirmed.isValid() && !seen.sameAs(known.m_Unconfirmed))
            m_StampsUseless = true;
        known.m_Unconfirmed = seen;
        return;
    }
    if (listed && known.m_Known.isValid() && !seen.sameAs(known.m_Known)) {
        if (foundNothing) {
            // A change that the listing found nothing for: at most one
            // listing an hour goes to such changes.
            ++m_FalseChanges;
            m_FalseChangeAt = position;
            spendBlindLook(nowMs);
        } else {
            m_FalseChanges = 0;
        }
    }
    // Seen as it was (listed or not: a stamp in its own second is listed
    // once more): the server's stamps stay as they are.
    if (seen.sameAs(known.m_Known))
        m_StampsSteady = true;
    if (listed && !known.m_Known.isValid())
        spendBlindLook(nowMs); // the first listing of a page in this process is the hour's
    if (listed)
        known.m_LastNamed = lastNamed;
    know(known, seen, listed);
    known.m_ByLook = true;
    known.m_LookedAt = position;
    known.m_Unconfirmed = CFolderStamp();
}

void CDavLogState::noteListedStamp(const QString& folderKey, const CFolderStamp& listed, qint64 lastNamed,
                                   qint64 position, bool firstCame, const QDateTime& newestEntry)
{
    if (!listed.isValid())
        return;
    // A folder's time moves with every entry made in it: one older than an
    // entry it holds tells nothing of them (a second's leeway for times
    // kept in whole seconds).
    if (listed.m_Modified.isValid() && newestEntry.isValid() && listed.m_Modified.secsTo(newestEntry) > 1)
        m_StampsUseless = true;
    CFolderKnowledge& known = folder(folderKey);
    known.m_LastNamed = lastNamed;
    const CFolderStamp& before = known.m_Known;
    // The look saw the folder at least two seconds after its last change
    // by the server's clock, so any file added since has a later time.
    const bool settledAtLook = before.m_Modified.isValid() && before.m_Date.isValid() &&
                               before.m_Modified.secsTo(before.m_Date) >= 2;
    if (firstCame && known.m_ByLook && known.m_LookedAt == position && settledAtLook && listed.sameAs(before))
        m_StampsUseless = true;
    know(known, listed, true);
    known.m_ByLook = false;
    known.m_LookedAt = -1;
    known.m_Unconfirmed = CFolderStamp();
}

bool CDavLogState::looksPastAbsentPage(const QString& folderKey, qint64 slot) const
{
    return slot > 0 || folderKey != m_AbsentPage || m_AbsentLooks + 1 >= s_AbsentPageLookEvery;
}

void CDavLogState::noteAbsentPage(const QString& folderKey, bool nextLooked)
{
    if (folderKey != m_AbsentPage) {
        m_AbsentPage = folderKey;
        m_AbsentLooks = 0;
    }
    m_AbsentLooks = nextLooked ? 0 : m_AbsentLooks + 1;
}

void CDavLogState::noteFolderTimes(const QDateTime& folderTime, const QDateTime& oldestEntry,
                                   const QDateTime& newestEntry)
{
    if (!folderTime.isValid() || !oldestEntry.isValid() || !newestEntry.isValid())
        return;
    // A second's leeway either way for times kept in whole seconds.
    const bool followsNewest = folderTime.secsTo(newestEntry) <= 1;
    const bool filesApart = oldestEntry.secsTo(newestEntry) > 1;
    const bool movedSinceOldest = oldestEntry.secsTo(folderTime) > 1;
    if (followsNewest && (filesApart || movedSinceOldest))
        m_StampsProven = true;
}

void CDavLogState::noteNextPageChecked(const QString& folderKey)
{
    if (m_NextPagesChecked.size() >= kMaxFoldersRemembered)
        m_NextPagesChecked.clear();
    m_NextPagesChecked.insert(folderKey);
}

void CDavLogState::noteHolds(qint64 position)
{
    if (position > m_KnownEnd)
        m_KnownEnd = position;
}

bool CDavLogState::noteEmptyPage(qint64 pageStart, qint64 nowMs, qint64 windowMs)
{
    if (m_KnownEnd < 0 || m_KnownEnd < pageStart)
        return false;
    if (m_LastWritten >= pageStart && nowMs - m_LastWrittenMs <= windowMs)
        return false;
    forgetLog();
    return true;
}

void CDavLogState::forgetLog()
{
    CDavLogState fresh;
    fresh.m_BlindLooked = m_BlindLooked;
    fresh.m_LastBlindMs = m_LastBlindMs;
    fresh.m_LookDistrusted = m_LookDistrusted;
    fresh.m_StampsSteady = m_StampsSteady;
    fresh.m_StampsUseless = m_StampsUseless;
    fresh.m_StampsProven = m_StampsProven;
    fresh.m_FalseChanges = m_FalseChanges;
    fresh.m_FalseChangeAt = m_FalseChangeAt;
    // What the database held was read; that the list is now empty is
    // stored.
    fresh.m_GivenUpLoaded = m_GivenUpLoaded;
    fresh.m_GivenUpChanged = m_GivenUpChanged || !m_GivenUp.isEmpty();
    *this = fresh;
}

void CDavLogState::noteWritten(qint64 position, qint64 nowMs)
{
    noteHolds(position);
    m_LastWritten = position;
    m_LastWrittenMs = nowMs;
}

bool CDavLogState::needsEndCheck(qint64 position, qint64 nowMs, qint64 windowMs) const
{
    return m_LastWritten < 0 || position != m_LastWritten + 1 || nowMs - m_LastWrittenMs > windowMs;
}

void CDavLogState::noteFarName(qint64 position, bool junk)
{
    QSet<qint64>& names = junk ? m_FarJunk : m_FarReal;
    if (names.size() >= kMaxFarNames)
        names.clear();
    names.insert(position);
}

bool CDavLogState::noteGivenUp(qint64 position, qint64 nowMs)
{
    if (position < 0 || m_GivenUp.contains(position) || m_GivenUp.size() >= s_MaxGivenUp)
        return false;
    // The first read again comes a whole period after the give-up.
    if (m_GivenUp.isEmpty())
        m_LastGivenUpReadMs = nowMs;
    m_GivenUp.insert(position, nowMs);
    m_GivenUpChanged = true;
    return true;
}

qint64 CDavLogState::givenUpDue(qint64 nowMs) const
{
    if (m_GivenUp.isEmpty() || nowMs - m_LastGivenUpReadMs < s_GivenUpRetryMs)
        return -1;
    // The one read the longest ago (the lowest slot among equals).
    qint64 due = -1;
    qint64 oldest = 0;
    for (auto it = m_GivenUp.constBegin(); it != m_GivenUp.constEnd(); ++it) {
        if (due < 0 || it.value() < oldest) {
            due = it.key();
            oldest = it.value();
        }
    }
    return due;
}

void CDavLogState::noteGivenUpRead(qint64 position, bool done, qint64 nowMs)
{
    m_LastGivenUpReadMs = nowMs;
    if (done) {
        if (m_GivenUp.remove(position) > 0)
            m_GivenUpChanged = true;
    } else if (m_GivenUp.contains(position)) {
        m_GivenUp[position] = nowMs;
    }
}

QString CDavLogState::givenUpText(const QList<qint64>& positions)
{
    QStringList parts;
    parts.reserve(positions.size());
    for (const qint64 position : positions)
        parts << QString::number(position);
    return parts.join(QLatin1Char(','));
}

bool CDavLogState::parseGivenUp(const QString& text, QList<qint64>& positions)
{
    positions.clear();
    if (text.isEmpty())
        return true;
    // A value far longer than any bounded list is no list of ours.
    if (text.size() > s_MaxGivenUp * 21)
        return false;
    QSet<qint64> seen;
    for (const QString& part : text.split(QLatin1Char(','))) {
        bool ok = false;
        const qint64 position = part.toLongLong(&ok);
        if (!ok || position < 0 || part != QString::number(position) || seen.contains(position)) {
            positions.clear();
            return false;
        }
        seen.insert(position);
        positions << position;
    }
    std::sort(positions.begin(), positions.end());
    if (positions.size() > s_MaxGivenUp)
        positions.erase(positions.begin() + s_MaxGivenUp, positions.end());
    return true;
}

void CDavLogState::loadGivenUp(const QList<qint64>& positions, qint64 nowMs)
{
    m_GivenUpLoaded = true;
    const bool wasEmpty = m_GivenUp.isEmpty();
    const int before = m_GivenUp.size();
    for (const qint64 position : positions) {
        if (position < 0 || m_GivenUp.size() >= s_MaxGivenUp)
            break;
        // Read longer ago than any given up in this run: they come first.
        if (!m_GivenUp.contains(position))
            m_GivenUp.insert(position, nowMs - s_GivenUpRetryMs);
    }
    if (wasEmpty && !m_GivenUp.isEmpty())
        m_LastGivenUpReadMs = nowMs;
    // Given up in this run but not stored yet: the next store holds both.
    if (before > 0)
        m_GivenUpChanged = true;
}

bool CDavLogState::takeGivenUpChange(QList<qint64>& positions)
{
    if (!m_GivenUpChanged)
        return false;
    m_GivenUpChanged = false;
    positions = m_GivenUp.keys();
    return true;
}

bool CDavLogState::heldAgain(const QString& slotKey)
{
    if (m_Held.contains(slotKey))
        return true;
    if (m_Held.size() >= kMaxSlotsRemembered)
        m_Held.clear();
    m_Held.insert(slotKey);
    return false;
}

bool CDavLogState::noteWaiting(const QString& slotKey)
{
    if (m_Waiting.contains(slotKey))
        return false;
    if (m_Waiting.size() >= kMaxSlotsRemembered)
        m_Waiting.clear();
    m_Waiting.insert(slotKey);
    return true;
}

CDavLogState::CRun CDavLogState::notePassed(qint64 from, qint64 to, int kinds)
{
    if (!m_Run.isEmpty() && from == m_Run.m_To + 1) {
        m_Run.m_To = to;
        m_Run.m_Kinds |= kinds;
        return CRun();
    }
    const CRun ended = m_Run;
    m_Run = CRun{from, to, kinds};
    return ended;
}

CDavLogState::CRun CDavLogState::endRun()
{
    const CRun ended = m_Run;
    m_Run = CRun();
    return ended;
}

QString CDavLogState::describe(const CRun& run)
{
    QStringList kinds;
    if (run.m_Kinds & eMissing)
        kinds.append(QStringLiteral("missing on the server while later slots are there"));
    if (run.m_Kinds & eFolder)
        kinds.append(QStringLiteral("folders"));
    if (run.m_Kinds & eJunk)
        kinds.append(QStringLiteral("files that hold no message"));
    if (run.m_Kinds & eReadTwice)
        kinds.append(QStringLiteral("files that hold no message readable with the Space's key, the same bytes at "
                                    "two reads; given up"));
    const QString what = kinds.join(QStringLiteral("; "));
    if (run.m_From == run.m_To)
        return QStringLiteral("corrupt log at %1: no message, passed (%2)").arg(run.m_From).arg(what);
    return QStringLiteral("corrupt log at %1 to %2: no messages, passed (%3)").arg(run.m_From).arg(run.m_To).arg(what);
}
