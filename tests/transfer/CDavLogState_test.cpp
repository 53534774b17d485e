// What this process knows of one WebDAV log, judged without any server:
// the ages of slots that hold no message and of missing ones, the schedule
// of looks past a missing slot, the end the writer keeps behind, and the
// runs of passed slots.
#include "transfer/CDavLogState.h"

#include <gtest/gtest.h>

namespace {

const qint64 kLogStateWindowMs = 60000;
const qint64 kLogStateHourMs = CDavLogState::s_BlindLookMs;
const QDateTime kLogStateServerNow(QDate(2026, 12, 17), QTime(19, 0), Qt::UTC);

} // namespace

// A slot's file that holds no message counts as left for good only once it
// has stayed as it is longer than a write takes: by the server's times when
// it gives them, else by what this process saw across polls.
TEST(DavLogState, aFileWithoutAMessageSettlesOnlyAfterAWritesTime)
{
    CDavLogState state;
    struct Case {
        const char* name;
        qint64 age;   // of the file by the server's clock, ms
        bool settled;
    };
    const Case byTimes[] = {
        {"just written", 0, false},
        {"a moment ago", 5000, false},
        {"at the window", kLogStateWindowMs, false},
        {"past it", kLogStateWindowMs + 1000, true},
        {"a day ago", 86400000, true},
    };
    for (const Case& c : byTimes)
        EXPECT_EQ(state.hasSettled(QStringLiteral("t"), 3, kLogStateServerNow.addMSecs(-c.age), kLogStateServerNow, 0, kLogStateWindowMs),
                  c.settled)
            << c.name;

    // Without times: never on first sight; the same size for longer than
    // the window; a change of size starts the wait again.
    const QString key = QStringLiteral("http://h/S/log/0L/4M");
    EXPECT_FALSE(state.hasSettled(key, 0, QDateTime(), QDateTime(), 1000, kLogStateWindowMs));
    EXPECT_FALSE(state.hasSettled(key, 0, QDateTime(), kLogStateServerNow, 1000 + kLogStateWindowMs, kLogStateWindowMs));
    EXPECT_TRUE(state.hasSettled(key, 0, QDateTime(), QDateTime(), 1001 + kLogStateWindowMs, kLogStateWindowMs));
    EXPECT_FALSE(state.hasSettled(key, 10, QDateTime(), QDateTime(), 2000 + kLogStateWindowMs, kLogStateWindowMs));
    EXPECT_FALSE(state.hasSettled(key, 10, QDateTime(), QDateTime(), 2000 + 2 * kLogStateWindowMs, kLogStateWindowMs));
    EXPECT_TRUE(state.hasSettled(key, 10, QDateTime(), QDateTime(), 2001 + 2 * kLogStateWindowMs, kLogStateWindowMs));
    // Another slot has its own first sight.
    EXPECT_FALSE(state.hasSettled(key + QLatin1Char('5'), 0, QDateTime(), QDateTime(), 5000 + 3 * kLogStateWindowMs, kLogStateWindowMs));
}

