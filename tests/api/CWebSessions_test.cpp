#include "api/CWebSessions.h"

#include "RegServerCom/ALoginAccount.h"
#include "db/CDBAPI.h"
#include "support/CLogCapture.h"
#include "support/CTestDatabase.h"
#include "support/CTestSpaces.h"
#include "support/QtPrinters.h"

#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

const QString kClearing =
    QStringLiteral("SessionID=; HttpOnly; expires=Thu, 01-Jan-1970 00:00:00 GMT; path=/; SameSite=Strict");

// A store of its own on a fresh database, with a clock the test moves.
class CWebSessionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_DB.createSchemaFromCopy());
        m_Account->m_RegistrationID = 7;
        ALoginAccount::install(m_Account);
        m_Store = std::make_unique<CWebSessions>();
        useClock(*m_Store);
    }
    void TearDown() override { ALoginAccount::install(nullptr); }

    void useClock(CWebSessions& store)
    {
        store.setClock([this] { return m_Now; });
    }
    void advance(qint64 seconds) { m_Now = m_Now.addSecs(seconds); }

    // The cookie header a browser sends back for a Set-Cookie text.
    static QString cookieOf(const QString& setCookie) { return setCookie.section(QLatin1Char(';'), 0, 0); }
    static QString valueOf(const QString& setCookie) { return cookieOf(setCookie).section(QLatin1Char('='), 1); }

    QString create(const QString& resource, const QByteArray& name = CWebSessions::kSessionCookie,
                   CWebSessions::CookieType type = CWebSessions::SessionCookie)
    {
        return m_Store->createSession(QStringLiteral("127.0.0.1"), QStringLiteral("Firefox"), type, resource, name);
    }
    QPair<bool, QString> validate(const QString& cookie, const QString& resource = QStringLiteral("api"))
    {
        return m_Store->validateSession(cookie, resource, true, true);
    }
    static int cookieRows() { return CTestDatabase::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_cookie")).toInt(); }

    CTestDatabase m_DB;
    std::shared_ptr<CTestLoginAccount> m_Account = std::make_shared<CTestLoginAccount>();
    std::unique_ptr<CWebSessions> m_Store;
    QDateTime m_Now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
};

} // namespace

