// The point-in-time snapshot list of a Space on the host stand-in (a ZODa3
// host at 3.7.5 whose snapshots the test sets through its control path):
// one listing per user refresh, the Space's own change report re-reading
// the stored list only, rows kept when the server cannot list, and each
// snapshot's phase in a preview or rollback.
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "kernel/CSwitchBoard.h"
#include "models/CPitSnapshotListModel.h"

#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using PR = CPitSnapshotListModel;

constexpr quint32 kSnapshotSpace = 3;
// 2023-11-14T22:13:20Z
constexpr qint64 kSnapshotTime = 1700000000;

class PitSnapshotListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
        ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_World.addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()), QStringLiteral("3.7.5")));
        const QString root = m_Dir.filePath(QStringLiteral("space"));
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(m_World.addSpace(
            kSnapshotSpace,
            {{QStringLiteral("SpaceRoot"), root},
             {QStringLiteral("URL"), QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(m_Host.port())}}));
        ASSERT_TRUE(m_World.addLocalMember(kSnapshotSpace, 10, QStringLiteral("alice"), 0x7FF));
        m_World.reload();
        ASSERT_TRUE(space());
        ASSERT_TRUE(space()->isZODa3Compatible());
        // 1: made by a user, never changed, empty; 2: no modification time
        // and no size; 3: changed later, 2 KB.
        hostHasSnapshots({snapshot(1, kSnapshotTime, kSnapshotTime, 1, 0),
                          QJsonObject{{QStringLiteral("snid"), 2}, {QStringLiteral("ctim"), kSnapshotTime + 60},
                                      {QStringLiteral("logp"), QStringLiteral("0_0")},
                                      {QStringLiteral("slogp"), QStringLiteral("0_0")}, {QStringLiteral("flag"), 0}},
                          snapshot(3, kSnapshotTime + 120, kSnapshotTime + 3600, 0, 2048)});
        m_Model = std::make_unique<CPitSnapshotListModel>(CAbstractListModel::SSID_None, QStringLiteral("pitsnapshot"));
        m_Contract = std::make_unique<CModelContract>(m_Model.get());
    }
    void TearDown() override
    {
        m_Contract.reset();
        m_Model.reset();
        drainFetch(10000);
    }

    static QJsonObject snapshot(int id, qint64 created, qint64 modified, int flags, qint64 size)
    {
        return {{QStringLiteral("snid"), id},        {QStringLiteral("ctim"), created},
                {QStringLiteral("mtim"), modified},  {QStringLiteral("logp"), QStringLiteral("0_0")},
                {QStringLiteral("slogp"), QStringLiteral("0_0")}, {QStringLiteral("flag"), flags},
                {QStringLiteral("dels"), size}};
    }
    void hostHasSnapshots(const QJsonArray& items)
    {
        int status = 0;
        m_Host.control("POST", QStringLiteral("snapshots"),
                       {{QStringLiteral("spid"), QStringLiteral("42")}, {QStringLiteral("items"), items}}, &status);
        ASSERT_EQ(status, 200);
    }
    int listings() const
    {
        int count = 0;
        for (const QJsonObject& line : m_Host.requestLog())
            count += line.value(QStringLiteral("path")).toString().contains(QStringLiteral("/listsnap/")) ? 1 : 0;
        return count;
    }
    QSharedPointer<CSpace> space() const { return m_World.space(kSnapshotSpace); }
    CModelData row(quint64 id) const { return m_Model->getModelDataByIDRole(QVariant::fromValue<qulonglong>(id)); }

    // The user's refresh, until the rows are applied. The Space's report
    // of the reload reaches the model before the listing's result, whose
    // key is then no longer the model's: the re-read's rows are the ones
    // applied.
    void userRefreshAndSettle()
    {
        QSignalSpy fetched(m_Model.get(), &CAbstractListModel::dataFetched);
        m_Model->userRefresh(kSnapshotSpace);
        ASSERT_TRUE(modelsWaitUntil([&] { return !fetched.isEmpty(); }, 20000));
        drainFetch(10000);
        QCoreApplication::processEvents();
    }
    // The Space's change report, and the re-read it starts.
    void reportChangeAndSettle()
    {
        QSignalSpy fetched(m_Model.get(), &CAbstractListModel::dataFetched);
        emit CSwitchBoard::instance()->pointInTimeRecoverySnapshotsChanged(kSnapshotSpace);
        ASSERT_TRUE(modelsWaitUntil([&] { return !fetched.isEmpty(); }, 10000));
        drainFetch(10000);
    }

    CTestSettings m_Settings;
    QTemporaryDir m_Dir;
    CHostStandIn m_Host;
    CTestSpaces m_World;
    CTestDataModels m_Started;
    std::unique_ptr<CPitSnapshotListModel> m_Model;
    std::unique_ptr<CModelContract> m_Contract;
};

} // namespace

