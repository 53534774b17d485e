#include "app/CStartUp.h"
#include "app/CMobileGuiStartUp.h"

#include "IniFile/CVersionNumber.h"
#include "core/CTask.h"
#include "db/CDataBase.h"
#include "kernel/CLog.h"
#include "kernel/CSettings.h"
#include "misc/QtLockedFile.h"
#include "support/CTestSettings.h"
#include "system/CAutoStart.h"
#include "support/TestHelperProcess.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <iostream>
#include <string>

// Holds a write lock on the file named by its argument until its input
// closes.
KL_TEST_HELPER(holdDataDirLock)
{
    if (argc < 2)
        return 2;
    QtLockedFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadWrite, QtLockedFile::RemoveIfLockedOnClose) ||
        !file.lock(QtLockedFile::WriteLock, false, 0))
        return 3;
    std::cout << "locked" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

namespace {

class CStartUpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Settings.load();
        ASSERT_TRUE(QDir().mkpath(CSettings::instance()->getDataPath().absolutePathAndName()));
    }
    void TearDown() override
    {
        CTask::s_AppState = CTask::AS_Running;
        if (CLog* log = CLog::instance())
            log->stopLogging();
    }

    QString dataFile(const QString& name) const
    {
        return CSettings::instance()->getDataPath().absolutePathAndName(true) + name;
    }

    CTestSettings m_Settings;
};

// Sets the schema version of a database file from outside the program.
bool setSchemaVersion(const QString& fileName, int version)
{
    const QString name = QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(fileName);
        ok = db.open() && QSqlQuery(db).exec(QStringLiteral("UPDATE tbl_control SET DatabaseVersion = %1").arg(version));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

TEST_F(CStartUpTest, theStopRunsOnceAndReleasesTheDataFolder)
{
    CStartUp startUp;
    EXPECT_EQ(CStartUp::s_Self, &startUp);
    ASSERT_TRUE(startUp.lockDataDirectory());
    EXPECT_TRUE(QFileInfo::exists(dataFile(QStringLiteral(".lock"))));

    startUp.stopApplication();
    EXPECT_EQ(CTask::getApplicationState(), CTask::AS_Stopped);
    EXPECT_FALSE(startUp.holdsDataDirLock());
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral(".lock"))));

    // A second stop finds the application stopped and touches nothing.
    ASSERT_TRUE(startUp.lockDataDirectory());
    startUp.stopApplication();
    EXPECT_TRUE(startUp.holdsDataDirLock());
    EXPECT_EQ(CTask::getApplicationState(), CTask::AS_Stopped);
}

TEST_F(CStartUpTest, aDataFolderLockedByAnotherProcessIsLeftToItsHolder)
{
    const QString lockFile = dataFile(QStringLiteral(".lock"));
    QProcess holder;
    startTestHelper(holder, QStringLiteral("holdDataDirLock"), {lockFile});
    ASSERT_TRUE(holder.waitForStarted());
    QSignalSpy ready(&holder, &QProcess::readyReadStandardOutput);
    ASSERT_TRUE(ready.wait(30000));
    ASSERT_TRUE(holder.readAllStandardOutput().startsWith("locked"));

    {
        CStartUp startUp;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(startUp.lockDataDirectory());
        // Five tries, 100 ms apart.
        EXPECT_GE(clock.elapsed(), 450);
        EXPECT_FALSE(startUp.holdsDataDirLock());
    }
    EXPECT_TRUE(QFileInfo::exists(lockFile));

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_EQ(holder.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(lockFile));
}

// Two autostart entries would start the program twice at login.
TEST_F(CStartUpTest, theConsistencyCheckLeavesOneAutostartEntry)
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QByteArray entry = ("[Desktop Entry]\r\nExec=\"" + program + "\" \"autostart\"\r\n").toUtf8();
    CTestHome& home = m_Settings.home();
    for (const char* name : {"second.desktop", "First.desktop"})
        ASSERT_TRUE(home.writeFile(QStringLiteral(".config/autostart/") + QLatin1String(name), entry));
    CMobileGuiStartUp startUp(false, false);
    EXPECT_TRUE(startUp.checkConsistency());
    EXPECT_TRUE(home.exists(QStringLiteral(".config/autostart/First.desktop")));
    EXPECT_FALSE(home.exists(QStringLiteral(".config/autostart/second.desktop")));
}