TEST_F(CWebSessionsTest, setCookieCarriesAFreshKeyOnlyThroughTheBrowser)
{
    CLogCapture log(CLog::LL_Debug);
    const QString setCookie = create(QStringLiteral("api"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^SessionID=[A-Za-z0-9_-]{11}; HttpOnly; path=/; SameSite=Strict$"))
                    .match(setCookie)
                    .hasMatch())
        << setCookie.toStdString();
    const QByteArray key = valueOf(setCookie).toLatin1();
    EXPECT_TRUE(m_Store->contains(CDBAPI::cookieKeyHash(key)));
    EXPECT_FALSE(m_Store->contains(key));
    for (const QString& line : log.messages())
        EXPECT_FALSE(line.contains(QString::fromLatin1(key))) << line.toStdString();
    EXPECT_NE(valueOf(create(QStringLiteral("api"))), valueOf(setCookie));
    EXPECT_EQ(cookieRows(), 0);

    m_Store->createSession(QString(), QString(), CWebSessions::SessionCookie, QStringLiteral("none"),
                           CWebSessions::kSessionCookie);
    EXPECT_EQ(log.count(QStringLiteral("creating session without user-agent")), 1);
}

TEST_F(CWebSessionsTest, sessionCookieEndsSilentlyWhenIdleAndLoudlyAtItsAbsoluteLimit)
{
    const QString idle = cookieOf(create(QStringLiteral("api")));
    const QString renewed = cookieOf(create(QStringLiteral("api")));
    CLogCapture log(CLog::LL_Debug);
    for (qint64 t = 600; t <= CWebSessions::kAbsoluteLimit; t += 600) {
        advance(600);
        ASSERT_TRUE(validate(renewed).first) << t;
    }
    EXPECT_EQ(validate(idle), qMakePair(false, kClearing));
    EXPECT_EQ(log.count(QStringLiteral("session management")), 0);

    advance(1);
    EXPECT_EQ(validate(renewed), qMakePair(false, kClearing));
    EXPECT_EQ(log.count(QStringLiteral("session management: absolute timeout reached")), 1);
}

TEST_F(CWebSessionsTest, idleLimitCountsFromTheLastRenewal)
{
    const QString cookie = cookieOf(create(QStringLiteral("api")));
    advance(CWebSessions::kInactivityLimit);
    EXPECT_TRUE(validate(cookie).first);
    advance(CWebSessions::kInactivityLimit);
    EXPECT_TRUE(m_Store->validateSession(cookie, QStringLiteral("api"), true, false).first);
    advance(1);
    EXPECT_FALSE(m_Store->validateSession(cookie, QStringLiteral("api"), true, false).first);
}

TEST_F(CWebSessionsTest, sessionOfAnotherResourceIsRefusedQuietlyAndStaysValid)
{
    const QString none = cookieOf(create(QStringLiteral("none")));
    EXPECT_EQ(validate(none, QStringLiteral("api")), qMakePair(false, QString()));
    EXPECT_TRUE(validate(none, QStringLiteral("none")).first);
    EXPECT_EQ(validate(QStringLiteral("SessionID=unknown")), qMakePair(false, QString()));
    EXPECT_EQ(validate(QString()), qMakePair(false, QString()));
}

TEST_F(CWebSessionsTest, eachCookieNameFindsOnlyItsOwnKind)
{
    CLogCapture log(CLog::LL_Debug);
    const QString api = cookieOf(create(QStringLiteral("api")));
    advance(5);
    const QString inbox = cookieOf(create(QStringLiteral("inbox"), CWebSessions::kInboxSessionCookie));
    const QString both = api + QStringLiteral("; ") + inbox;

    EXPECT_TRUE(validate(both).first);
    EXPECT_TRUE(m_Store->validateSession(both, QStringLiteral("inbox"), true, true, CWebSessions::kInboxSessionCookie)
                    .first);
    EXPECT_TRUE(validate(api).first);
    EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 0);

    // A key given out under one name does not open a session under the other.
    const QString swapped = QStringLiteral("SessionID=") + valueOf(inbox);
    EXPECT_TRUE(m_Store->currentSession(swapped).isNull());
    EXPECT_FALSE(validate(swapped, QStringLiteral("inbox")).first);
}

TEST_F(CWebSessionsTest, invalidatedSessionIsClearedOnThePathItWasSetFor)
{
    const QString cookie = cookieOf(create(QStringLiteral("api")));
    EXPECT_EQ(m_Store->invalidateCurrentSession(cookie), kClearing);
    EXPECT_EQ(validate(cookie), qMakePair(false, kClearing));
    // Also where the caller does not ask for the time-outs.
    EXPECT_FALSE(m_Store->validateSession(cookie, QStringLiteral("api"), false, true).first);
    EXPECT_EQ(m_Store->invalidateCurrentSession(QStringLiteral("SessionID=gone")), QString());
}

TEST_F(CWebSessionsTest, newSessionPurgesTheOnesThatCanNoLongerValidate)
{
    for (int i = 0; i < 3; ++i)
        create(QStringLiteral("api"));
    const QString loggedOut = cookieOf(create(QStringLiteral("api")));
    m_Store->invalidateCurrentSession(loggedOut);
    advance(CWebSessions::kInactivityLimit);
    const QString live = cookieOf(create(QStringLiteral("api")));
    EXPECT_EQ(m_Store->size(), 4);
    advance(1);
    create(QStringLiteral("api"));
    EXPECT_EQ(m_Store->size(), 2);
    EXPECT_TRUE(validate(live).first);
}

