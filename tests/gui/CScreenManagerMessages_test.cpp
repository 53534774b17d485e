// The screen manager where the window meets the world: a second start's
// messages, the browser's pages of web-GUI mode opened through the desktop's
// launcher (a recorder first on PATH) and fetched back from the local server
// with curl, the message box of a failed web-GUI start, the help link, the
// notices of soft locks read from a real database on FETCH, and the warning
// that files made available offline will not download by themselves.
#include "gui/CScreenManager.h"

#include "RegServerCom/CRegServer.h"
#include "api/CHttpApi.h"
#include "app/AStartUpAlert.h"
#include "core/CNetworkState.h"
#include "core/CNotificationManager.h"
#include "core/CSoftLocks.h"
#include "gui/CGuiNotificationManager.h"
#include "gui/CNativeStartUpAlert.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CStopwatch.h"
#include "models/CModelDataFetcherController.h"
#include "support/CTestDatabase.h"
#include "support/CDesktopActions.h"
#include "support/CLauncherRecorder.h"
#include "support/CLogCapture.h"
#include "support/CLoopbackResponder.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"
#include "support/CTestSpaces.h"
#include "support/CTestStatementTrace.h"
#include "support/TestHelperProcess.h"

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

CScreenManager* messagesScreens()
{
    return CScreenManager::instance();
}

// A helper process's checks: each failure is printed, their number is the
// exit code.
struct CHelperChecks
{
    int failures = 0;
    void operator()(bool ok, const QString& what)
    {
        if (ok)
            return;
        ++failures;
        std::printf("FAILED: %s\n", qPrintable(what));
        std::fflush(stdout);
    }
};

} // namespace

