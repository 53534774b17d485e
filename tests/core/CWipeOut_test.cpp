// The account's wipe-out on a real database and real folders: the
// account's rows and this client's folders of its Spaces go, the user's
// files stay, another account is untouched, and a run killed after its
// first statement is finished by the next one.
#include "CSpaceCreatorTestSupport.h"

#include "RegServerCom/CWipeOutTask.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBConnection.h"
#include "kernel/CSettings.h"
#include "sync/CArchiveManager.h"
#include "support/CTaskRunOnce.h"
#include "support/CTestDatabase.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <cstdlib>

namespace {

// Logging is the test program's own: the hooks only record.
class CTestWipeOutTask : public CWipeOutTask
{
public:
    QStringList m_Steps;

protected:
    void stopLogging() override { m_Steps.append(QStringLiteral("stop")); }
    void restartLogging() override { m_Steps.append(QStringLiteral("restart")); }
};

const QByteArray c_Global = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

class CWipeOutTest : public CSpaceCreatorTest
{
protected:
    void SetUp() override
    {
        CSpaceCreatorTest::SetUp();
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_registration (ID, UserRegName, Current, LoginData, RegServerList) "
                           "VALUES (1, 'alice', 1, x'00', x'00'), (2, 'other', 0, x'00', x'00')")));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_invitation (RegistrationID, ServerMessageID, MessageText) "
                           "VALUES (1, 1, 'a'), (2, 2, 'b')")));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_addressbook (RegistrationID, UserRegName) VALUES (1, 'bob'), (2, 'bob')")));
        ASSERT_TRUE(m_World->addSpace(
            9, {{QStringLiteral("RegistrationID"), 2},
                {QStringLiteral("GlobalID"), QByteArray("OTHERACCOUNTSPACE000000000000009")}}));
        m_Space = load(3, {{QStringLiteral("GlobalID"), c_Global}});
        ASSERT_TRUE(m_Space);
        m_Task = make<CTestWipeOutTask>();
    }

    // A folder of the client's own with one file in it.
    static bool fill(const CPath& folder)
    {
        if (folder.isEmpty() || !QDir().mkpath(folder.absolutePathAndName()))
            return false;
        QFile file(QDir(folder.absolutePathAndName()).filePath(QStringLiteral("data")));
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    }
    static bool exists(const CPath& folder) { return QFileInfo::exists(folder.absolutePathAndName()); }
    static CPath versionCache()
    {
        CPath folder = CArchiveManager::exists() ? CArchiveManager::instance()->getVersionCacheFolder()
                                                 : CArchiveManager::versionCacheFolderFromSettings();
        folder.append(CPath(QString::fromLatin1(c_Global)));
        return folder;
    }
    static int rowsOf(const QString& table, unsigned int registration)
    {
        return count(table, QStringLiteral("RegistrationID = ?"), {registration});
    }

    QSharedPointer<CSpace> m_Space;
    CTestWipeOutTask* m_Task = nullptr;
};

TEST_F(CWipeOutTest, theAccountsRowsAndFoldersGoAndTheUsersFilesStay)
{
    CSettings* settings = CSettings::instance();
    const CPath out = settings->getLocalTransferOutFolder(3);
    const CPath in = settings->getLocalTransferInFolder(3);
    ASSERT_TRUE(fill(out) && fill(in) && fill(versionCache()));
    const CPath userFolder = at(QStringLiteral("Spaces/Space 3"));
    ASSERT_TRUE(fill(userFolder));
    const CPath otherOut = settings->getLocalTransferOutFolder(9);
    ASSERT_TRUE(fill(otherOut));

    QSignalSpy finished(m_Task, &CWipeOutTask::doDeviceWipeOutFinished);
    ASSERT_TRUE(m_Task->wipeOut(1));

    for (const char* table : {"tbl_space", "tbl_addressbook", "tbl_invitation", "tbl_server"}) {
        EXPECT_EQ(rowsOf(QString::fromLatin1(table), 1), 0) << table;
    }
    EXPECT_EQ(count(QStringLiteral("tbl_registration"), QStringLiteral("ID = 1")), 0);
    EXPECT_FALSE(exists(out));
    EXPECT_FALSE(exists(in));
    EXPECT_FALSE(exists(versionCache()));
    EXPECT_TRUE(exists(CPath(QDir(userFolder.absolutePathAndName()).filePath(QStringLiteral("data")))))
        << "the user's files stay";
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(m_Task->m_Steps, QStringList({QStringLiteral("stop"), QStringLiteral("restart")}));
    EXPECT_EQ(m_Space->getPhase(), CSpace::P_WIPED_OUT);
    quint32 found = 0;
    EXPECT_FALSE(CKernel::sSpaceManager()->getSpaceIDByGlobalID(QString::fromLatin1(c_Global), found) && found);

    // The other account keeps everything.
    EXPECT_EQ(count(QStringLiteral("tbl_registration"), QStringLiteral("ID = 2")), 1);
    for (const char* table : {"tbl_space", "tbl_addressbook", "tbl_invitation"}) {
        EXPECT_EQ(rowsOf(QString::fromLatin1(table), 2), 1) << table;
    }
    EXPECT_TRUE(exists(otherOut));
}

