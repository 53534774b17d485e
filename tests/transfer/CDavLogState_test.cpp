// What this process knows of one WebDAV log, judged without any server:
// the ages of slots that hold no message and of missing ones, the schedule
// of looks past a missing slot, the end the writer keeps behind, and the
// runs of passed slots.
#include "transfer/CDavLogState.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const qint64 kLogStateWindowMs = 60000;
const qint64 kLogStateHourMs = CDavLogState::s_BlindLookMs;
const QDateTime kLogStateServerNow(QDate(2026, 12, 17), QTime(19, 0), Qt::UTC);

} // namespace

// A slot's file that holds no message counts as left for good only once it
// has stayed as it is longer than a write takes: by what this process saw
// across polls, and by the server's times too when it gives them. The
// server's clock alone passes nothing: a Date a day or a year ahead of its
// file times makes a slot a copying MOVE is still filling look old.
TEST(DavLogState, aFileWithoutAMessageSettlesOnlyAfterAWritesTime)
{
    struct Case {
        const char* name;
        qint64 age;   // of the file by the server's clock at first sight, ms
        bool settled; // once the reader has seen it so past the window
    };
    const Case byTimes[] = {
        {"just written", 0, true},
        {"a moment ago", 5000, true},
        {"a day ago (or a Date a day ahead)", 86400000, true},
        {"a year ago (or a Date a year ahead)", 366LL * 86400000, true},
        {"a time a day in the server's future", -86400000, true},
    };
    for (const Case& c : byTimes) {
        SCOPED_TRACE(c.name);
        CDavLogState state;
        const QString key = QStringLiteral("t");
        const QDateTime modified = kLogStateServerNow.addMSecs(-c.age);
        const auto date = [&](qint64 later) { return kLogStateServerNow.addMSecs(later); };
        // Never at first sight, nor within the reader's window.
        EXPECT_FALSE(state.hasSettled(key, 3, modified, date(0), 0, kLogStateWindowMs));
        EXPECT_FALSE(state.hasSettled(key, 3, modified, date(kLogStateWindowMs), kLogStateWindowMs, kLogStateWindowMs));
        // At the next poll after the window, both clocks moved on by as much.
        EXPECT_EQ(state.hasSettled(key, 3, modified, date(kLogStateWindowMs + 1000), kLogStateWindowMs + 1000,
                                   kLogStateWindowMs),
                  c.settled);
    }
    {
        // The reader's window is over, the server's file still young by its
        // own clock (a clock behind the reader's): held until it is old.
        CDavLogState state;
        EXPECT_FALSE(
            state.hasSettled(QStringLiteral("y"), 3, kLogStateServerNow, kLogStateServerNow, 0, kLogStateWindowMs));
        EXPECT_FALSE(state.hasSettled(QStringLiteral("y"), 3, kLogStateServerNow, kLogStateServerNow.addMSecs(30000),
                                      2 * kLogStateWindowMs, kLogStateWindowMs));
        EXPECT_TRUE(state.hasSettled(QStringLiteral("y"), 3, kLogStateServerNow,
                                     kLogStateServerNow.addMSecs(kLogStateWindowMs + 1), 2 * kLogStateWindowMs,
                                     kLogStateWindowMs));
    }
    CDavLogState state;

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

// A slot that holds no message that opens is given up only when a read
// brings the bytes the read before it brought: a body damaged or cut on the
// way comes otherwise at the next read; junk comes the same.
TEST(DavLogState, unreadableBytesAreGivenUpOnlyWhenTheNextReadBringsTheSame)
{
    CDavLogState state;
    const QString key = QStringLiteral("http://h/S/log/0L/7M");
    const QByteArray damaged("damaged");
    const QByteArray junk("junk");
    EXPECT_FALSE(state.sameBytesAgain(key, damaged)) << "never at first sight";
    EXPECT_FALSE(state.sameBytesAgain(key, junk)) << "other bytes at the next read";
    EXPECT_TRUE(state.sameBytesAgain(key, junk));
    EXPECT_TRUE(state.sameBytesAgain(key, junk));
    // Another slot has its own reads; a log forgotten forgets them.
    EXPECT_FALSE(state.sameBytesAgain(key + QLatin1Char('8'), junk));
    state.forgetLog();
    EXPECT_FALSE(state.sameBytesAgain(key, junk));
}

// Slots given up are read again one at a time, a period after the give-up
// and then one a period whatever their number, the one read the longest ago
// first; one done with (a message taken in, the slot gone) is read no more.
// Their number is bounded, and a log forgotten forgets them.
TEST(DavLogState, givenUpSlotsAreReadAgainOneAPeriodInTurnAndBounded)
{
    CDavLogState state;
    const qint64 period = CDavLogState::s_GivenUpRetryMs;
    EXPECT_EQ(state.givenUpDue(10 * period), -1) << "none given up";
    EXPECT_TRUE(state.noteGivenUp(5, 0));
    EXPECT_FALSE(state.noteGivenUp(5, 10)) << "kept already";
    EXPECT_TRUE(state.noteGivenUp(9, 20));
    EXPECT_EQ(state.givenUpDue(period - 1), -1) << "not within the period";
    EXPECT_EQ(state.givenUpDue(period), 5);
    state.noteGivenUpRead(5, false, period);
    EXPECT_EQ(state.givenUpDue(2 * period - 1), -1) << "one read a period, whatever their number";
    EXPECT_EQ(state.givenUpDue(2 * period), 9) << "in turn";
    state.noteGivenUpRead(9, true, 2 * period);
    EXPECT_FALSE(state.isGivenUp(9));
    EXPECT_EQ(state.givenUpDue(3 * period), 5);
    for (qint64 position = 100; state.givenUpCount() < CDavLogState::s_MaxGivenUp; ++position)
        EXPECT_TRUE(state.noteGivenUp(position, 3 * period));
    EXPECT_FALSE(state.noteGivenUp(99999, 3 * period)) << "bounded";
    state.forgetLog();
    EXPECT_EQ(state.givenUpCount(), 0);
    EXPECT_EQ(state.givenUpDue(10 * period), -1);
}

// The given-up slots as this device stores them for a restart: handed
// whenever the set changes (given up, read to an end, the log forgotten),
// read back as they were, and a stored text that is no such list gives
// none. After a restart they are read again as after a give-up.
TEST(DavLogState, givenUpSlotsAreHandedForStoringWhenTheyChangeAndADamagedTextIsNone)
{
    const qint64 period = CDavLogState::s_GivenUpRetryMs;
    CDavLogState state;
    state.loadGivenUp({}, 0);
    QList<qint64> positions;
    EXPECT_FALSE(state.takeGivenUpChange(positions)) << "nothing to store";
    ASSERT_TRUE(state.noteGivenUp(9, 0));
    ASSERT_TRUE(state.noteGivenUp(5, 0));
    ASSERT_TRUE(state.takeGivenUpChange(positions));
    EXPECT_EQ(CDavLogState::givenUpText(positions), QStringLiteral("5,9"));
    EXPECT_FALSE(state.takeGivenUpChange(positions)) << "handed once";
    state.noteGivenUpRead(5, false, period);
    EXPECT_FALSE(state.takeGivenUpChange(positions)) << "read again, still given up";
    state.noteGivenUpRead(5, true, 2 * period);
    ASSERT_TRUE(state.takeGivenUpChange(positions));
    EXPECT_EQ(CDavLogState::givenUpText(positions), QStringLiteral("9"));
    state.forgetLog();
    ASSERT_TRUE(state.takeGivenUpChange(positions));
    EXPECT_TRUE(positions.isEmpty());
    EXPECT_TRUE(state.givenUpLoaded()) << "what was stored is not read over the forgotten log";

    struct Case {
        const char* text;
        bool valid;
        QList<qint64> positions;
    };
    const Case cases[] = {
        {"", true, {}},
        {"5,9", true, {5, 9}},
        {"9,0,5", true, {0, 5, 9}},
        {"5,,9", false, {}},
        {"5;9", false, {}},
        {" 5", false, {}},
        {"+5", false, {}},
        {"-1", false, {}},
        {"5,5", false, {}},
        {"5,x", false, {}},
        {"99999999999999999999", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QList<qint64> parsed{42};
        EXPECT_EQ(CDavLogState::parseGivenUp(QString::fromLatin1(c.text), parsed), c.valid);
        EXPECT_EQ(parsed, c.positions);
    }
    QList<qint64> many;
    for (qint64 position = 200; position > 100; --position)
        many << position;
    ASSERT_TRUE(CDavLogState::parseGivenUp(CDavLogState::givenUpText(many), positions));
    ASSERT_EQ(positions.size(), CDavLogState::s_MaxGivenUp) << "bounded, the lowest kept";
    EXPECT_EQ(positions.first(), 101);

    // A restart: a new object, the stored slots loaded at its set-up.
    CDavLogState restarted;
    const qint64 setUp = 7 * period;
    restarted.loadGivenUp({5, 9}, setUp);
    EXPECT_TRUE(restarted.isGivenUp(5));
    EXPECT_FALSE(restarted.takeGivenUpChange(positions)) << "as stored";
    EXPECT_EQ(restarted.givenUpDue(setUp + period - 1), -1) << "a period after the set-up";
    EXPECT_EQ(restarted.givenUpDue(setUp + period), 5);
    EXPECT_FALSE(restarted.noteGivenUp(5, setUp)) << "kept already";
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
                             "slots are there; folders; files that hold no message)"));
    EXPECT_TRUE(state.endRun().isEmpty());
    // A run that does not go on from the last one ends it.
    EXPECT_TRUE(state.notePassed(4, 4, CDavLogState::eMissing).isEmpty());
    const CDavLogState::CRun first = state.notePassed(6, 7, CDavLogState::eJunk);
    EXPECT_EQ(CDavLogState::describe(first),
              QStringLiteral("corrupt log at 4: no message, passed (missing on the server while later slots are "
                             "there)"));
    EXPECT_EQ(state.endRun().m_From, 6);
    // Slots given up once a second read brought the same bytes say so.
    EXPECT_TRUE(state.notePassed(9, 9, CDavLogState::eReadTwice).isEmpty());
    EXPECT_EQ(CDavLogState::describe(state.endRun()),
              QStringLiteral("corrupt log at 9: no message, passed (files that hold no message readable with the "
                             "Space's key, the same bytes at two reads; given up)"));
}