// One listing for a user's refresh; the Space's report of the reload only
// re-reads the stored list. The rows: highest ID first, a modification time
// only where there is one that differs, an empty size only where none was
// sent.
TEST_F(PitSnapshotListTest, userRefreshListsOnceAndBuildsTheRows)
{
    ASSERT_NO_FATAL_FAILURE(userRefreshAndSettle());
    EXPECT_EQ(listings(), 1);
    ASSERT_EQ(m_Model->rowCount(), 3);
    EXPECT_EQ(m_Model->getModelData(0).value(PR::PitSnapshotID).toULongLong(), 3u);
    struct Case
    {
        quint64 id;
        bool subTitle;
        bool userCreated;
        const char* size;
    };
    const Case cases[] = {
        {1, false, true, "0 byte(s)"},
        {2, false, false, ""},
        {3, true, false, "2.0 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CModelData r = row(c.id);
        ASSERT_FALSE(r.isEmpty());
        EXPECT_EQ(r.value(PR::SpaceID).toUInt(), kSnapshotSpace);
        EXPECT_FALSE(r.value(PR::Title).toString().isEmpty());
        EXPECT_NE(r.value(PR::Title).toString().contains(QStringLiteral("1970")), true);
        EXPECT_EQ(!r.value(PR::SubTitle).toString().isEmpty(), c.subTitle);
        EXPECT_EQ(r.value(PR::isUserCreated).toBool(), c.userCreated);
        EXPECT_EQ(r.value(PR::Size).toString(), QString::fromLatin1(c.size));
        EXPECT_EQ(r.value(PR::PreviewPhase).toInt(), int(PR::NotInPreview));
    }
}

// Reports of another Space, or before the list was asked for any Space,
// change nothing and ask nobody.
TEST_F(PitSnapshotListTest, reportsOfOtherSpacesOrBeforeAnyRefreshDoNothing)
{
    QSignalSpy fetched(m_Model.get(), &CAbstractListModel::dataFetched);
    emit CSwitchBoard::instance()->pointInTimeRecoverySnapshotsChanged(kSnapshotSpace);
    drainFetch(10000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_EQ(m_Model->rowCount(), 0);

    ASSERT_NO_FATAL_FAILURE(userRefreshAndSettle());
    fetched.clear();
    emit CSwitchBoard::instance()->pointInTimeRecoverySnapshotsChanged(kSnapshotSpace + 1);
    drainFetch(10000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fetched.isEmpty());
    EXPECT_EQ(listings(), 1);
}

// A server that cannot list snapshots (older than 3.7) leaves the rows as
// they were, without a request.
TEST_F(PitSnapshotListTest, anOldServerKeepsTheRows)
{
    ASSERT_NO_FATAL_FAILURE(userRefreshAndSettle());
    ASSERT_EQ(m_Model->rowCount(), 3);
    int status = 0;
    m_Host.control("POST", QStringLiteral("version"), {{QStringLiteral("version"), QStringLiteral("3.6.2")}}, &status);
    ASSERT_EQ(status, 200);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_host SET ServerVersion = '3.6.2' WHERE ID = 1")));
    CSpaceManager::instance()->refreshHostInfosFromDB();
    ASSERT_FALSE(space()->isServer37orLater());
    hostHasSnapshots({snapshot(4, kSnapshotTime + 600, kSnapshotTime + 600, 0, 10)});

    CLogCapture log;
    m_Model->userRefresh(kSnapshotSpace);
    EXPECT_TRUE(modelsWaitUntil([&] { return log.assertions(QStringLiteral("(ok && spaceID)")) == 1; }, 10000));
    drainFetch(10000);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_Model->rowCount(), 3);
    EXPECT_TRUE(row(4).isEmpty());
    EXPECT_EQ(listings(), 1);
}

// The Space's current snapshot is being previewed, then previewed to the
// end, then rolled back to; every other snapshot is not in a preview.
TEST_F(PitSnapshotListTest, theCurrentSnapshotFollowsThePreviewPhases)
{
    ASSERT_NO_FATAL_FAILURE(userRefreshAndSettle());
    ASSERT_TRUE(space()->setCurrentPointInTimeRecoverySnapshotInfoInDB(2));
    struct Step
    {
        const char* what;
        std::function<void()> change;
        PR::PreviewPhases current;
    };
    const Step steps[] = {
        {"preview started", [] {}, PR::PreviewInitialized},
        {"preview reached",
         [this] {
             bool changed = false;
             ASSERT_TRUE(space()->setPhase(CSpace::P_PIT_RECOVERED, changed));
         },
         PR::PreviewFinished},
        {"rollback asked", [this] { space()->setRecoverPointInTimeSnapshotRequested(true); },
         PR::RollbackInProgress},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        ASSERT_NO_FATAL_FAILURE(reportChangeAndSettle());
        EXPECT_EQ(row(2).value(PR::PreviewPhase).toInt(), int(step.current));
        EXPECT_EQ(row(1).value(PR::PreviewPhase).toInt(), int(PR::NotInPreview));
        EXPECT_EQ(row(3).value(PR::PreviewPhase).toInt(), int(PR::NotInPreview));
    }
    space()->setRecoverPointInTimeSnapshotRequested(false);
    EXPECT_EQ(listings(), 1);
}

TEST(PitSnapshotRefreshDataType, equalKeysCompareEqualInAVariant)
{
    CPitSnapshotListModel::registerMetaTypes();
    const QVariant a = QVariant::fromValue(PitSnapshotRefreshData(3, true));
    EXPECT_EQ(a, QVariant::fromValue(PitSnapshotRefreshData(3, true)));
    EXPECT_NE(a, QVariant::fromValue(PitSnapshotRefreshData(3, false)));
    // Read back as a pair, as QML and the framework read keys.
    EXPECT_TRUE(a.canConvert<QtMetaTypePrivate::QPairVariantInterfaceImpl>());
    EXPECT_TRUE(a.canConvert<PitSnapshotRefreshData>());
    EXPECT_EQ(QMetaType::type("PitSnapshotRefreshData"), qMetaTypeId<PitSnapshotRefreshData>());
}