// A missing slot loses its message for good when passed: only when the
// reader has seen it missing for longer than a write takes AND the server's
// age of the slot behind it says so too, if that age is one at all. File
// times behind the server's Date (storage on another host, times kept from
// the client) pass nothing early; times ahead of it hold nothing past the
// reader's own window.
TEST(DavLogState, aMissingSlotIsPassedOnlyOnceBothClocksSaySo)
{
    const qint64 fiveMinutes = 5 * 60000;
    struct Case {
        const char* name;
        qint64 behindAgeMs; // of the slot behind it by the server's clock at first sight
        bool timed;
    };
    const Case cases[] = {
        {"file times five minutes behind Date", fiveMinutes, true},
        {"file times five minutes ahead of Date", -fiveMinutes, true},
        {"just written by the server's clock", 1000, true},
        {"no times given", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDavLogState state;
        const QString key = QStringLiteral("http://h/S/log/0L/3M");
        const QDateTime modified = c.timed ? kLogStateServerNow.addMSecs(-c.behindAgeMs) : QDateTime();
        const auto date = [&](qint64 later) { return c.timed ? kLogStateServerNow.addMSecs(later) : QDateTime(); };
        // Never at first sight, nor within the reader's window.
        EXPECT_FALSE(state.hasSettled(key, -1, modified, date(0), 0, kLogStateWindowMs));
        EXPECT_FALSE(state.hasSettled(key, -1, modified, date(kLogStateWindowMs), kLogStateWindowMs, kLogStateWindowMs));
        // At the next poll after the window, both clocks moved on by as much.
        EXPECT_TRUE(state.hasSettled(key, -1, modified, date(kLogStateWindowMs + 1000), kLogStateWindowMs + 1000, kLogStateWindowMs));
    }
    // The reader's window is over, the server's file still young: held.
    CDavLogState state;
    const QString key = QStringLiteral("http://h/S/log/0L/3M");
    EXPECT_FALSE(state.hasSettled(key, -1, kLogStateServerNow, kLogStateServerNow, 0, kLogStateWindowMs));
    EXPECT_FALSE(state.hasSettled(key, -1, kLogStateServerNow, kLogStateServerNow.addMSecs(30000), 2 * kLogStateWindowMs, kLogStateWindowMs));
    EXPECT_TRUE(state.hasSettled(key, -1, kLogStateServerNow, kLogStateServerNow.addMSecs(kLogStateWindowMs + 1), 2 * kLogStateWindowMs, kLogStateWindowMs));
}

// The end of a quiet log: its page is listed for no finding only once the
// slot at the reader's position has been missing longer than a write takes,
// and then at most once an hour for the log, whichever of its slots the
// reader stands at; the hour is spent only by a look that was taken. A
// listing that named slots behind the reader lets every download before
// them list, at once and again, until one names none.
TEST(DavLogState, theEndOfAQuietLogIsListedAtMostOnceAnHour)
{
    CDavLogState state;
    const qint64 w = kLogStateWindowMs;
    const qint64 h = kLogStateHourMs;
    const QString key = QStringLiteral("http://h/S/log/0L/7M");
    EXPECT_EQ(state.lookPastMissing(key, 7, 100 * w, w), CDavLogState::eSmallLook);
    state.noteMissing(key, 0);
    // Found missing again later: the first sighting counts.
    state.noteMissing(key, w / 2);
    struct Look {
        qint64 at;
        bool lists;
    };
    const Look looks[] = {
        {w - 1, false},     {w, true},      {w + 1, false},     {10 * w, false},
        {w + h - 1, false}, {w + h, true},  {w + h + 1, false}, {w + 2 * h, true},
    };
    for (const Look& l : looks) {
        const bool lists = state.lookPastMissing(key, 7, l.at, w) == CDavLogState::eListPage;
        EXPECT_EQ(lists, l.lists) << l.at / double(w);
        // Asking spends nothing: the download that looked does.
        EXPECT_EQ(state.lookPastMissing(key, 7, l.at, w) == CDavLogState::eListPage, l.lists);
        if (lists)
            state.spendBlindLook(l.at);
    }
    // The next position of the same log shares the hour.
    const QString next = QStringLiteral("http://h/S/log/0L/8M");
    state.noteMissing(next, w + 2 * h);
    EXPECT_FALSE(state.isBlindLook(next, 8, 3 * w + 2 * h, w));
    EXPECT_TRUE(state.isBlindLook(next, 8, w + 3 * h, w));

    // A listing named slots up to 12.
    state.noteGoesOnTo(12);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(state.lookPastMissing(next, 8, 3 * w + 2 * h, w), CDavLogState::eListPage) << i;
    EXPECT_EQ(state.lookPastMissing(QStringLiteral("http://h/S/log/0L/11M"), 11, 3 * w + 2 * h, w),
              CDavLogState::eListPage);
    EXPECT_EQ(state.lookPastMissing(QStringLiteral("http://h/S/log/0L/12M"), 12, 3 * w + 2 * h, w),
              CDavLogState::eSmallLook);
    state.noteGoesOnTo(-1);
    EXPECT_EQ(state.lookPastMissing(next, 8, 3 * w + 2 * h, w), CDavLogState::eSmallLook);

    // Held at a slot: told again only from the second time on.
    EXPECT_FALSE(state.heldAgain(key));
    EXPECT_TRUE(state.heldAgain(key));
    EXPECT_TRUE(state.noteWaiting(key));
    EXPECT_FALSE(state.noteWaiting(key));
}

// A server whose answer to the small look names a slot that its listing
// does not: the log goes back to the hourly listing alone, its looks no
// longer taken, so an idle Space costs at most one whole listing an hour
// whatever the server answers.
TEST(DavLogState, aLookTheListingContradictsPutsTheLogBackOnTheHourlyListing)
{
    CDavLogState state;
    const QString key = QStringLiteral("http://h/S/log/1L/0M");
    state.noteMissing(key, 0);
    EXPECT_EQ(state.lookPastMissing(key, 2000, 1000, kLogStateWindowMs), CDavLogState::eSmallLook);
    state.distrustSmallLook(1000);
    EXPECT_TRUE(state.distrustsSmallLook());
    int listings = 0;
    for (qint64 at = 2000; at <= 3 * kLogStateHourMs; at += 60000) {
        const CDavLogState::ELook look = state.lookPastMissing(key, 2000, at, kLogStateWindowMs);
        EXPECT_NE(look, CDavLogState::eSmallLook);
        if (look == CDavLogState::eListPage) {
            ++listings;
            state.spendBlindLook(at);
        }
    }
    EXPECT_EQ(listings, 2) << "one an hour after the listing the look cost";
}

// The small look behind a missing slot is every other time at the slot
// right behind it (a one-slot hole that appears later is found at once or
// at the next poll) and in between twice as far at each, up to the next
// page's first slot, then from 2 again: one look a poll, a hole of several
// slots found within a few.
TEST(DavLogState, theLookBehindAMissingSlotDoublesItsDistanceUpToTheNextPage)
{
    struct Case
    {
        const char* name;
        qint64 roomInPage;   // the distance at which the look is the next page's 0M
        QList<qint64> distances;
    };
    const Case cases[] = {
        {"mid-page", 20, {1, 2, 1, 4, 1, 8, 1, 16, 1, 20, 1, 2}},
        {"near the page's end", 4, {1, 2, 1, 4, 1, 2}},
        {"at the page's last slot", 1, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        CDavLogState state;
        const QString key = QStringLiteral("http://h/S/log/0L/5M");
        QList<qint64> seen;
        for (int i = 0; i < c.distances.size(); ++i) {
            const qint64 distance = state.lookDistance(key, c.roomInPage);
            seen.append(distance);
            state.noteLookFoundNothing(key, distance, c.roomInPage);
        }
        EXPECT_EQ(seen, c.distances) << c.name;
        // Another missing slot (the reader moved on) is looked behind from
        // the slot right behind it.
        EXPECT_EQ(state.lookDistance(QStringLiteral("http://h/S/log/0L/9M"), c.roomInPage), 1) << c.name;
    }
}

// The writer keeps behind the last slot the log is known to hold.
TEST(DavLogState, theKnownEndOnlyGrows)
{
    CDavLogState state;
    EXPECT_EQ(state.knownEnd(), -1);
    state.noteHolds(4);
    state.noteHolds(2);
    state.noteHolds(-1);
    EXPECT_EQ(state.knownEnd(), 4);
    state.noteHolds(2001);
    EXPECT_EQ(state.knownEnd(), 2001);
}

// A message MOVEd onto a slot is checked for having filled a hole (the page
// listed behind it), unless the slot is right after one this writer took
// within the window.
TEST(DavLogState, aWriteIsCheckedForAHoleUnlessItFollowsTheWritersOwnWithinTheWindow)
{
    CDavLogState state;
    EXPECT_TRUE(state.needsEndCheck(0, 1000, kLogStateWindowMs));
    state.noteWritten(7, 1000);
    EXPECT_EQ(state.knownEnd(), 7);
    const struct {
        const char* name;
        qint64 position;
        qint64 nowMs;
        bool checked;
    } cases[] = {
        {"right behind, within the window", 8, 1000 + kLogStateWindowMs, false},
        {"right behind, after the window", 8, 1001 + kLogStateWindowMs, true},
        {"further on (the log known to hold more)", 9, 2000, true},
        {"the slot written itself", 7, 2000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(state.needsEndCheck(c.position, c.nowMs, kLogStateWindowMs), c.checked);
    }
    // A slot held by what a reader saw is no write of this writer.
    state.noteHolds(12);
    EXPECT_TRUE(state.needsEndCheck(13, 2000, kLogStateWindowMs));
}

// A run of passed slots is one line however many downloads it takes and
// whatever its slots were; it is handed back once it has ended.
TEST(DavLogState, aRunOfPassedSlotsIsOneLineWhenItEnds)
{
    CDavLogState state;
    EXPECT_TRUE(state.notePassed(3, 12, CDavLogState::eJunk).isEmpty());
    EXPECT_TRUE(state.notePassed(13, 22, CDavLogState::eMissing).isEmpty());
    EXPECT_TRUE(state.notePassed(23, 1997, CDavLogState::eFolder).isEmpty());
    const CDavLogState::CRun run = state.endRun();
    EXPECT_EQ(run.m_From, 3);
    EXPECT_EQ(run.m_To, 1997);
    EXPECT_EQ(CDavLogState::describe(run),
              QStringLiteral("corrupt log at 3 to 1997: no messages, passed (missing on the server while later "
                             "slots are there, their messages lost; folders; files that hold no message)"));
    EXPECT_TRUE(state.endRun().isEmpty());
    // A run that does not go on from the last one ends it.
    EXPECT_TRUE(state.notePassed(4, 4, CDavLogState::eMissing).isEmpty());
    const CDavLogState::CRun first = state.notePassed(6, 7, CDavLogState::eJunk);
    EXPECT_EQ(CDavLogState::describe(first),
              QStringLiteral("corrupt log at 4: no message, passed (missing on the server while later slots are "
                             "there, their messages lost)"));
    EXPECT_EQ(state.endRun().m_From, 6);
}
