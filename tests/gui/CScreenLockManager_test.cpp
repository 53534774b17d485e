// The screen lock over real settings, the super-PIN service and the
// registration client's once-off flags: the lock after a stay in the
// background (with a clock the test moves), the timeout values, the reason
// the login pages show, the super PIN's display form, the error alerts, and
// the lock taken while KERN waits for this thread.
#include "RegServerCom/CRegServer.h"
#include "app/CMobileApplicationState.h"
#include "app/CStartUp.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSuperPIN.h"
#include "gui/CQmlManager.h"
#include "gui/CScreenLockManager.h"
#include "kernel/CSettings.h"
#include "kernel/CPhrase.h"

#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestDatabase.h"
#include "support/CTestSettings.h"
#include "support/CTestSuperPin.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

class ScreenLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_World.load();
        ASSERT_TRUE(m_Database.createSchema());
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral(
            "INSERT INTO tbl_registration (ID, UserRegName, Current, LoginData, RegServerList) "
            "VALUES (7, 'alice', 1, x'00', x'00')")));
        m_Pin.account()->m_RegistrationID = 7;
        m_Server = m_Pin.useFakeServer();
        CSuperPIN::instance()->superPinDataLoaded(QByteArray());
        client()->clearRecord();
        client()->setOnceOffLogin(CRegServer::OOL_None);
        m_PreviousClock = CScreenLockManager::setClock([this]() { return m_Now; });
        // Back in the foreground with nothing recorded.
        setProtection(0, QStringLiteral("4"));
        appState(CMobileApplicationState::Background);
        appState(CMobileApplicationState::Active);
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        client()->setOnceOffLogin(CRegServer::OOL_None);
        client()->clearRecord();
        for (const CRecordingPresenter::Alert& alert : m_Presenter->alerts())
            alert.answer(CAlertResponse(CNativeButtonDialog::Ok));
        QCoreApplication::processEvents();
        CNativeDialogPresenterService::install(nullptr);
        CScreenLockManager::setClock(m_PreviousClock);
        CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Off);
    }

    static CRegServer* client() { return CKernel::sRegServer(); }
    static CScreenLockManager* lock() { return CScreenLockManager::instance(); }
    static CSettings* settings() { return CSettings::instance(); }

    static void setProtection(qlonglong timeout, const QString& pin, bool usePassword = false)
    {
        settings()->setSetting(CSetting::ScreenLockTimeout, static_cast<long long>(timeout));
        settings()->setSetting(CSetting::ScreenLockPin, pin);
        settings()->setSetting(CSetting::ScreenLockUsePassword, usePassword);
    }
    static void appState(CMobileApplicationState::AppState state)
    {
        CMobileApplicationState::instance()->setAppState(state);
    }

    // The alerts shown so far as "title|text".
    QStringList alertTexts() const
    {
        QStringList texts;
        for (const CRecordingPresenter::Alert& alert : m_Presenter->alerts())
            texts.append(alert.request.title() + QLatin1Char('|') + alert.request.text());
        return texts;
    }

    CTestSettings m_World;
    CTestDatabase m_Database;
    CTestSuperPin m_Pin;
    std::shared_ptr<CFakeSuperPinServer> m_Server;
    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
    qint64 m_Now = 1700000000000;
    CScreenLockManager::Clock m_PreviousClock;
};