namespace {

CDavLogState::CFolderStamp folderStampAt(int minute, const QString& tag = QString(), int dateSecs = 600)
{
    CDavLogState::CFolderStamp stamp;
    stamp.m_Modified = kLogStateServerNow.addSecs(60 * minute);
    stamp.m_ETag = tag;
    stamp.m_Date = stamp.m_Modified.addSecs(dateSecs);
    return stamp;
}

} // namespace

// The look past a missing slot at its page folder's stamp: the page is
// listed when it was never listed in this process (that listing is the
// hour's), when its last listing named a slot behind the reader, and when
// the stamp changed since the page was last listed or looked at; not while
// it stays as it is. A stamp with only a time (a listing's) and one with a
// time and a tag (a look's) are compared by what both give.
TEST(DavLogState, theLookAtAPageFolderHasItListedOnlyWhenItChangedOrNamedSlotsBehind)
{
    CDavLogState state;
    const QString folder = QStringLiteral("http://h/S/log/0L/");
    const qint64 w = kLogStateWindowMs;
    EXPECT_TRUE(state.looksAtStamps());
    EXPECT_TRUE(state.stampCallsForListing(folder, 5, folderStampAt(0, QStringLiteral("\"a\"")), 0));
    // The first listing, at the first look: the hour's listing.
    state.noteMissing(QStringLiteral("http://h/S/log/0L/5M"), 0);
    state.noteStampLook(folder, CDavLogState::eStamped, folderStampAt(0, QStringLiteral("\"a\"")), true, 4, 5, 0);
    EXPECT_FALSE(state.isBlindLook(QStringLiteral("http://h/S/log/0L/5M"), 5, 2 * w, w));
    // Before the server's stamps were seen to stay as they are, a change
    // waits for the next look.
    EXPECT_FALSE(state.stampCallsForListing(folder, 5, folderStampAt(1, QStringLiteral("\"b\"")), 0));
    // Seen unchanged: from now on a change is believed at once.
    state.noteStampLook(folder, CDavLogState::eStamped, folderStampAt(0, QStringLiteral("\"a\"")), false, 4, 5, w);
    struct Look {
        const char* name;
        qint64 slot;
        CDavLogState::CFolderStamp seen;
        bool lists;
    };
    const Look looks[] = {
        {"unchanged", 5, folderStampAt(0, QStringLiteral("\"a\"")), false},
        {"the same time, another tag", 5, folderStampAt(0, QStringLiteral("\"b\"")), true},
        {"another time, the same tag", 5, folderStampAt(1, QStringLiteral("\"a\"")), true},
        {"another time, no tag", 5, folderStampAt(1), true},
        {"the same time, no tag", 5, folderStampAt(0), false},
        {"unchanged, from a slot the listing named slots behind", 3, folderStampAt(0, QStringLiteral("\"a\"")), true},
    };
    for (const Look& l : looks)
        EXPECT_EQ(state.stampCallsForListing(folder, l.slot, l.seen, 0), l.lists) << l.name;
    // After a change's listing the new stamp is known.
    state.noteStampLook(folder, CDavLogState::eStamped, folderStampAt(2, QStringLiteral("\"c\"")), true, 7, 5, 2 * w);
    EXPECT_FALSE(state.stampCallsForListing(folder, 8, folderStampAt(2, QStringLiteral("\"c\"")), 0));
    EXPECT_TRUE(state.stampCallsForListing(folder, 6, folderStampAt(2, QStringLiteral("\"c\"")), 0));
    // A listing made for another reason (a download whose first slot came)
    // is known the same way.
    state.noteListedStamp(folder, folderStampAt(3), 9, 8, true);
    EXPECT_FALSE(state.stampCallsForListing(folder, 10, folderStampAt(3, QStringLiteral("\"d\"")), 0));
    EXPECT_TRUE(state.looksAtStamps());
    // A folder that is not there names nothing; looked at again, the page
    // counts as never listed.
    state.noteStampLook(folder, CDavLogState::eFolderAbsent, CDavLogState::CFolderStamp(), false, -1, 10, 3 * w);
    EXPECT_TRUE(state.stampCallsForListing(folder, 10, folderStampAt(3), 0));
    EXPECT_TRUE(state.looksAtStamps());
}

