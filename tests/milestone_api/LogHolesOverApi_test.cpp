// Two real `keldarine webgui` programs sharing a Space on apache through a
// forwarding server (CDavPortalProxy), while slots of the Space's log go
// missing on the server, the server's file times lie about their age, or a
// message's MOVE is held on its way past the life of its lock.
// log_holes_over_api.py plays the users and the server's owner (it deletes
// slots and moves file times in apache's folder); it asks this side, over its
// standard output and input, for what only the forwarding server can do or
// see: hold a MOVE and let it go, and when the readers asked for a slot.
#include "milestone_api/MilestonePrograms.h"
#include "support/CDavPortalProxy.h"
#include "support/EventWait.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

const char* const c_HolesPassword = "Log-Holes-Over-Api-1";
const char* const c_HolesDavUser = "davuser";
const char* const c_HolesDavPassword = "dav-pass-1";
// Every step of the driver waits with a limit of its own; this one only ends
// a run that hangs regardless.
const int c_HolesScriptLimitMs = 900000;
// A MOVE's Destination that names a slot of a log page.
const char* const c_SlotDestination = "/\\d+L/\\d+M$";
// The write window of the programs in the runs that wait out holes: a third
// of the program's minute cuts the waits, and it still takes a poll (20 s)
// and room for a late one, so that a hole holds a reader at one poll at
// least and is passed only at a later one.
const int c_HolesWriteWindowMs = 30000;

} // namespace