// Web-GUI mode (one per process): the local server listens, the launcher is
// the recorder. Every page the screen manager opens is fetched back with
// curl; the message box of a failed start shows without blocking.
KL_TEST_HELPER(screenManagerWebGuiPages)
{
    // A second start opens the page only in a desktop session: this process
    // claims one (its platform stays Qt's off-screen one). Set before any
    // thread reads the environment.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("DISPLAY", ":99");
    QApplication app(argc, argv);
    CHelperChecks check;
    CSettings::instance()->setIsWebGuiClient();
    const quint16 port = CLoopbackResponder::freePortPair();
    CSettings::instance()->setSetting(CSetting::HttpApiPort, QStringLiteral("127.0.0.1:%1").arg(port));
    check(CHttpApi::instance()->listen(false), QStringLiteral("the local server listens"));
    CLauncherRecorder recorder;
    check(recorder.isValid(), QStringLiteral("recorder"));
    CScreenManager* screens = CScreenManager::instance();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    struct Page
    {
        const char* name;
        std::function<bool()> open;
        QString expected;  // empty: refused with the assertion
        const char* assertion;
    };
    const Page pages[] = {
        {"root", [=] { return screens->onShowWebGui(); }, base + "/", nullptr},
        {"invitations", [=] { return screens->onShowWebGuiInvitations(); }, base + "/invites", nullptr},
        {"settings", [=] { return screens->onShowWebGuiSettings(); }, base + "/settings", nullptr},
        {"activities", [=] { return screens->onShowWebGuiActivities(); }, base + "/activities", nullptr},
        {"address book", [=] { return screens->onShowWebGuiAddressBook(); }, base + "/userManager", nullptr},
        {"invite member", [=] { return screens->onShowWebGuiInviteMember(7); }, base + "/space/7/members?invite",
         nullptr},
        {"invite member of no Space", [=] { return screens->onShowWebGuiInviteMember(0); }, QString(), "spaceID"},
        {"create a Space", [=] { return screens->onShowWebGuiCreateSpace(QString(), false); },
         base + "/space?create", nullptr},
        {"create a Space from no folder", [=] { return screens->onShowWebGuiCreateSpace(QString(), true); },
         QString(), "!fromExistingFolder || !path.isEmpty()"},
        {"create a Space from a folder",
         [=] { return screens->onShowWebGuiCreateSpace(QStringLiteral("/a&b#c?d%"), true); },
         base + "/space?create&path=%2Fa%26b%23c%3Fd%25", nullptr},
        {"Space info", [=] { return screens->onShowWebGuiSpaceInfo(7); }, base + "/space/7/info", nullptr},
        {"Space info of no Space", [=] { return screens->onShowWebGuiSpaceInfo(0); }, QString(), "spaceID"},
        {"file info", [=] { return screens->onShowWebGuiFileInfo(7, true, true, 12, {}); },
         base + "/space/7/info/12", nullptr},
        {"file info of no file", [=] { return screens->onShowWebGuiFileInfo(7, false, false, 0, {}); }, QString(),
         "fileID"},
        {"comment", [=] { return screens->onShowWebGuiFileVersionComment(7, false, false, 12, 3, 4, {}); },
         base + "/space/7/files?comments=12", nullptr},
        {"comment in no Space", [=] { return screens->onShowWebGuiFileVersionComment(0, false, false, 12, 3, 4, {}); },
         QString(), "spaceID"},
    };
    int opened = 0;
    for (const Page& page : pages) {
        const QString name = QString::fromLatin1(page.name);
        CLogCapture log;
        const bool result = page.open();
        if (page.expected.isEmpty()) {
            check(!result, name + ": refused");
            check(log.assertions(QLatin1String(page.assertion)) == 1, name + ": its assertion");
            check(recorder.calls().size() == opened, name + ": nothing opened");
            continue;
        }
        check(result, name + ": opened");
        const QList<CLauncherCall> calls = recorder.waitForCalls(++opened);
        if (calls.size() != opened) {
            check(false, name + ": the launcher was not called");
            continue;
        }
        const QString url = calls.last().arguments.value(0);
        check(url == page.expected, name + ": " + url);
        bool ok = false;
        const QByteArray body = CDesktopActions::run(QStringLiteral("curl"), {QStringLiteral("-s"), url}, &ok);
        check(ok && body.contains("fixture index page"), name + ": curl of the page: " + QString::fromUtf8(body));
    }
    // The folder reaches the page whole, whatever it holds.
    const QUrl created(recorder.calls().value(7).arguments.value(0));
    check(QUrlQuery(created).queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded) == QLatin1String("/a&b#c?d%"),
          QStringLiteral("the folder decodes as given"));

    // A second start wakes the browser's GUI; the screens' signals have
    // nobody to reach in this mode and are still sent.
    QSignalSpy settings(screens, &CScreenManager::showSettings);
    screens->onMessageReceived(QStringLiteral("WAKE_UP"));
    screens->onMessageReceived(QStringLiteral("SHOW_SETTINGS"));
    const QList<CLauncherCall> woken = recorder.waitForCalls(opened + 1);
    check(woken.size() == opened + 1 && woken.last().arguments == QStringList{base + "/"},
          QStringLiteral("WAKE_UP opens the root page"));
    check(settings.size() == 1, QStringLiteral("SHOW_SETTINGS is signalled"));

    // The start-up's asks come queued from KERN.
    CStartUpWebGuiService::install(std::make_shared<CScreenManagerStartUpWebGui>());
    CStartUpWebGuiService::current()->openWebGui();
    CStartUpWebGuiService::current()->showAlertMessage(QStringLiteral("Error"), QStringLiteral("The start failed."));
    const QList<CLauncherCall> started = recorder.waitForCalls(opened + 2);
    check(started.size() == opened + 2 && started.last().arguments == QStringList{base + "/"},
          QStringLiteral("the start-up opens the root page"));
    QMessageBox* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        box = box ? box : qobject_cast<QMessageBox*>(widget);
    check(box && box->isVisible() && !box->isModal() && box->icon() == QMessageBox::Critical &&
              box->windowTitle() == QLatin1String("Error") && box->text() == QLatin1String("The start failed.") &&
              box->standardButtons() == QMessageBox::Ok,
          QStringLiteral("the start failure's message box"));
    if (box) {
        const QPointer<QMessageBox> watched(box);
        box->close();
        check(QTest::qWaitFor([&watched]() { return watched.isNull(); }, 10000),
              QStringLiteral("the box goes when closed"));
    }
    CStartUpWebGuiService::install(nullptr);

    // The plain notification manager stays the only one: a soft lock makes
    // no desktop manager beside it.
    CSettings::instance()->setSetting(CSetting::NotificationTypes, int(CNotificationManager::All));
    emit CSwitchBoard::instance()->softLockSet(3, CSoftLock());
    check(!CGuiNotificationManager::exists(), QStringLiteral("no desktop notification manager"));
    CHttpApi::instance()->shutdown();
    CScreenManager::release();
    return check.failures;
}