// Stamps that tell nothing of the folder's files send the log back to the
// looks at slots, for good: an answer without one, one that changes at two
// looks in a row (a server that gives its clock), a folder time older than
// a file in it, and a file that came where a look long after the folder's
// last change saw it unchanged (a time that never moves). One change not
// yet believed is listed when the next look sees it again; a file that came
// within the second of the look's folder time proves nothing.
TEST(DavLogState, stampsThatDoNotFollowTheFolderSendTheLogBackToTheLooksAtSlots)
{
    const QString folder = QStringLiteral("http://h/S/log/0L/");
    struct Case {
        const char* name;
        std::function<void(CDavLogState&)> happen;
        bool useless;
    };
    const auto listed = [&](CDavLogState& state) { state.noteListedStamp(folder, folderStampAt(0), 4, 5, false); };
    // Slot 5 came after a look that saw the folder unchanged that many
    // seconds after its last change; the folder then listed with its time
    // that many minutes on.
    const auto cameAfterLook = [&](int lookSecs, int listedMinute) {
        return [&, lookSecs, listedMinute](CDavLogState& state) {
            listed(state);
            state.noteStampLook(folder, CDavLogState::eStamped, folderStampAt(0, QString(), lookSecs), false, -1, 5, 1);
            state.noteListedStamp(folder, folderStampAt(listedMinute), 5, 5, true);
        };
    };
    const Case cases[] = {
        {"an answer without a stamp",
         [&](CDavLogState& state) {
             state.noteStampLook(folder, CDavLogState::eNoStamp, CDavLogState::CFolderStamp(), false, -1, 5, 0);
         },
         true},
        {"a new stamp at two looks in a row",
         [&](CDavLogState& state) {
             listed(state);
             for (int minute = 1; minute <= 2; ++minute) {
                 EXPECT_FALSE(state.stampCallsForListing(folder, 5, folderStampAt(minute), 0));
                 state.noteStampLook(folder, CDavLogState::eStamped, folderStampAt(minute), false, -1, 5, minute);
             }
         },
         true},
        {"a change seen again at the next look",
         [&](CDavLogState& state) {
             listed(state);
             state.noteStampLook(folder, CDavLogState::eStamped, folderStampAt(1), false, -1, 5, 1);
             EXPECT_TRUE(state.stampCallsForListing(folder, 5, folderStampAt(1), 0));
         },
         false},
        {"a folder time older than its newest file",
         [&](CDavLogState& state) {
             state.noteListedStamp(folder, folderStampAt(0), 4, 5, false, kLogStateServerNow.addSecs(2));
         },
         true},
        {"a folder time a second older than its newest file",
         [&](CDavLogState& state) {
             state.noteListedStamp(folder, folderStampAt(0), 4, 5, false, kLogStateServerNow.addSecs(1));
         },
         false},
        {"a file came where a look two seconds after the folder's last change saw it unchanged",
         cameAfterLook(2, 0), true},
        {"a file came where a look within the folder's last second saw it unchanged", cameAfterLook(1, 0), false},
        {"a file came and the folder's time moved", cameAfterLook(600, 1), false},
    };
    for (const Case& c : cases) {
        CDavLogState state;
        c.happen(state);
        EXPECT_EQ(state.looksAtStamps(), !c.useless) << c.name;
    }
}