TEST_F(CWebSessionsTest, valuesLiveInTheSessionOfTheirOwnCookie)
{
    const QString api = cookieOf(create(QStringLiteral("api")));
    const QString inbox = cookieOf(create(QStringLiteral("inbox"), CWebSessions::kInboxSessionCookie));
    const QString both = inbox + QStringLiteral("; ") + api;
    m_Store->setSessionValue(both, CWebSessions::AccessProtectionSettings, true);
    m_Store->setSessionValue(both, CWebSessions::InboxCommentCount, 3);

    EXPECT_EQ(m_Store->getSessionValue(api, CWebSessions::AccessProtectionSettings), QVariant(true));
    EXPECT_EQ(m_Store->getSessionValue(inbox, CWebSessions::InboxCommentCount), QVariant(3));
    EXPECT_FALSE(m_Store->getSessionValue(inbox, CWebSessions::AccessProtectionSettings).isValid());
    EXPECT_FALSE(m_Store->getSessionValue(api, CWebSessions::InboxCommentCount).isValid());

    CLogCapture log;
    m_Store->setSessionValue(inbox, CWebSessions::ZipJobs, QVariantMap());
    EXPECT_EQ(log.assertions(QStringLiteral("!session.isNull()")), 1);
    EXPECT_FALSE(m_Store->getSessionValue(both, CWebSessions::ZipJobs).isValid());
}

TEST_F(CWebSessionsTest, persistentLoginIsStoredHashedAndOutlivesAMonthOnlyWhileInUse)
{
    const QString setCookie = create(QStringLiteral("api"), CWebSessions::kSessionCookie, CWebSessions::PersistentCookie);
    EXPECT_TRUE(setCookie.endsWith(QStringLiteral("; HttpOnly; expires=Wed, 01-Apr-2026 12:00:00 GMT; path=/; "
                                                  "SameSite=Strict")))
        << setCookie.toStdString();
    const QString cookie = cookieOf(setCookie);
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT Key FROM tbl_cookie WHERE RegistrationID = 7")).toByteArray(),
              CDBAPI::cookieKeyHash(valueOf(cookie).toLatin1()));
    // Only the web GUI's login is kept across restarts.
    create(QStringLiteral("none"), CWebSessions::kSessionCookie, CWebSessions::PersistentCookie);
    EXPECT_EQ(cookieRows(), 1);

    const QDateTime monthLater = m_Now.addMonths(1).addSecs(1800);
    while (m_Now < monthLater) {
        advance(CWebSessions::kInactivityLimit - 60);
        ASSERT_TRUE(validate(cookie).first) << m_Now.toString(Qt::ISODate).toStdString();
    }
    CLogCapture log(CLog::LL_Debug);
    advance(CWebSessions::kInactivityLimit + 1);
    EXPECT_EQ(validate(cookie), qMakePair(false, kClearing));
    EXPECT_EQ(log.count(QStringLiteral("session management: persistent cookie no longer valid")), 1);
    EXPECT_EQ(cookieRows(), 0);
}