TEST(ScreenManagerMessages, webGuiPagesOpenInTheBrowserAndServeTheWebGui)
{
    // Whatever the program reads from its database goes to one of the
    // test's own, never to a file in the working folder.
    const CTestDatabase database;
    if (const QString missing = CDesktopActions::missingTools({QStringLiteral("curl")}); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    QProcess helper;
    startTestHelper(helper, QStringLiteral("screenManagerWebGuiPages"));
    // A helper that does not end says how far it came.
    ASSERT_TRUE(helper.waitForFinished(120000)) << helper.readAllStandardOutput().toStdString()
                                                << helper.readAllStandardError().toStdString();
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardOutput().toStdString()
                                    << helper.readAllStandardError().toStdString();
}

TEST(ScreenManagerMessages, outsideWebGuiModeNoPageOpensAndNoMessageBoxShows)
{
    // Whatever the program reads from its database goes to one of the
    // test's own, never to a file in the working folder.
    const CTestDatabase database;
    CLauncherRecorder recorder;
    ASSERT_TRUE(recorder.isValid());
    CScreenManager* screens = messagesScreens();
    CLogCapture log;
    EXPECT_FALSE(screens->onShowWebGui());
    EXPECT_FALSE(screens->onShowWebGuiInvitations());
    EXPECT_FALSE(screens->onShowWebGuiSettings());
    EXPECT_FALSE(screens->onShowWebGuiActivities());
    EXPECT_FALSE(screens->onShowWebGuiAddressBook());
    EXPECT_FALSE(screens->onShowWebGuiInviteMember(7));
    EXPECT_FALSE(screens->onShowWebGuiCreateSpace(QStringLiteral("/a"), true));
    EXPECT_FALSE(screens->onShowWebGuiSpaceInfo(7));
    EXPECT_FALSE(screens->onShowWebGuiFileInfo(7, false, false, 12, {}));
    EXPECT_FALSE(screens->onShowWebGuiFileVersionComment(7, false, false, 12, 3, 4, {}));
    screens->onShowAlertMessage(QStringLiteral("Error"), QStringLiteral("text"));
    EXPECT_EQ(log.assertions(QStringLiteral("CKernel::sSettings()->isWebGuiClient()")), 11);
    EXPECT_TRUE(recorder.calls().isEmpty());
}

TEST(ScreenManagerMessages, messagesAreComparedExactlyAndUnknownOnesIgnored)
{
    // Whatever the program reads from its database goes to one of the
    // test's own, never to a file in the working folder.
    const CTestDatabase database;
    CScreenManager* screens = messagesScreens();
    const struct
    {
        const char* message;
        void (CScreenManager::*signal)();
    } cases[] = {
        {"SHOW_ACTIVITIES", &CScreenManager::showActivities},
        {"SHOW_ADDRESSBOOK", &CScreenManager::showAddressBook},
        {"SHOW_INVITATIONS", &CScreenManager::showInvitations},
        {"SHOW_SETTINGS", &CScreenManager::showSettings},
        {"wake_up", nullptr},
        {"SHOW_SETTINGS ", nullptr},
        {"", nullptr},
    };
    QSignalSpy activities(screens, &CScreenManager::showActivities);
    QSignalSpy addresses(screens, &CScreenManager::showAddressBook);
    QSignalSpy invitations(screens, &CScreenManager::showInvitations);
    QSignalSpy settings(screens, &CScreenManager::showSettings);
    QSignalSpy quit(screens, &CScreenManager::quitApplication);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        CLogCapture log(CLog::LL_Debug);
        const int before = activities.size() + addresses.size() + invitations.size() + settings.size();
        screens->onMessageReceived(QLatin1String(c.message));
        const int after = activities.size() + addresses.size() + invitations.size() + settings.size();
        EXPECT_EQ(log.count(QStringLiteral("received message:")), 1);
        if (c.signal) {
            EXPECT_EQ(after, before + 1);
            EXPECT_TRUE(log.withTag(QStringLiteral("[Warning]")).isEmpty());
        } else {
            EXPECT_EQ(after, before);
            EXPECT_EQ(log.count(QStringLiteral("message unknown, ignoring ...")), 1);
        }
    }
    EXPECT_EQ(activities.size(), 1);
    EXPECT_EQ(addresses.size(), 1);
    EXPECT_EQ(invitations.size(), 1);
    EXPECT_EQ(settings.size(), 1);
    EXPECT_EQ(quit.size(), 0);
}