// A page folder that is not there: past the page's first slot the reader
// read that page, so it went whole and the next page is looked at at every
// look; at its first slot it is mostly the log's end at a page boundary,
// looked past at the first look and then at every fourth only. Another
// page starts its own count.
TEST(DavLogState, anAbsentPageFolderIsLookedPastAtOnceMidPageAndNowAndThenAtItsFirstSlot)
{
    CDavLogState state;
    const QString page = QStringLiteral("http://h/S/log/1L");
    struct Look {
        qint64 slot;
        bool looksPast;
    };
    const Look looks[] = {
        {0, true}, {0, false}, {0, false}, {0, false}, {0, true}, {0, false}, {5, true}, {5, true}, {0, false},
    };
    int k = 0;
    for (const Look& look : looks) {
        const bool past = state.looksPastAbsentPage(page, look.slot);
        EXPECT_EQ(past, look.looksPast) << "look " << k++;
        state.noteAbsentPage(page, past);
    }
    const QString other = QStringLiteral("http://h/S/log/2L");
    EXPECT_TRUE(state.looksPastAbsentPage(other, 0));
    state.noteAbsentPage(other, true);
    EXPECT_FALSE(state.looksPastAbsentPage(other, 0));
    // Back at the first page, its count starts afresh.
    EXPECT_TRUE(state.looksPastAbsentPage(page, 0));
}