TEST_F(CStartUpTest, theDatabaseStartsOnlyFreshOrCurrent)
{
    CStartUp startUp;
    QString error;
    ASSERT_TRUE(startUp.startDataBase(error)) << error.toStdString();
    EXPECT_TRUE(startUp.dataBaseStarted());
    EXPECT_TRUE(QFileInfo::exists(dataFile(QStringLiteral("keldarine.sqlite"))));
    startUp.stopDatabase();
    EXPECT_FALSE(startUp.dataBaseStarted());

    // The current schema starts again.
    ASSERT_TRUE(startUp.startDataBase(error)) << error.toStdString();
    startUp.stopDatabase();

    struct Case
    {
        int version;
        const char* error;
    };
    const Case cases[] = {
        {53, "Cannot access Database: the database was created by version %1 of Keldarine. Upgrade is required."},
        {40, "Cannot access Database: unable to update database tables."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ASSERT_TRUE(setSchemaVersion(dataFile(QStringLiteral("keldarine.sqlite")), c.version));
        QString text;
        EXPECT_FALSE(startUp.startDataBase(text));
        EXPECT_FALSE(startUp.dataBaseStarted());
        QString expected = QString::fromLatin1(c.error);
        if (expected.contains(QLatin1String("%1")))
            expected = expected.arg(CVersionNumber().toKernelString());
        EXPECT_EQ(text, expected);
    }
}

TEST_F(CStartUpTest, nobodyLoggedInMeansALoginIsRequired)
{
    CStartUp startUp;
    EXPECT_TRUE(startUp.isLoginRequired(false));
    EXPECT_TRUE(startUp.startApplication());
    // Nothing of an account comes up without a logged-in status.
    startUp.loginStatusChanged();
    EXPECT_FALSE(startUp.isRegistrationBooted());
    EXPECT_FALSE(startUp.spaceTasksStarted());
    // Once quitting has begun nothing starts.
    CTask::setApplicationState(CTask::AS_GuiQuitting);
    EXPECT_FALSE(startUp.startApplication());
}

TEST_F(CStartUpTest, aFailedBootAlertsOnlyWhenTheApplicationWasRunning)
{
    struct Case
    {
        CTask::ApplicationState state;
        int alerts;
    };
    // The test world has no signed distributor file: the boot fails.
    const Case cases[] = {{CTask::AS_Running, 1}, {CTask::AS_GuiQuitting, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        CTask::s_AppState = c.state;
        CMobileGuiStartUp startUp(false, true);
        QSignalSpy alert(&startUp, &CMobileGuiStartUp::alertRequested);
        QSignalSpy stopped(&startUp, &CMobileGuiStartUp::stopped);
        QSignalSpy booted(&startUp, &CMobileGuiStartUp::booted);
        startUp.boot();
        EXPECT_EQ(booted.count(), 0);
        EXPECT_EQ(stopped.count(), 1);
        EXPECT_EQ(CTask::getApplicationState(), CTask::AS_Stopped);
        ASSERT_EQ(alert.count(), c.alerts);
        if (c.alerts) {
            EXPECT_EQ(alert.first().at(0).toString(), QStringLiteral("Error"));
            EXPECT_EQ(alert.first().at(1).toString(), QStringLiteral("Could not verify DISTRIBUTOR file signature"));
        }
        EXPECT_TRUE(startUp.lastErrorText().isEmpty());
        m_Settings.load();
    }
}

namespace {
QThread* g_ControlFunctionThread = nullptr;
KLControlImpl* g_ControlFunctionReceiver = nullptr;
void recordControlFunction(KLControlImpl* c, CLoginDialogImpl*)
{
    g_ControlFunctionThread = QThread::currentThread();
    g_ControlFunctionReceiver = c;
}
} // namespace

TEST(CStartUpControlFunction, runsTheFunctionOnTheStartUpObjectsThread)
{
    QThread kern;
    kern.start();
    CStartUp startUp;
    startUp.moveToThread(&kern);
    auto* receiver = reinterpret_cast<KLControlImpl*>(&kern);
    // Asked by name through the meta-object, as a queued call from another
    // thread reaches it.
    ASSERT_TRUE(QMetaObject::invokeMethod(&startUp, "callControlFunction", Qt::BlockingQueuedConnection,
                                          Q_ARG(KLControlFunctionPtr, &recordControlFunction),
                                          Q_ARG(KLControlImplPtr, receiver),
                                          Q_ARG(KLLoginDialogImplPtr, nullptr)));
    EXPECT_EQ(g_ControlFunctionThread, &kern);
    EXPECT_EQ(g_ControlFunctionReceiver, receiver);
    // A null function is no call.
    EXPECT_TRUE(QMetaObject::invokeMethod(&startUp, "callControlFunction", Qt::BlockingQueuedConnection,
                                          Q_ARG(KLControlFunctionPtr, nullptr), Q_ARG(KLControlImplPtr, nullptr),
                                          Q_ARG(KLLoginDialogImplPtr, nullptr)));
    QMetaObject::invokeMethod(&startUp, [&startUp] { startUp.moveToThread(QCoreApplication::instance()->thread()); },
                              Qt::BlockingQueuedConnection);
    kern.quit();
    kern.wait();
}