TEST(ScreenManagerMessages, theHelpPageOpensWithoutTheAccountsCookieOrNotAtAll)
{
    // Whatever the program reads from its database goes to one of the
    // test's own, never to a file in the working folder.
    const CTestDatabase database;
    CTestDataModels started;
    CLauncherRecorder recorder;
    ASSERT_TRUE(recorder.isValid());
    CSettings* settings = CSettings::instance();
    {
        CLogCapture log;
        settings->setSetting(CSetting::EnableWebHelp, false);
        messagesScreens()->showWebHelp();
        EXPECT_EQ(log.assertions(QStringLiteral("CKernel::sSettings()->getSettingAsBool(CSetting::EnableWebHelp)")), 1);
    }
    settings->setSetting(CSetting::EnableWebHelp, true);
    // The account's web session, which the registration server's pages
    // would take over from the link.
    CRegServer* account = CKernel::sRegServer();
    ASSERT_NE(account, nullptr);
    const QString cookie = account->getExtCookie();
    account->setExtCookie(QStringLiteral("session-secret"));
    messagesScreens()->showWebHelp();
    ASSERT_TRUE(drainFetch());
    const QList<CLauncherCall> calls = recorder.waitForCalls(1);
    account->setExtCookie(cookie);
    settings->setSetting(CSetting::EnableWebHelp, false);
    ASSERT_EQ(calls.size(), 1);
    const QString opened = calls.first().arguments.value(0);
    EXPECT_TRUE(opened.contains(QLatin1String("page=help"))) << opened.toStdString();
    EXPECT_FALSE(opened.contains(QLatin1String("cookie"))) << opened.toStdString();
    EXPECT_FALSE(opened.contains(QLatin1String("session-secret"))) << opened.toStdString();
}

// ---- Soft-lock notices ----------------------------------------------------------

namespace {

// Space 3 "Alpha" with the file /docs/a%1.txt, on the program's FETCH.
class SoftLockNoticeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_World.addSpace(3, {{QStringLiteral("OriginalName"), QStringLiteral("Alpha")}}));
        m_World.reload();
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name) "
                           "VALUES (40, 3, 1, 4, 1.0e12, ?, '/docs/', 'a%1.txt')"),
            {QByteArray("FILE40")}));
        m_Now = 1000000;
        m_PreviousClock = CStopwatch::setClock([this]() { return m_Now; });
        // The screen manager hears of locks from the switchboard.
        messagesScreens();
    }
    void TearDown() override
    {
        ASSERT_TRUE(drainFetch());
        CStopwatch::setClock(m_PreviousClock);
        CKernel::sSettings()->setSetting(CSetting::NotificationTypes, 0);
    }
    static CSoftLock lock(const char* fileGlobalID, const char* user, const char* displayName)
    {
        CSoftLock result;
        EXPECT_TRUE(result.fromXML(QStringLiteral("<softlock><type>1</type><id>L1</id><fileGlobalID>%1</fileGlobalID>"
                                                  "<user>%2</user><displayname>%3</displayname><dev>9</dev></softlock>")
                                       .arg(QLatin1String(fileGlobalID), QLatin1String(user),
                                            QLatin1String(displayName))
                                       .toUtf8()));
        return result;
    }
    // Runs on FETCH and waits for it.
    static void onFetch(const std::function<void()>& work)
    {
        QObject guard;
        bool done = false;
        CModelDataFetcherController::execAsync(&guard, [&guard, &done, work]() {
            work();
            CModelDataFetcherController::execCallback(&guard, [&done]() { done = true; });
        });
        modelsWaitUntil([&done]() { return done; });
    }
    // The notices a soft lock led to, as the desktop without a tray logs
    // them; each one leaves at once, the clock being moved past the
    // interval.
    QStringList notices(bool set, const CSoftLock& softLock, quint32 spaceID = 3)
    {
        m_Now += 10000;
        CLogCapture log;
        if (set)
            emit CSwitchBoard::instance()->softLockSet(spaceID, softLock);
        else
            emit CSwitchBoard::instance()->softLockRemoved(spaceID, softLock);
        drainFetch();
        QStringList shown;
        for (const CCapturedRecord& record : log.containing(QStringLiteral("notification:")))
            shown.append(record.message.mid(record.message.indexOf(QLatin1String("notification:"))));
        m_Assertions = log.assertions();
        return shown;
    }

    CTestDataModels m_Started;
    CTestSpaces m_World;
    qint64 m_Now = 0;
    CStopwatch::Clock m_PreviousClock;
    int m_Assertions = 0;
};

} // namespace