class LogHolesOverApi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Stage.start()) << m_Stage.error().toStdString();
        for (const char* user : {"alice", "bob"})
            ASSERT_TRUE(m_Stage.addAccount(QString::fromLatin1(user), QString::fromLatin1(c_HolesPassword)))
                << m_Stage.error().toStdString();
        // The shortest poll the programs take, in the foreground and the
        // background alike.
        m_Stage.addDistributorLine("poll-interval=20");
        m_Stage.addDistributorLine("background-poll-factor=1");
        if (!m_Stage.startDav(c_HolesDavUser, c_HolesDavPassword))
            GTEST_SKIP() << "no apache: " << m_Stage.error().toStdString();
        m_Proxy = std::make_unique<CDavPortalProxy>(m_Stage.dav().url(QString(), false));
        ASSERT_TRUE(m_Proxy->isListening());
    }

    // What the driver asks for midway: "holdSlotMove" (the next MOVE onto a
    // log slot is held), "waitHeld", "release", "mark" (apache's requests
    // are counted from now), "requests" (those since, as JSON: per method
    // the count of each status), "gets <suffix>" (how long ago each GET of
    // a path ending so came, in ms, as JSON), "damage <suffix> <kind>" (the
    // next answer to a GET of such a path damaged: "flip", "cutWithLength",
    // "cutWithoutLength"), "damaged" (how many were), "shiftDate <s>"
    // (every answer's Date that far off), "replay on|off" (a cache that
    // replays the first answer to each read) and "replays" (how many it
    // replayed).
    QByteArray answer(const QString& command)
    {
        if (command == QLatin1String("holdSlotMove")) {
            m_Proxy->holdNext("MOVE", QString::fromLatin1(c_SlotDestination));
            return "holding";
        }
        if (command == QLatin1String("waitHeld")) {
            if (!serveEventsUntil([this] { return m_Proxy->isHolding(); }, 150000))
                return "error no MOVE onto a slot came within 150 s";
            return "held";
        }
        if (command == QLatin1String("release")) {
            if (!m_Proxy->isHolding())
                return "error nothing is held";
            m_Proxy->release();
            return "released";
        }
        if (command == QLatin1String("mark")) {
            m_Stage.dav().markLog();
            return "marked";
        }
        if (command == QLatin1String("requests")) {
            QJsonObject methods;
            for (const CApacheDav::CRequest& request : m_Stage.dav().requests()) {
                const QString method = QString::fromLatin1(request.method);
                QJsonObject statuses = methods.value(method).toObject();
                const QString status = QString::number(request.status);
                statuses.insert(status, statuses.value(status).toInt() + 1);
                methods.insert(method, statuses);
            }
            return QJsonDocument(methods).toJson(QJsonDocument::Compact);
        }
        if (command.startsWith(QLatin1String("damage "))) {
            const QStringList words = command.split(QLatin1Char(' '));
            static const QHash<QString, CDavPortalProxy::EDamage> kinds{
                {QStringLiteral("flip"), CDavPortalProxy::eFlipByte},
                {QStringLiteral("cutWithLength"), CDavPortalProxy::eCutWithLength},
                {QStringLiteral("cutWithoutLength"), CDavPortalProxy::eCutWithoutLength}};
            if (words.size() != 3 || !kinds.contains(words.at(2)))
                return "error damage <suffix> flip|cutWithLength|cutWithoutLength";
            m_Proxy->damageNext(words.at(1), kinds.value(words.at(2)));
            return "damaging";
        }
        if (command == QLatin1String("damaged"))
            return QByteArray::number(m_Proxy->damaged());
        if (command.startsWith(QLatin1String("shiftDate "))) {
            m_Proxy->shiftDate(command.mid(10).toLongLong());
            return "shifted";
        }
        if (command == QLatin1String("replay on") || command == QLatin1String("replay off")) {
            m_Proxy->replayAnswers(command.endsWith(QLatin1String("on")));
            return "replaying " + command.mid(7).toUtf8();
        }
        if (command == QLatin1String("replays"))
            return QByteArray::number(m_Proxy->replays());
        if (command.startsWith(QLatin1String("gets "))) {
            QJsonArray ages;
            for (const qint64 age : m_Proxy->getAges(command.mid(5)))
                ages.append(double(age));
            return QJsonDocument(ages).toJson(QJsonDocument::Compact);
        }
        return "error unknown command " + command.toUtf8();
    }

    // Starts A and B and runs one of the driver's flows against them, the
    // server added on A through the forwarding server; a windowMs other than
    // 0 is the programs' write window (else their own).
    void runHoles(const QString& flow, int windowMs = 0)
    {
        if (windowMs > 0) {
            for (CProgram* side : {&m_A, &m_B})
                side->world.setEnvironmentValue(QStringLiteral("KL_TEST_WRITE_WINDOW_MS"), QString::number(windowMs));
        }
        startPrograms(m_Stage, m_A, m_B);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QDir().mkpath(m_A.world.homeFile(QStringLiteral("Spaces"))));
        ASSERT_TRUE(QDir().mkpath(m_B.world.homeFile(QStringLiteral("Spaces"))));

        QProcessEnvironment environment = CWebGuiStage::scriptEnvironment();
        const auto set = [&environment](const char* name, const QString& value) {
            environment.insert(QString::fromLatin1(name), value);
        };
        set("KL_FLOW", flow);
        set("KL_A_URL", QStringLiteral("http://127.0.0.1:%1").arg(m_A.port));
        set("KL_B_URL", QStringLiteral("http://127.0.0.1:%1").arg(m_B.port));
        set("KL_A_USER", QStringLiteral("alice"));
        set("KL_B_USER", QStringLiteral("bob"));
        set("KL_PASSWORD", QString::fromLatin1(c_HolesPassword));
        set("KL_A_SPACES", m_A.world.homeFile(QStringLiteral("Spaces")));
        set("KL_B_SPACES", m_B.world.homeFile(QStringLiteral("Spaces")));
        set("KL_SERVER_TYPE", QStringLiteral("WebDAV"));
        set("KL_SERVER_URL", m_Proxy->url(m_Stage.dav().url(QString(), false)).toString());
        set("KL_SERVER_USER", QString::fromLatin1(c_HolesDavUser));
        set("KL_SERVER_PASSWORD", QString::fromLatin1(c_HolesDavPassword));
        set("KL_SERVER_ROOT", m_Stage.dav().root());
        set("KL_POLL_SECONDS", QStringLiteral("20"));
        if (windowMs > 0)
            set("KL_WRITE_WINDOW_SECONDS", QString::number(windowMs / 1000));
        const CWebGuiStage::CScriptRun run =
            CWebGuiStage::runScript(QStringLiteral(KL_LOG_HOLES_SCRIPT), environment, c_HolesScriptLimitMs,
                                    [this](const QString& command) { return answer(command); });
        shutDown({&m_A, &m_B});
        // The whole log files, once the programs have ended.
        m_Logged[0] = CKeldarineWorld::logText(m_A.world.dataFile(QStringLiteral("logs")));
        m_Logged[1] = CKeldarineWorld::logText(m_B.world.dataFile(QStringLiteral("logs")));
        EXPECT_TRUE(run.finished) << "the driver did not end in time";
        if (run.exitCode != 0)
            ADD_FAILURE() << "the driver failed (" << run.exitCode << ")\nA: "
                          << CWebGuiStage::complaints(m_A.world, m_A.process).toStdString()
                          << "\nB: " << CWebGuiStage::complaints(m_B.world, m_B.process).toStdString();
    }

    // How often A's (0) or B's (1) log holds the text.
    int logged(int side, const char* text) const { return m_Logged[side].count(QLatin1String(text)); }

    CWebGuiStage m_Stage;
    std::unique_ptr<CDavPortalProxy> m_Proxy;
    CProgram m_A;
    CProgram m_B;
    QString m_Logged[2];
};

