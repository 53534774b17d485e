#include "models/CSpaceListModel.h"

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "kernel/CSettings.h"
#include "models/CModelDataFetcherController.h"

#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using L = CSpaceListModel;

// Spaces of alice on the host stand-in's ZODa3 Space "42" (3.7.5, with
// point-in-time snapshots), at message-log position 5_0.
class SpaceMaintenanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerSpaceFilterData();
        CNetworkState::instance();
        ASSERT_TRUE(m_Dir.isValid());
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
        ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
        ASSERT_TRUE(
            m_World->addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()), QStringLiteral("3.7.5")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_host SET Flags = 4")));
        CSettings::instance()->setSetting(CSetting::EnableCreateSnapshot, false);
    }
    void TearDown() override
    {
        // Whatever the list still asked FETCH for ends before the world goes.
        m_List.reset();
        EXPECT_TRUE(drain());
        m_World.reset();
    }

    bool addSpace(quint32 id, quint32 rights, QVariantHash columns = QVariantHash())
    {
        const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(id));
        columns.insert(QStringLiteral("OriginalName"), QStringLiteral("space %1").arg(id));
        columns.insert(QStringLiteral("SpaceRoot"), root);
        columns.insert(QStringLiteral("LocalUser"), 100 + id);
        columns.insert(QStringLiteral("LocalDevice"), 200 + id);
        columns.insert(QStringLiteral("URL"),
                       QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(m_Host.port()));
        if (!columns.contains(QStringLiteral("LogPosition")))
            columns.insert(QStringLiteral("LogPosition"), QStringLiteral("5_0"));
        return QDir().mkpath(root) && m_World->addSpace(id, columns) &&
               m_World->addMember(id, 100 + id, QStringLiteral("alice"), rights, 200 + id,
                                  QStringLiteral("DEVALICE%1").arg(id));
    }
    // The host's newest point-in-time snapshot at this log position, known
    // to the Space.
    bool hostHasSnapshotAt(quint32 id, const char* logPosition)
    {
        m_Host.control("POST", QStringLiteral("snapshots"),
                       {{QStringLiteral("spid"), QStringLiteral("42")},
                        {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("snid"), 11},
                                                                         {QStringLiteral("ctim"), 1700000000},
                                                                         {QStringLiteral("mtim"), 1700000100},
                                                                         {QStringLiteral("logp"), logPosition},
                                                                         {QStringLiteral("slogp"), "1_0"},
                                                                         {QStringLiteral("flag"), 1}}}}});
        return m_World->space(id)->refreshPointInTimeRecoverySnapshots();
    }
    bool showList()
    {
        m_List = std::make_unique<CSpaceListModel>(L::ActiveSpaces, false, CAbstractListModel::SSID_None,
                                                   QStringLiteral("space"));
        QSignalSpy fetched(m_List.get(), &CAbstractListModel::dataFetched);
        m_List->refresh();
        return fetched.wait(30000);
    }
    CModelData row(quint32 id) const { return m_List->getModelDataByIDRole(QVariant(id)); }
    static bool drain() { return drainFetch(); }
    int hostCalls(const char* command, int from = 0) const
    {
        int calls = 0;
        const QList<QJsonObject> log = m_Host.requestLog();
        for (int i = from; i < log.size(); ++i)
            calls += log.at(i).value(QStringLiteral("path")).toString().contains(QLatin1String(command)) ? 1 : 0;
        return calls;
    }

    CTestSettings m_Settings;
    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
    CHostStandIn m_Host;
    CTestDataModels m_Started;
    std::unique_ptr<CSpaceListModel> m_List;
};

}  // namespace

TEST_F(SpaceMaintenanceTest, idZeroIsReportedAndARealOneTakesUpLocalChanges)
{
    ASSERT_TRUE(addSpace(1, 0x7FF));
    m_World->reload();
    ASSERT_TRUE(showList());
    CLogCapture log;
    m_List->forceCreateSnapshot(0);
    m_List->commitLocalChanges(0);
    ASSERT_TRUE(drain());
    EXPECT_EQ(log.assertions(QStringLiteral("id")), 2);
    EXPECT_EQ(log.assertions(), 2);
    EXPECT_EQ(hostCalls("/newsnap"), 0);
    EXPECT_FALSE(m_World->space(1)->forceLocalChanges());

    // A real ID marks the Space's local changes to be taken up now.
    m_List->commitLocalChanges(1);
    ASSERT_TRUE(drain());
    EXPECT_TRUE(m_World->space(1)->forceLocalChanges());
}