TEST_F(CWebSessionsTest, failedWriteOfAPersistentLoginGivesNoSession)
{
    ASSERT_TRUE(CTestDatabase::exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON tbl_cookie BEGIN SELECT RAISE(ABORT, 'disk full'); END")));
    CLogCapture log;
    EXPECT_EQ(create(QStringLiteral("api"), CWebSessions::kSessionCookie, CWebSessions::PersistentCookie), QString());
    EXPECT_EQ(log.count(QStringLiteral("failed to insert Session")), 1);
    EXPECT_EQ(m_Store->size(), 0);
}

TEST_F(CWebSessionsTest, storedLoginsComeBackNamedAndOldOnesAreDropped)
{
    // Loading drops rows by the wall clock.
    m_Now = QDateTime::currentDateTimeUtc();
    const QString kept = cookieOf(
        create(QStringLiteral("api"), CWebSessions::kSessionCookie, CWebSessions::PersistentCookie));
    unsigned int id = 0;
    CDBAPI api;
    ASSERT_TRUE(api.insertCookie(8, "other-account", QDateTime::currentDateTimeUtc(), id));
    ASSERT_TRUE(api.insertCookie(7, "too-old", QDateTime::currentDateTimeUtc().addMonths(-1).addSecs(-60), id));

    // The next run: a new store reads what the last one left in tbl_cookie.
    CWebSessions restarted;
    useClock(restarted);
    EXPECT_TRUE(restarted.validateSession(kept, QStringLiteral("api"), true, true).first);
    EXPECT_TRUE(restarted.currentSession(QStringLiteral("SessionID=other-account")).isNull());
    EXPECT_EQ(cookieRows(), 2);
    EXPECT_EQ(restarted.invalidateCurrentSession(kept), kClearing);
    EXPECT_EQ(cookieRows(), 1);
    EXPECT_FALSE(restarted.validateSession(kept, QStringLiteral("api"), true, true).first);
}

// On a full disk the clean-up of expired logins fails: the stored logins
// in force come back all the same, and an expired one stays refused.
TEST_F(CWebSessionsTest, storedLoginsComeBackWhenTheCleanUpCannotWrite)
{
    m_Now = QDateTime::currentDateTimeUtc();
    const QString kept = cookieOf(
        create(QStringLiteral("api"), CWebSessions::kSessionCookie, CWebSessions::PersistentCookie));
    unsigned int id = 0;
    ASSERT_TRUE(CDBAPI().insertCookie(7, "too-old", QDateTime::currentDateTimeUtc().addMonths(-1).addSecs(-60), id));
    ASSERT_TRUE(CTestDatabase::exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE DELETE ON tbl_cookie BEGIN SELECT RAISE(ABORT, 'database or disk is full'); "
        "END")));

    CWebSessions restarted;
    useClock(restarted);
    CLogCapture log;
    EXPECT_TRUE(restarted.validateSession(kept, QStringLiteral("api"), true, true).first);
    EXPECT_FALSE(restarted.validateSession(QStringLiteral("SessionID=too-old"), QStringLiteral("api"), true, true).first);
    EXPECT_EQ(log.count(QStringLiteral("failed to remove invalid cookies")), 1);
    EXPECT_EQ(cookieRows(), 2);
}

// Another account logged in: no session of the previous one reaches it,
// while its stored logins stay with its registration for its return; the
// new account's stored ones are read.
TEST_F(CWebSessionsTest, anAccountChangeEndsEverySessionAndReadsTheNewAccountsStoredLogins)
{
    m_Now = QDateTime::currentDateTimeUtc();
    const QString alices = cookieOf(
        create(QStringLiteral("api"), CWebSessions::kSessionCookie, CWebSessions::PersistentCookie));
    const QString plain = cookieOf(create(QStringLiteral("api")));
    unsigned int id = 0;
    ASSERT_TRUE(CDBAPI().insertCookie(8, "bobs-login", QDateTime::currentDateTimeUtc(), id));
    ASSERT_TRUE(validate(alices).first);
    EXPECT_TRUE(m_Store->currentSession(QStringLiteral("SessionID=bobs-login")).isNull());

    m_Account->m_RegistrationID = 8;
    const quint64 ended = m_Store->endCount();
    m_Store->dropAllSessions();
    EXPECT_GT(m_Store->endCount(), ended);
    EXPECT_FALSE(validate(alices).first);
    EXPECT_FALSE(validate(plain).first);
    EXPECT_TRUE(validate(QStringLiteral("SessionID=bobs-login")).first);
    EXPECT_EQ(cookieRows(), 2) << "alice's stored login stays for her return";
}

TEST_F(CWebSessionsTest, storeServesSeveralThreadsAtOnce)
{
    // The web GUI's server thread and the WebSocket server's checks meet in
    // the one store.
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    std::atomic<int> valid{0};
    QList<QThread*> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.append(QThread::create([this, &valid] {
            for (int i = 0; i < kRounds; ++i) {
                const QString cookie = cookieOf(create(QStringLiteral("api")));
                m_Store->setSessionValue(cookie, CWebSessions::ZipJobs, QVariantMap{{QStringLiteral("n"), i}});
                if (validate(cookie).first &&
                    m_Store->getSessionValue(cookie, CWebSessions::ZipJobs).toMap().value(QStringLiteral("n")) == i)
                    ++valid;
            }
        }));
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        EXPECT_TRUE(thread->wait(60000));
        delete thread;
    }
    EXPECT_EQ(valid.load(), kThreads * kRounds);
    EXPECT_EQ(m_Store->size(), kThreads * kRounds);
}