// A folder time of whole seconds that is not older than its answer's own
// second (nginx: no tag) stays as it is when a file comes later in that
// second, or at all while the time lies in the server's future: seen again
// unchanged, it has the page listed once more, and then no more. A stamp
// older than its answer's second costs nothing more, by look or listing.
TEST(DavLogState, aStampNotOlderThanItsAnswersSecondIsListedOnceMoreWhenSeenAgain)
{
    struct Case {
        const char* name;
        int dateSecs;   // the answer's Date after the folder's time
        bool byLook;    // known from a look that listed, else from a listing
        bool listsAgain;
    };
    const Case cases[] = {
        {"in the look's second", 0, true, true},
        {"in the listing's second", 0, false, true},
        {"in the server's future", -300, true, true},
        {"in the future, by a listing", -300, false, true},
        {"a second older", 1, true, false},
        {"long settled", 600, true, false},
        {"long settled, by a listing", 600, false, false},
    };
    const qint64 w = kLogStateWindowMs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDavLogState state;
        const QString folder = QStringLiteral("http://h/S/log/0L/");
        // Seen steady once, so that any change is believed at once.
        state.noteStampLook(folder, CDavLogState::eStamped, folderStampAt(-10), true, 3, 4, 0);
        state.noteStampLook(folder, CDavLogState::eStamped, folderStampAt(-10), false, 3, 4, w);
        const CDavLogState::CFolderStamp stamp = folderStampAt(0, QString(), c.dateSecs);
        if (c.byLook)
            state.noteStampLook(folder, CDavLogState::eStamped, stamp, true, 4, 5, 2 * w);
        else
            state.noteListedStamp(folder, stamp, 4, 5, true);
        // The next look, a poll later, sees the same time.
        CDavLogState::CFolderStamp again = stamp;
        again.m_Date = stamp.m_Date.addSecs(60);
        EXPECT_EQ(state.stampCallsForListing(folder, 5, again, 0), c.listsAgain);
        if (!c.listsAgain)
            continue;
        // Listed once more from a later second: closed.
        state.noteStampLook(folder, CDavLogState::eStamped, again, true, 4, 5, 3 * w);
        again.m_Date = again.m_Date.addSecs(60);
        EXPECT_FALSE(state.stampCallsForListing(folder, 5, again, 0));
        // A new change within its answer's second opens it again.
        const CDavLogState::CFolderStamp later = folderStampAt(2, QString(), 0);
        state.noteStampLook(folder, CDavLogState::eStamped, later, true, 6, 7, 4 * w);
        EXPECT_TRUE(state.stampCallsForListing(folder, 7, later, 0));
    }
}