TEST_F(CWipeOutTest, aLinkInPlaceOfAFolderIsNeverFollowed)
{
    // The transfer folder was replaced by a link to a folder of the user's.
    const CPath target = at(QStringLiteral("elsewhere"));
    ASSERT_TRUE(fill(target));
    const CPath out = CSettings::instance()->getLocalTransferOutFolder(3);
    ASSERT_TRUE(QDir().mkpath(out.parent().absolutePathAndName()));
    ASSERT_TRUE(QFile::link(target.absolutePathAndName(), out.absolutePathAndName()));

    EXPECT_FALSE(m_Task->wipeOut(1)) << "a refused folder is a failed step";
    EXPECT_TRUE(exists(CPath(QDir(target.absolutePathAndName()).filePath(QStringLiteral("data")))));
    EXPECT_EQ(m_Task->m_Steps.last(), QStringLiteral("restart")) << "logging comes back after a failure too";
    // The mark stays for the next run.
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Current FROM tbl_registration WHERE ID = 1")).toUInt() & 5u,
              4u);

    ASSERT_TRUE(QFile::remove(out.absolutePathAndName()));
    EXPECT_TRUE(m_Task->wipeOut(1));
    EXPECT_EQ(count(QStringLiteral("tbl_registration"), QStringLiteral("ID = 1")), 0);
}

TEST_F(CWipeOutTest, theSpaceTaskEndsAWipedOutSpacesPhase)
{
    const CPath out = CSettings::instance()->getLocalTransferOutFolder(3);
    ASSERT_TRUE(fill(out));
    m_World->account()->m_DeviceWipedOut = true;
    ASSERT_TRUE(m_Space->wipeOutSpace());
    EXPECT_EQ(m_Space->getPhase(), CSpace::P_WIPEING_OUT);
    CTask* task = m_Space->getTask(CTask::T_WipeOutSpace);
    ASSERT_NE(task, nullptr);
    runTaskOnce(task);
    EXPECT_EQ(m_Space->getPhase(), CSpace::P_WIPED_OUT);
    EXPECT_FALSE(exists(out));
    m_World->account()->m_DeviceWipedOut = false;
}

// The first statement of a wipe-out, then the process dies.
KL_TEST_HELPER(wipeOutKilledAfterFirstStatement)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        std::_Exit(2);
    CSettings::instance()->initSettings({QStringLiteral("--ini-file=") + QString::fromUtf8(argv[2])});
    CTestDatabase unused;
    CDBConnectOptions::setDefault(CDBConnection::QSQLITE,
                                  CDBConnectOptions(QString::fromUtf8(argv[1]), QString(), QString(), QString(),
                                                    QStringLiteral("QSQLITE_OPEN_NOMUTEX"), 0));
    if (!CDBAPI().wipeOutByRegistrationID(1, true))
        std::_Exit(3);
    std::_Exit(5);
}

TEST_F(CWipeOutTest, aRunKilledAfterItsFirstStatementIsFinishedByTheNext)
{
    const CPath out = CSettings::instance()->getLocalTransferOutFolder(3);
    ASSERT_TRUE(fill(out));
    QString output;
    ASSERT_EQ(runChild(QStringLiteral("wipeOutKilledAfterFirstStatement"), &output,
                       {m_World->database().fileName(), m_Settings.iniFile()}),
              5)
        << output.toStdString();

    // What the next start finds: the row marked and no longer current, the
    // Spaces still there.
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Current FROM tbl_registration WHERE ID = 1")).toUInt() & 5u,
              4u);
    EXPECT_EQ(rowsOf(QStringLiteral("tbl_addressbook"), 1), 0);
    EXPECT_EQ(rowsOf(QStringLiteral("tbl_space"), 1), 1);

    ASSERT_TRUE(m_Task->wipeOut(1));
    EXPECT_EQ(count(QStringLiteral("tbl_registration"), QStringLiteral("ID = 1")), 0);
    EXPECT_EQ(rowsOf(QStringLiteral("tbl_space"), 1), 0);
    EXPECT_FALSE(exists(out));
}

} // namespace