TEST_F(SoftLockNoticeTest, withoutLockedFilesAmongTheTypesALockReadsNothing)
{
    CKernel::sSettings()->setSetting(CSetting::NotificationTypes, int(CNotificationManager::All & ~CNotificationManager::LockedFiles));
    std::unique_ptr<CTestStatementTrace> trace;
    onFetch([&trace]() { trace = std::make_unique<CTestStatementTrace>(); });
    EXPECT_TRUE(notices(true, lock("FILE40", "bob", "Bob B")).isEmpty());
    QStringList statements;
    onFetch([&trace, &statements]() {
        statements = trace->statements();
        trace.reset();
    });
    EXPECT_TRUE(statements.isEmpty()) << statements.join(QLatin1Char('\n')).toStdString();

    // With them the file is looked up on FETCH.
    CKernel::sSettings()->setSetting(CSetting::NotificationTypes, int(CNotificationManager::LockedFiles));
    onFetch([&trace]() { trace = std::make_unique<CTestStatementTrace>(); });
    EXPECT_EQ(notices(true, lock("FILE40", "bob", "Bob B")).size(), 1);
    onFetch([&trace, &statements]() {
        statements = trace->statements();
        trace.reset();
    });
    EXPECT_FALSE(statements.isEmpty());
}

TEST_F(SoftLockNoticeTest, noticesNameTheFileTheLockerAndTheSpace)
{
    CKernel::sSettings()->setSetting(CSetting::NotificationTypes, int(CNotificationManager::LockedFiles));
    const struct
    {
        const char* name;
        bool set;
        CSoftLock lock;
        quint32 spaceID;
        QStringList expected;
        int assertions;
    } cases[] = {
        {"set, by display name", true, lock("FILE40", "bob", "Bob B"), 3,
         {"notification: Space Alpha File \"/docs/a%1.txt\" locked by \"Bob B\""}, 0},
        {"set, without display name", true, lock("FILE40", "bob", ""), 3,
         {"notification: Space Alpha File \"/docs/a%1.txt\" locked by \"bob\""}, 0},
        {"removed", false, lock("FILE40", "bob", "Bob B"), 3,
         {"notification: Space Alpha File \"/docs/a%1.txt\" unlocked"}, 0},
        {"no such file", true, lock("NOFILE", "bob", "Bob B"), 3, {}, 0},
        {"no such Space", true, lock("FILE40", "bob", "Bob B"), 99, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notices(c.set, c.lock, c.spaceID), c.expected);
        EXPECT_EQ(m_Assertions, c.assertions);
    }
}

// ---- Automatic-download warning -------------------------------------------------