// What a forced snapshot makes, by what the Space can make now.
TEST_F(SpaceMaintenanceTest, forcedSnapshotMakesWhatIsPossibleOrGivesTheButtonsBack)
{
    const int forced = int(CSpace::P_ACTIVE) | (int(CSpace::PF_ForceCreateSnapshot) << 16);
    ASSERT_TRUE(addSpace(1, 0x7FF));
    ASSERT_TRUE(addSpace(2, 0x7FF));
    ASSERT_TRUE(addSpace(3, 0x7FF, {{QStringLiteral("Phase"), forced}}));
    ASSERT_TRUE(addSpace(4, 0x541));
    m_World->reload();
    for (quint32 id : {1u, 2u, 3u, 4u})
        ASSERT_TRUE(hostHasSnapshotAt(id, "4_0")) << id;

    // Only the server can make one: asked at once.
    ASSERT_TRUE(showList());
    EXPECT_TRUE(row(1).value(L::CanCreateServerSnapshot).toBool());
    EXPECT_FALSE(row(1).value(L::CanCreateClientSnapshot).toBool());
    const int before = m_Host.requestLog().size();
    m_List->forceCreateSnapshot(1);
    EXPECT_FALSE(row(1).value(L::CanCreateServerSnapshot).toBool());
    EXPECT_TRUE(modelsWaitUntil([&]() { return hostCalls("/newsnap", before) == 1; }));

    // Nothing can be made (a member who is no administrator, a snapshot
    // already forced): nothing is started and a refresh gives the buttons
    // their real state back.
    const auto nothingMade = [this](quint32 id) {
        const CSpace::PhaseOptions optionsBefore = m_World->space(id)->getPhaseOptions();
        QSignalSpy asks(m_List.get(), &CDataListModel::fetchNewData);
        const int from = m_Host.requestLog().size();
        m_List->forceCreateSnapshot(id);
        EXPECT_TRUE(asks.wait(10000));
        EXPECT_EQ(m_World->space(id)->getPhaseOptions(), optionsBefore);
        EXPECT_EQ(hostCalls("/newsnap", from), 0);
    };
    nothingMade(4);

    // Both possible: one call marks both for the snapshot task, and the
    // server is not asked directly.
    CSettings::instance()->setSetting(CSetting::EnableCreateSnapshot, true);
    for (quint32 id : {2u, 3u})
        ASSERT_TRUE(m_World->space(id)->setMostRecentSnapshotSpaceLogPosition(QStringLiteral("3_0")));
    ASSERT_TRUE(showList());
    ASSERT_TRUE(row(2).value(L::CanCreateClientSnapshot).toBool());
    ASSERT_TRUE(row(2).value(L::CanCreateServerSnapshot).toBool());
    const int beforeBoth = m_Host.requestLog().size();
    m_List->forceCreateSnapshot(2);
    ASSERT_TRUE(drain());
    EXPECT_EQ(m_World->space(2)->getPhaseOptions() & (CSpace::PF_ForceCreateSnapshot | CSpace::PF_ForceCreatePitSnapshot),
              CSpace::PhaseOptions(CSpace::PF_ForceCreateSnapshot | CSpace::PF_ForceCreatePitSnapshot));
    EXPECT_EQ(m_World->space(2)->getPhase(), CSpace::P_ACTIVE);
    EXPECT_EQ(hostCalls("/newsnap", beforeBoth), 0);

    nothingMade(3);
    EXPECT_EQ(hostCalls("/newsnap", beforeBoth), 0);
}