// Stamps are trusted only once a listing shows the folder's time moving
// with its files: not older than the newest while the files lie more than a
// second apart, or more than a second after the oldest. A time kept from
// the folder's making (rclone) shows neither; nor do files all of one
// second with the folder's time among them.
TEST(DavLogState, stampsAreTrustedOnlyOnceAListingShowsTheFolderTimeFollowingItsFiles)
{
    struct Case {
        const char* name;
        int folder;  // seconds after the oldest file
        int newest;  // seconds after the oldest file
        bool proven;
    };
    const Case cases[] = {
        {"files apart, the folder at the newest", 5, 5, true},
        {"files apart, the folder a second before the newest", 4, 5, true},
        {"one file, the folder moved after it", 2, 0, true},
        {"files of one second, the folder among them", 0, 1, false},
        {"the folder's making kept, files apart", 0, 5, false},
        {"the folder's making kept, a second before its file", -1, 0, false},
        {"files apart, the folder two seconds before the newest", 3, 5, false},
    };
    for (const Case& c : cases) {
        CDavLogState state;
        EXPECT_FALSE(state.stampsProven());
        state.noteFolderTimes(kLogStateServerNow.addSecs(c.folder), kLogStateServerNow,
                              kLogStateServerNow.addSecs(c.newest));
        EXPECT_EQ(state.stampsProven(), c.proven) << c.name;
        // Once proven, a later listing takes nothing back.
        state.noteFolderTimes(kLogStateServerNow, kLogStateServerNow, kLogStateServerNow.addSecs(60));
        EXPECT_EQ(state.stampsProven(), c.proven) << c.name;
    }
    CDavLogState untimed;
    untimed.noteFolderTimes(QDateTime(), kLogStateServerNow, kLogStateServerNow.addSecs(60));
    EXPECT_FALSE(untimed.stampsProven());
}