// A writer never puts its message where the other member has passed: A held
// at a hole that B's deleted slot left, while A saves a file, and A back
// from being offline with its stored position behind such a hole. In both,
// A's file reaches B once, B's later file reaches A once the hole is passed,
// and no file comes twice. Files named like slots past a page's end, put
// into the log, move neither writer: a file each way still arrives within
// two polls.
TEST_F(LogHolesOverApi, aWriterAtOrBehindAPassedHoleStillReachesTheOtherMember)
{
    runHoles(QStringLiteral("writerAtHole"), c_HolesWriteWindowMs);
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(logged(side, "ASSERT"), 0) << m_Logged[side].right(4000).toStdString();
        // The files named like slots past a page's end: each told once.
        for (const char* stray : {"6007M", "4294967295M"})
            EXPECT_EQ(m_Logged[side].count(QStringLiteral("no slot of it, passed as no position: %1 in ")
                                               .arg(QLatin1String(stray))),
                      1)
                << side << " " << stray;
    }
}

// A hole of two slots in the middle of the log, and holes of one slot whose
// next slot the server dates five minutes before and after its Date: B
// shows the first in words while it holds, passes none before it has seen
// it missing for the write window, and each within two polls after that,
// with one log line per hole.
TEST_F(LogHolesOverApi, holesMidLogAreShownWhileTheyHoldAndPassedOnBothClocks)
{
    runHoles(QStringLiteral("holesShown"), c_HolesWriteWindowMs);
    // Each of the three holes: one line while it held B, one when passed.
    EXPECT_EQ(logged(1, "is still missing while later slots are there"), 3);
    EXPECT_EQ(logged(1, "corrupt log at"), 3);
    EXPECT_EQ(logged(1, "Discarding message with invalid version"), 0);
}

// A's MOVE onto its slot held 106 s on its way, longer than its 20-s lock:
// A locks afresh and moves again at once, says nothing of another writer,
// and B has the file within two polls of the release. Then the answers on
// the way: a slot's answer damaged once (a byte flipped, cut with and
// without its length) with a message behind it, the server's Date a day
// ahead, and a cache that replays old answers: every file reaches the
// other member once, nothing is dropped, and the replayed answers are named
// on B's Space while they last.
TEST_F(LogHolesOverApi, aMoveHeldPastItsLockReachesTheOtherMemberWithinTwoPolls)
{
    runHoles(QStringLiteral("moveHeld"));
    EXPECT_EQ(logged(0, "another writer"), 0);
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(logged(side, "Failed to decrypt, discarding message"), 0) << side;
        EXPECT_EQ(logged(side, "corrupt log at"), 0) << side << " passed nothing";
        EXPECT_EQ(logged(side, "ASSERT"), 0) << m_Logged[side].right(4000).toStdString();
    }
    EXPECT_GE(logged(1, "the server's answers do not change"), 1);
}