TEST_F(SpaceMaintenanceTest, cancellingTheCleanupTellsTheHostAndSwapsTheButtons)
{
    ASSERT_TRUE(addSpace(1, 0x7FF, {{QStringLiteral("Phase"), int(CSpace::P_CLEANUP_BLOBS)}}));
    ASSERT_TRUE(addSpace(2, 0x541));
    m_World->reload();
    ASSERT_TRUE(showList());
    ASSERT_TRUE(m_List->setData(m_List->getModelIndexByIDRole(QVariant(1u)), true, L::CanCancelCleanupBlobs));
    ASSERT_TRUE(m_List->setData(m_List->getModelIndexByIDRole(QVariant(1u)), false, L::CanCleanupBlobs));

    m_List->cancelCleanupBlobs(row(1));
    ASSERT_TRUE(modelsWaitUntil([&]() { return row(1).value(L::CanCleanupBlobs).toBool(); }));
    EXPECT_EQ(hostCalls("/compclup"), 1);
    EXPECT_EQ(m_World->space(1)->getPhase(), CSpace::P_ACTIVE);
    EXPECT_TRUE(row(1).value(L::CanCleanupBlobs).toBool());
    EXPECT_FALSE(row(1).value(L::CanCancelCleanupBlobs).toBool());

    // Refused by the Space: reported, the row as it was.
    const CModelData before = row(2);
    CLogCapture log;
    m_List->cancelCleanupBlobs(row(2));
    ASSERT_TRUE(modelsWaitUntil([&]() { return log.assertions(QStringLiteral("ok")) == 1; }));
    ASSERT_TRUE(drain());
    EXPECT_EQ(row(2).value(L::CanCleanupBlobs), before.value(L::CanCleanupBlobs));
    EXPECT_EQ(row(2).value(L::CanCancelCleanupBlobs), before.value(L::CanCancelCleanupBlobs));
    EXPECT_EQ(hostCalls("/compclup"), 1);
}

TEST_F(SpaceMaintenanceTest, cleanupStartsOnlyAfterTheExplanationIsAccepted)
{
    const auto presenter = CRecordingPresenter::install();
    ASSERT_TRUE(addSpace(1, 0x7FF));
    ASSERT_TRUE(addSpace(2, 0x541));
    m_World->reload();
    ASSERT_TRUE(showList());

    m_List->cleanupBlobs(row(1));
    ASSERT_TRUE(presenter->waitForAlerts(1));
    const CAlertRequest& shown = presenter->alerts().last().request;
    EXPECT_EQ(shown.title(), QStringLiteral("Info"));
    EXPECT_TRUE(shown.text().contains(QStringLiteral("Space space1 caused by incomplete uploads")));
    EXPECT_EQ(shown.buttons(), CNativeButtonDialog::Cancel | CNativeButtonDialog::Continue);
    presenter->answerAlert(CNativeButtonDialog::Cancel);
    QCoreApplication::processEvents();
    ASSERT_TRUE(drain());
    EXPECT_EQ(hostCalls("/initclup"), 0);

    m_List->cleanupBlobs(row(1));
    ASSERT_TRUE(presenter->waitForAlerts(2));
    presenter->answerAlert(CNativeButtonDialog::Continue);
    ASSERT_TRUE(modelsWaitUntil([&]() { return row(1).value(L::CanCancelCleanupBlobs).toBool(); }));
    EXPECT_FALSE(row(1).value(L::CanCleanupBlobs).toBool());
    EXPECT_EQ(hostCalls("/initclup"), 1);

    // Refused to a member who is no administrator: reported, row unchanged.
    const CModelData before = row(2);
    CLogCapture log;
    m_List->cleanupBlobs(row(2));
    ASSERT_TRUE(presenter->waitForAlerts(3));
    presenter->answerAlert(CNativeButtonDialog::Continue);
    ASSERT_TRUE(modelsWaitUntil([&]() { return log.assertions(QStringLiteral("ok")) == 1; }));
    ASSERT_TRUE(drain());
    EXPECT_EQ(row(2).value(L::CanCleanupBlobs), before.value(L::CanCleanupBlobs));
    EXPECT_EQ(row(2).value(L::CanCancelCleanupBlobs), before.value(L::CanCancelCleanupBlobs));
    EXPECT_EQ(hostCalls("/initclup"), 1);

    CNativeDialogPresenterService::install(nullptr);
}