// A page folder whose stamp is new at every look (a forwarder that makes one
// up), nothing written: an hour of looks, a poll a minute, lists the page at
// most twice (the page never listed in this process, and the first change,
// believed since the stamps were seen steady), and the stamps are given up
// within a few looks, the log going back to the looks at slots. A change a
// listing found a slot for counts for the stamps again, and so does the
// slot the change was seen from, read after it: a writer's temporary made
// that change, its MOVE came after the listing. Slots read elsewhere (a
// Space written to meanwhile) change nothing of that.
TEST(DavLogState, aStampNewAtEveryLookCostsAtMostOneListingForNothingAnHour)
{
    const QString folder = QStringLiteral("http://h/S/log/0L/");
    const qint64 minute = 60000;
    struct Case {
        const char* name;
        bool readBetween;   // a slot read between the looks
        int listingsAtMost;
        bool givenUp;
    };
    const Case cases[] = {
        {"nothing read", false, 2, true},
        {"slots read elsewhere after each look", true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDavLogState state;
        // Seen steady once: changes are believed at once from then on.
        state.noteStampLook(folder, CDavLogState::eStamped, folderStampAt(0, QStringLiteral("\"0\"")), true, 4, 5,
                            0, true);
        state.noteStampLook(folder, CDavLogState::eStamped, folderStampAt(0, QStringLiteral("\"0\"")), false, 4, 5,
                            minute);
        int listings = 1;
        int looks = 0;
        for (int poll = 2; poll <= 60 && state.looksAtStamps(); ++poll) {
            const CDavLogState::CFolderStamp seen = folderStampAt(poll, QStringLiteral("\"%1\"").arg(poll));
            const qint64 now = poll * minute;
            const bool listed = state.stampCallsForListing(folder, 5, seen, now);
            listings += listed ? 1 : 0;
            ++looks;
            state.noteStampLook(folder, CDavLogState::eStamped, seen, listed, 4, 5, now, true);
            if (c.readBetween)
                state.noteRead(100 + poll);
        }
        EXPECT_LE(listings, c.listingsAtMost);
        EXPECT_EQ(!state.looksAtStamps(), c.givenUp);
        EXPECT_LE(looks, 4);
    }

    // A change listed that finds a slot is no change for nothing: the next
    // change is believed at once, also within the hour.
    CDavLogState state;
    state.noteStampLook(folder, CDavLogState::eStamped, folderStampAt(0, QStringLiteral("\"a\"")), true, 4, 5, 0, true);
    state.noteStampLook(folder, CDavLogState::eStamped, folderStampAt(0, QStringLiteral("\"a\"")), false, 4, 5, minute);
    ASSERT_TRUE(state.stampCallsForListing(folder, 5, folderStampAt(2, QStringLiteral("\"b\"")), 2 * minute));
    state.noteStampLook(folder, CDavLogState::eStamped, folderStampAt(2, QStringLiteral("\"b\"")), true, 4, 5,
                        2 * minute, true);
    EXPECT_EQ(state.falseChanges(), 1);
    // Within the hour, the next change waits for the next look...
    EXPECT_FALSE(state.stampCallsForListing(folder, 5, folderStampAt(3, QStringLiteral("\"c\"")), 3 * minute));
    state.noteStampLook(folder, CDavLogState::eStamped, folderStampAt(3, QStringLiteral("\"c\"")), false, 4, 5,
                        3 * minute);
    // ... which, seeing it again, lists it; this time a slot was there.
    ASSERT_TRUE(state.stampCallsForListing(folder, 5, folderStampAt(3, QStringLiteral("\"c\"")), 4 * minute));
    state.noteStampLook(folder, CDavLogState::eStamped, folderStampAt(3, QStringLiteral("\"c\"")), true, 6, 5,
                        4 * minute, false);
    EXPECT_EQ(state.falseChanges(), 0);
    EXPECT_TRUE(state.stampCallsForListing(folder, 7, folderStampAt(5, QStringLiteral("\"d\"")), 5 * minute));
    EXPECT_TRUE(state.looksAtStamps());
    // A change for nothing from slot 7, then slot 7 read: believed at once
    // again.
    state.noteStampLook(folder, CDavLogState::eStamped, folderStampAt(5, QStringLiteral("\"d\"")), true, 6, 7,
                        5 * minute, true);
    EXPECT_FALSE(state.stampCallsForListing(folder, 8, folderStampAt(6, QStringLiteral("\"e\"")), 6 * minute));
    state.noteRead(7);
    EXPECT_TRUE(state.stampCallsForListing(folder, 8, folderStampAt(6, QStringLiteral("\"e\"")), 6 * minute));
    // Past the hour, a change for nothing is listed again at once.
    state.noteStampLook(folder, CDavLogState::eStamped, folderStampAt(6, QStringLiteral("\"e\"")), true, 6, 8,
                        6 * minute, true);
    EXPECT_FALSE(state.stampCallsForListing(folder, 8, folderStampAt(7, QStringLiteral("\"f\"")), 7 * minute));
    EXPECT_TRUE(state.stampCallsForListing(folder, 8, folderStampAt(7, QStringLiteral("\"f\"")),
                                           6 * minute + kLogStateHourMs));
}

// Where the look from a missing slot goes while the stamps are looked at:
// its page folder's stamp; at its page's last slot the next page folder's
// (nothing can come behind it in its own page, and writers that go on to
// the next page leave it as it is); and every fourth look from one slot at
// a slot instead, so that a stamp that stays as it was while a slot came is
// found within a few polls. A reader at another slot starts over.
TEST(DavLogState, theLooksFromAMissingSlotGoToItsPageTheNextPageOrNowAndThenASlot)
{
    const QString kFolder = QStringLiteral("http://h/S/log/0L/");
    struct Case {
        const char* name;
        qint64 slot;
        CDavLogState::ELookAt first3;
    };
    const Case cases[] = {
        {"mid-page", 5, CDavLogState::eAtOwnPage},
        {"the page's first slot", 0, CDavLogState::eAtOwnPage},
        {"the slot before the page's last", 18, CDavLogState::eAtOwnPage},
        {"the page's last slot", 19, CDavLogState::eAtNextPage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDavLogState state;
        const QString key = QStringLiteral("http://h/S/log/0L/%1M").arg(c.slot);
        for (int look = 0; look < 2 * CDavLogState::s_SlotLookEvery; ++look) {
            const CDavLogState::ELookAt expected =
                look % CDavLogState::s_SlotLookEvery == CDavLogState::s_SlotLookEvery - 1 ? CDavLogState::eAtSlot
                                                                                          : c.first3;
            EXPECT_EQ(state.stampLookAt(key, kFolder, c.slot, 20), expected) << look;
            state.noteStampLookTaken(key);
        }
        EXPECT_EQ(state.stampLookAt(QStringLiteral("http://h/S/log/0L/3M"), kFolder, 3, 20), CDavLogState::eAtOwnPage);
    }
    // A page folder the last look found absent holds no slot to look at.
    CDavLogState state;
    const QString key = QStringLiteral("http://h/S/log/0L/0M");
    for (int look = 0; look < CDavLogState::s_SlotLookEvery - 1; ++look)
        state.noteStampLookTaken(key);
    state.noteStampLook(kFolder, CDavLogState::eFolderAbsent, CDavLogState::CFolderStamp(), false, -1, 0, 0);
    EXPECT_EQ(state.stampLookAt(key, kFolder, 0, 20), CDavLogState::eAtOwnPage);
    state.noteStampLook(kFolder, CDavLogState::eStamped, folderStampAt(0, QStringLiteral("\"a\"")), true, 0, 0, 0);
    EXPECT_EQ(state.stampLookAt(key, kFolder, 0, 20), CDavLogState::eAtSlot);
}

// What is known of a log is dropped when a listing shows a page holding no
// slot (nor the next) while the known end stands on that page or a later
// one: a Space deleted and made again under its name, a server restored to
// before that page. Not for a page behind the known end (the log's end at a
// page boundary), nor while the known end is this writer's own write within
// the window (the listing may be older than it). What the server was seen to
// do stays.
TEST(DavLogState, anEmptyPageUnderTheKnownEndDropsWhatWasKnownOfTheLog)
{
    const qint64 w = kLogStateWindowMs;
    struct Case {
        const char* name;
        qint64 knownEnd;
        qint64 written;     // the writer's own last slot, or -1
        qint64 writtenMs;
        qint64 pageStart;
        qint64 nowMs;
        bool dropped;
    };
    const Case cases[] = {
        {"the known end in the empty page", 57, -1, 0, 0, 1000, true},
        {"the known end in a later page", 2057, -1, 0, 0, 1000, true},
        {"the known end before the page (its end at a page boundary)", 1999, -1, 0, 2000, 1000, false},
        {"no known end", -1, -1, 0, 0, 1000, false},
        {"the writer's own write just now", 57, 57, 900, 0, 1000, false},
        {"the writer's own write, the window past", 57, 57, 900, 0, 901 + w, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDavLogState state;
        if (c.written >= 0)
            state.noteWritten(c.written, c.writtenMs);
        state.noteHolds(c.knownEnd);
        state.noteGoesOnTo(c.knownEnd);
        state.noteMissing(QStringLiteral("http://h/S/log/0L/3M"), 0);
        // The server's stamps told nothing, and the hour's listing is spent.
        state.noteStampLook(QStringLiteral("http://h/S/log/0L/"), CDavLogState::eNoStamp,
                            CDavLogState::CFolderStamp(), false, -1, 3, 0);
        state.spendBlindLook(500);
        EXPECT_EQ(state.noteEmptyPage(c.pageStart, c.nowMs, w), c.dropped);
        EXPECT_EQ(state.knownEnd(), c.dropped ? -1 : c.knownEnd);
        EXPECT_EQ(state.goesOnTo(), c.dropped ? -1 : c.knownEnd);
        EXPECT_EQ(state.needsEndCheck(c.written + 1, c.nowMs, w), c.dropped || c.written < 0 || c.nowMs - c.writtenMs > w);
        // The server's ways and the hour's listing are the server's, not the log's.
        EXPECT_FALSE(state.looksAtStamps());
        EXPECT_FALSE(state.isBlindLook(QStringLiteral("http://h/S/log/0L/3M"), 3, c.nowMs + 2 * w, w));
    }
}