namespace {

// Spaces 3 to 6 with their download connections; the alerts go to a
// recording presenter.
class DownloadWarningTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        const int connections[] = {CNetworkState::NC_Any, CNetworkState::NC_Wifi, CNetworkState::NC_None,
                                   CNetworkState::NC_None};
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(m_World.addSpace(quint32(3 + i), {{QStringLiteral("DownloadNetworkConnection"), connections[i]}}));
        m_World.reload();
        m_Presenter = CRecordingPresenter::install();
        CDontShowAgainAlerts::instance()->clear(CDontShowAgainAlerts::AutomaticFileDownloadWarning);
    }
    void TearDown() override
    {
        drainFetch();
        CNativeDialogPresenterService::install(nullptr);
        CDontShowAgainAlerts::instance()->clear(CDontShowAgainAlerts::AutomaticFileDownloadWarning);
        CNetworkState::instance()->setNetworkReachability(m_Reachability);
    }
    // The alerts the warning for the Space led to, from the models' entry.
    int warn(quint32 spaceID)
    {
        const int before = m_Presenter->alerts().size();
        CScreenManager::showAutoFileDownloadWarning(spaceID);
        drainFetch();
        QCoreApplication::processEvents();
        return m_Presenter->alerts().size() - before;
    }

    CTestDataModels m_Started;
    CTestSpaces m_World;
    std::shared_ptr<CRecordingPresenter> m_Presenter;
    CNetworkState::NetworkReachability m_Reachability = CNetworkState::instance()->getNetworkReachability();
};

} // namespace

TEST_F(DownloadWarningTest, onlyARestrictedOrDisabledDownloadWarns)
{
    CNetworkState::instance()->setNetworkReachability(CNetworkState::NR_ReachableViaWifi);
    EXPECT_EQ(warn(3), 0);  // any connection
    EXPECT_EQ(warn(4), 0);  // WiFi only, and on WiFi
    CNetworkState::instance()->setNetworkReachability(CNetworkState::NR_NotReachable);
    EXPECT_EQ(warn(3), 0);
    ASSERT_EQ(warn(4), 1);
    const CAlertRequest restricted = m_Presenter->alerts().last().request;
    EXPECT_EQ(restricted.title(), QStringLiteral("Info"));
    EXPECT_EQ(restricted.text(),
              QStringLiteral("Automatic File Download is currently restricted.\nFiles will be automatically downloaded "
                             "when connected to WiFi.\nWhen not connected to WiFi, files must be manually downloaded "
                             "by clicking or tapping on them.\nTo change the current configuration go to the "
                             "settings 'Synchronization' menu."));
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);

    ASSERT_EQ(warn(5), 1);
    const CAlertRequest disabled = m_Presenter->alerts().last().request;
    EXPECT_EQ(disabled.text(),
              QStringLiteral("Automatic File Download is currently disabled.\nFiles must be manually downloaded by "
                             "clicking or tapping on them.\nTo change the current configuration go to the settings "
                             "'Synchronization' menu."));
    EXPECT_EQ(int(disabled.buttons()), 0x10001);
    EXPECT_FALSE(disabled.richText());
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    // Ok asks again next time.
    ASSERT_EQ(warn(5), 1);
    m_Presenter->answerAlert(CNativeButtonDialog::DontShowAgain);

    // Once declined (the answer arrives queued), no Space warns again.
    EXPECT_TRUE(modelsWaitUntil([]() {
        return CDontShowAgainAlerts::instance()->hasAlert(CDontShowAgainAlerts::AutomaticFileDownloadWarning, 0);
    }));
    EXPECT_EQ(warn(5), 0);
    EXPECT_EQ(warn(6), 0);
}

TEST_F(DownloadWarningTest, aMissingSpaceWarnsOfNothing)
{
    CLogCapture log;
    EXPECT_EQ(warn(99), 0);
    EXPECT_EQ(log.assertions(QStringLiteral("space")), 1);
}

TEST(ScreenManagerMessages, theCrashFlagIsTheLoggers)
{
    // Whatever the program reads from its database goes to one of the
    // test's own, never to a file in the working folder.
    const CTestDatabase database;
    EXPECT_EQ(messagesScreens()->hasCrashReport(), CKernel::sLogger()->hasCrashReport());
    messagesScreens()->checkCrashReport();
}