TEST_F(ScreenLockTest, aReturnFromTheBackgroundLocksOnlyPastTheTimeout)
{
    struct Case
    {
        const char* what;
        qlonglong timeout;
        QString pin;
        bool usePassword;
        qint64 backgroundMs;  // -1: no stay in the background recorded
        bool locks;
    };
    const Case cases[] = {
        {"timeout 0, any time", 0, QStringLiteral("4"), false, 1, true},
        {"timeout 0, no background time", 0, QStringLiteral("4"), false, -1, false},
        {"timeout 0, no time passed", 0, QStringLiteral("4"), false, 0, false},
        {"timeout 300 at the edge", 300, QStringLiteral("4"), false, 300000, false},
        {"timeout 300 past the edge", 300, QStringLiteral("4"), false, 300001, true},
        {"password protection", 300, QString(), true, 300001, true},
        {"only on start-up", -2, QStringLiteral("4"), false, 86400000, false},
        {"no protection", 0, QString(), false, 86400000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client()->setOnceOffLogin(CRegServer::OOL_None);
        setProtection(c.timeout, c.pin, c.usePassword);
        QSignalSpy lockedChanged(lock(), &CScreenLockManager::lockedChanged);
        if (c.backgroundMs >= 0) {
            appState(CMobileApplicationState::Background);
            m_Now += c.backgroundMs;
            appState(CMobileApplicationState::Active);
        } else {
            appState(CMobileApplicationState::Inactive);
            appState(CMobileApplicationState::Active);
        }
        if (c.locks) {
            EXPECT_TRUE(QTest::qWaitFor([] { return lock()->locked(); }, 5000));
            EXPECT_TRUE(QTest::qWaitFor([&] { return lockedChanged.count() >= 1; }, 5000));
        } else {
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            EXPECT_FALSE(lock()->locked());
        }
        // Unlocked and in the foreground again, nothing recorded.
        client()->setOnceOffLogin(CRegServer::OOL_None);
        setProtection(0, QStringLiteral("4"));
        appState(CMobileApplicationState::Background);
        appState(CMobileApplicationState::Active);
        QCoreApplication::processEvents();
    }
}

// The time away is read from the monotonic clock, not from the wall clock,
// so a system clock set back in the meantime cannot make it negative.
TEST_F(ScreenLockTest, timeAwayIsMeasuredOnTheMonotonicClock)
{
    const CScreenLockManager::Clock injected = CScreenLockManager::setClock(CScreenLockManager::Clock());
    ASSERT_TRUE(QElapsedTimer::isMonotonic());
    const qint64 before = QDeadlineTimer::current().deadline();
    const qint64 read = CScreenLockManager::monotonicMSecs();
    const qint64 after = QDeadlineTimer::current().deadline();
    CScreenLockManager::setClock(injected);
    EXPECT_GE(read, before);
    EXPECT_LE(read, after);
}

TEST_F(ScreenLockTest, onlyZeroOrMoreAndOnlyOnStartUpAreStoredAsTimeout)
{
    struct Case
    {
        qlonglong value;
        bool stored;
    };
    const Case cases[] = {{-1, false}, {-3, false}, {-2, true}, {0, true}, {900, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        settings()->setSetting(CSetting::ScreenLockTimeout, 60);
        QSignalSpy changed(lock(), &CScreenLockManager::timeoutChanged);
        CLogCapture log;
        lock()->setTimeout(c.value);
        EXPECT_EQ(lock()->timeout(), c.stored ? c.value : 60);
        EXPECT_EQ(changed.count(), c.stored ? 1 : 0);
        EXPECT_EQ(log.count(QStringLiteral("invalid timeout: ")), c.stored ? 0 : 1);
    }
}

TEST_F(ScreenLockTest, aReloadFindingMinusOneSwitchesProtectionOff)
{
    setProtection(300, QString());
    CSuperPIN::instance()->setTempPassPhrase(CKeyAES::fromString(QStringLiteral("correct horse")));
    lock()->setPIN(QStringLiteral("2468"));
    ASSERT_TRUE(lock()->protectionModeSet());
    EXPECT_EQ(lock()->pinLength(), 4);
    EXPECT_FALSE(lock()->usingPassword());

    settings()->setSetting(CSetting::ScreenLockTimeout, -1);
    QSignalSpy authChanged(lock(), &CScreenLockManager::usingAuthServiceChanged);
    lock()->onLockSettingsChanged();
    EXPECT_FALSE(lock()->protectionModeSet());
    EXPECT_TRUE(lock()->usingPassword());
    EXPECT_EQ(lock()->timeout(), 0);
    EXPECT_EQ(authChanged.count(), 1);

    // The same for the password as protection.
    lock()->setUsePassword();
    ASSERT_TRUE(lock()->protectionModeSet());
    settings()->setSetting(CSetting::ScreenLockTimeout, -1);
    lock()->onLockSettingsChanged();
    EXPECT_FALSE(lock()->protectionModeSet());
    EXPECT_EQ(lock()->timeout(), 0);
}

TEST_F(ScreenLockTest, theReasonForALoginFollowsStatusAndFlags)
{
    struct Case
    {
        const char* what;
        bool registered;
        bool superPinLocked;
        int flags;
        int reason;
    };
    const Case cases[] = {
        {"protection settings before the lock", true, false, 2 | 8, CScreenLockManager::LOGIN_REASON_PROT_SETTINGS},
        {"key repository before the lock", true, false, 16 | 8, CScreenLockManager::LOGIN_REASON_REPO_ACCESS},
        {"the lock", true, false, 8, CScreenLockManager::LOGIN_REASON_SCREEN_LOCK},
        {"backups", true, false, 32, CScreenLockManager::LOGIN_REASON_BACKUP_ACCESS},
        {"super PIN locked, whatever the flags", true, true, 2 | 8, CScreenLockManager::LOGIN_REASON_LOCAL_ENC},
        {"logged in with the settings opened", true, false, 4, CScreenLockManager::LOGIN_REASON_BASIC},
        {"not registered", false, false, 8, CScreenLockManager::LOGIN_REASON_BASIC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client()->clearRecord();
        client()->setOnceOffLogin(CRegServer::OOL_None);
        if (c.registered) {
            client()->setRegUserName(QStringLiteral("alice"));
            client()->setRegServerDeviceID(42);
            client()->setAccountActive(true);
        }
        CSuperPIN::instance()->setEncryptionStatus(c.superPinLocked ? CSuperPIN::ENC_Locked : CSuperPIN::ENC_Off);
        if (c.flags & 4) {
            // Opened only by completing a login asked for the settings.
            client()->setOnceOffLogin(CRegServer::OOL_ProtectionSettings);
            client()->setOnceOffLogin(CRegServer::OOL_Completed);
        }
        if (c.flags & ~4)
            client()->setOnceOffLogin(CRegServer::OnceOffLoginFlags(c.flags & ~4));
        EXPECT_EQ(lock()->reasonForLogin(), c.reason);
        EXPECT_EQ(lock()->locked(), (c.flags & 8) != 0);
    }
}

TEST_F(ScreenLockTest, theProtectionSettingsAskForALoginFirst)
{
    QSignalSpy state(lock(), &CScreenLockManager::protectionStateChanged);
    EXPECT_EQ(lock()->protectionState(), CScreenLockManager::PROTECTION_HIDDEN);
    lock()->requireOnceOffLogin();
    ASSERT_TRUE(QTest::qWaitFor([] { return lock()->protectionState() == CScreenLockManager::PROTECTION_LOGIN_REQUIRED; },
                                5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return state.count() >= 1; }, 5000));
    client()->setOnceOffLogin(CRegServer::OOL_Completed);
    EXPECT_EQ(lock()->protectionState(), CScreenLockManager::PROTECTION_OPEN);
}

// "Lock now" locks the window only where a PIN or the password protects it.
TEST_F(ScreenLockTest, lockNowLocksOnlyAProtectedWindow)
{
    setProtection(0, QString());
    lock()->lockNow();
    QTest::qWait(200);
    EXPECT_FALSE(lock()->locked());
    setProtection(0, QStringLiteral("4"));
    lock()->lockNow();
    EXPECT_TRUE(QTest::qWaitFor([] { return lock()->locked(); }, 5000));
    EXPECT_TRUE(client()->getOnceOffLogin().testFlag(CRegServer::OOL_ScreenLocked));
}

TEST_F(ScreenLockTest, theSuperPinShowsInThreeLinesOnceLoaded)
{
    EXPECT_TRUE(lock()->superPin().isEmpty());
    EXPECT_FALSE(lock()->superPinLoaded());

    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    ASSERT_TRUE(CSuperPIN::instance()->createAndUploadSuperPin(CKeyAES::fromString(QStringLiteral("pw")), reason));
    EXPECT_TRUE(lock()->superPinLoaded());
    EXPECT_TRUE(lock()->superPinActivated());
    const QString letters = CSuperPIN::instance()->getSuperPinAsString();
    ASSERT_EQ(letters.count(QLatin1Char('-')), 8);
    const QString shown = lock()->superPin();
    EXPECT_EQ(shown.count(QLatin1Char('\n')), 2);
    EXPECT_EQ(shown.indexOf(QLatin1Char('\n')), 20);
    EXPECT_EQ(shown.lastIndexOf(QLatin1Char('\n')), 41);
    QString joined = shown;
    joined[20] = QLatin1Char('-');
    joined[41] = QLatin1Char('-');
    EXPECT_EQ(joined, letters);

    // A shorter text is padded up to the breaks.
    EXPECT_EQ(CScreenLockManager::superPinLines(QStringLiteral("abc")),
              QStringLiteral("abc") + QString(17, QLatin1Char(' ')) + QLatin1Char('\n') + QString(20, QLatin1Char(' ')) +
                  QLatin1Char('\n'));
}

TEST_F(ScreenLockTest, copyingWithoutASuperPinShowsAnErrorAlert)
{
    m_Server->m_Result = 5;
    QSignalSpy exported(lock(), &CScreenLockManager::superPinExportedChanged);
    lock()->copySuperPinToPasteBuffer();
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(alertTexts(),
              QStringList{QStringLiteral("An Error Occurred|Failed to export super PIN, please try again later")});
    EXPECT_EQ(m_Presenter->alerts().first().request.buttons(), CNativeButtonDialog::StandardButtons(CNativeButtonDialog::Ok));
    EXPECT_EQ(exported.count(), 1);
}

TEST_F(ScreenLockTest, theEncryptionSwitchDoesNothingWhileLocalEncryptionIsNotAllowed)
{
    settings()->setSetting(CSetting::AllowLocalEncryption, false);
    const CSuperPIN::EncryptionStatus before = CSuperPIN::instance()->getEncryptionStatus();
    QSignalSpy changed(lock(), &CScreenLockManager::localInstallationEncryptedChanged);
    CLogCapture log;
    lock()->setLocalInstallationEncrypted(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(CSuperPIN::instance()->getEncryptionStatus(), before);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(log.assertions(QStringLiteral("allow-local-encryption")), 1);
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
}

// Wrong PINs typed anywhere count once: the lock shows the same wait as the
// login dialog's PIN page, in the registration client's words.
TEST_F(ScreenLockTest, theLockSharesTheWaitAfterWrongPins)
{
    qint64 clock = 1700000000000;
    const CSuperPIN::Clock previous = CSuperPIN::setClock([&clock] { return clock; });
    settings()->setSetting(CSetting::ScreenLockPin, CSuperPIN::legacyPinHash(QStringLiteral("2468")));
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    for (int i = 0; i < 7; ++i) {
        clock += 60 * 1000;
        EXPECT_FALSE(CSuperPIN::instance()->unlockInstallationWithPin(QStringLiteral("1111"), reason));
    }
    EXPECT_EQ(lock()->pinRetryWait(), 4);
    EXPECT_FALSE(CSuperPIN::instance()->unlockInstallationWithPin(QStringLiteral("2468"), reason));
    CPhrase phrase;
    client()->handleSuperPinError(reason, CRegResult::eRegOK, phrase, false);
    EXPECT_EQ(phrase.toString(), QStringLiteral("Too many incorrect PINs. Please wait 4 seconds before the next try."));
    clock += 4000;
    EXPECT_EQ(lock()->pinRetryWait(), 0);
    EXPECT_TRUE(CSuperPIN::instance()->unlockInstallationWithPin(QStringLiteral("2468"), reason));
    EXPECT_EQ(CSuperPIN::instance()->pinFailures(), 0);
    CSuperPIN::setClock(previous);
}

// The login dialog on KERN reads QML through the QML manager, each read
// waiting for this thread; setting the lock flag reports to the start-up
// object on KERN and waits there. The lock must not wait for KERN.
TEST_F(ScreenLockTest, lockingWhileKernWaitsForThisThreadFinishes)
{
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQml 2.15\nQtObject { objectName: \"window\"; property QtObject "
                                      "page: QtObject { objectName: \"lockPage\"; property string title: \"PIN\" } }"));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    CQmlManager::instance()->setQmlApplicationEngine(&engine);

    QThread kern;
    kern.setObjectName(QStringLiteral("KERN"));
    auto* startUp = new CStartUp;
    startUp->moveToThread(&kern);
    kern.start();

    std::atomic<bool> reading{false};
    std::atomic<bool> lockTaken{false};
    std::atomic<bool> kernDone{false};
    std::atomic<int> wrongReads{0};
    QMetaObject::invokeMethod(
        startUp,
        [&]() {
            reading = true;
            int after = 0;
            while (after < 20) {
                if (CQmlManager::instance()->getQmlProperty(QStringLiteral("lockPage"), QStringLiteral("title")) !=
                    QVariant(QStringLiteral("PIN")))
                    ++wrongReads;
                if (lockTaken)
                    ++after;
            }
            kernDone = true;
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reading.load(); }, 5000));

    appState(CMobileApplicationState::Background);
    m_Now += 1000;
    appState(CMobileApplicationState::Active);
    lockTaken = true;

    EXPECT_TRUE(QTest::qWaitFor([&] { return kernDone.load() && lock()->locked(); }, 5000));
    EXPECT_EQ(wrongReads.load(), 0);

    // KERN is idle again: the flags can be reset through it.
    client()->setOnceOffLogin(CRegServer::OOL_None);
    QMetaObject::invokeMethod(startUp, [startUp]() { delete startUp; }, Qt::BlockingQueuedConnection);
    kern.quit();
    kern.wait();
    CQmlManager::instance()->setQmlApplicationEngine(nullptr);
}

} // namespace
