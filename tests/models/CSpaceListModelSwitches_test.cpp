#include "models/CSpaceListModel.h"

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBConnection.h"
#include "models/CModelDataFetcherController.h"

#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

using L = CSpaceListModel;

// Spaces of alice (member and owner) and a list of them.
class SpaceSwitchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerSpaceFilterData();
        CNetworkState::instance();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
    }
    void TearDown() override
    {
        // Whatever the list still asked FETCH for ends before the world goes.
        m_List.reset();
        EXPECT_TRUE(drain());
        m_World.reset();
    }

    bool addSpace(quint32 id, QVariantHash columns = QVariantHash())
    {
        columns.insert(QStringLiteral("OriginalName"), QStringLiteral("space %1").arg(id));
        columns.insert(QStringLiteral("LocalUser"), 10 + id * 100);
        columns.insert(QStringLiteral("SpaceOwner"), 10 + id * 100);
        return m_World->addSpace(id, columns) &&
               m_World->addMember(id, 10 + id * 100, QStringLiteral("alice"), 0x7FF, 0, QString());
    }
    bool showList()
    {
        m_World->reload();
        // Active and inactive: switching a Space's transfer off moves it out
        // of the active list, and the next full refresh would take its row
        // away from the later switches.
        m_List = std::make_unique<CSpaceListModel>(L::SpaceFilters(L::ActiveSpaces | L::InactiveSpaces), false,
                                                   CAbstractListModel::SSID_None, QStringLiteral("space"));
        QSignalSpy fetched(m_List.get(), &CAbstractListModel::dataFetched);
        m_List->refresh();
        return fetched.wait(30000);
    }
    CModelData row(quint32 id) const { return m_List->getModelDataByIDRole(QVariant(id)); }
    QVariant shown(quint32 id, int role) const { return row(id).value(role); }
    // Waits until FETCH has served everything posted before, and the
    // callbacks it posted back have run.
    static bool drain() { return drainFetch(); }
    quint32 storedFlags(quint32 id) const
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_space WHERE ID = ?"), {id}).toUInt();
    }

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    CTestDataModels m_Started;
    std::unique_ptr<CSpaceListModel> m_List;
};

// One switch: how to call it, the role it patches, and how the Space shows
// the value afterwards.
struct CSwitchCase
{
    const char* name;
    std::function<void(CSpaceListModel&, const CModelData&, quint32)> call;
    int role;
    QVariant value;
    const char* column;  // the tbl_space column a refusing trigger guards
    std::function<QVariant(const CSpace&)> held;
};

const CSwitchCase* switchCases(size_t& count)
{
    static const CSwitchCase cases[] = {
        {"file-system locking", [](L& m, const CModelData& r, quint32) { m.setFsLockingEnabled(r, true); },
         L::FsLockingEnabled, true, "Flags",
         [](const CSpace& s) { return QVariant(s.hasSpaceFlag(CSpace::SF_FsLocking)); }},
        {"offline", [](L& m, const CModelData&, quint32 id) { m.setSpaceOfflineAvailable(id, false); },
         L::OfflineAvailable, false, "Flags",
         [](const CSpace& s) { return QVariant(s.hasSpaceFlag(CSpace::SF_OfflineAvailable)); }},
        {"transfer", [](L& m, const CModelData&, quint32 id) { m.setTransferEnabled(id, false); }, L::TransferEnabled,
         false, "TransferEnabled", [](const CSpace& s) { return QVariant(s.getTransferEnabled(false)); }},
        {"download network",
         [](L& m, const CModelData&, quint32 id) { m.setDownloadNetworkConnection(id, CNetworkState::NC_None); },
         L::DownloadNetworkConnection, int(CNetworkState::NC_None), "DownloadNetworkConnection",
         [](const CSpace& s) { return QVariant(int(s.getDownloadNetworkConnection(false))); }},
        {"scan on start-up", [](L& m, const CModelData& r, quint32) { m.setScanOnStartup(r, false); },
         L::ScanOnStartup, false, "ScanOptions",
         [](const CSpace& s) { return QVariant(s.hasScanOption(CSpace::ScanOnStartUp)); }},
        // Last: the favourite refreshes the whole list afterwards, and a
        // refresh read before a later switch could land after that switch's
        // patch and show the older value until the next one.
        {"favourite", [](L& m, const CModelData& r, quint32) { m.setSpaceFavorite(r, true); }, L::IsFavorite, true,
         "Flags", [](const CSpace& s) { return QVariant(s.hasSpaceFlag(CSpace::SF_Favorite)); }},
    };
    count = sizeof(cases) / sizeof(cases[0]);
    return cases;
}

}  // namespace

// Each switch stores its value and shows it in the row; one the database
// refuses leaves the Space and the row as they were.
TEST_F(SpaceSwitchTest, switchesPatchTheRowOnlyWhenTheSpaceTookTheChange)
{
    ASSERT_TRUE(addSpace(1, {{QStringLiteral("Flags"), int(CSpace::SF_OfflineAvailable | CSpace::SF_Unread)}}));
    ASSERT_TRUE(addSpace(2, {{QStringLiteral("Flags"), int(CSpace::SF_OfflineAvailable | CSpace::SF_Unread)}}));
    ASSERT_TRUE(showList());
    const QSharedPointer<CSpace> taking = m_World->space(1);
    const QSharedPointer<CSpace> refusing = m_World->space(2);
    ASSERT_TRUE(taking && refusing);

    size_t count = 0;
    const CSwitchCase* cases = switchCases(count);
    for (size_t i = 0; i < count; ++i) {
        const CSwitchCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const QVariant before = c.held(*refusing);
        const QVariant rowBefore = shown(2, c.role);
        ASSERT_NE(before, c.value);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("CREATE TRIGGER refuse_switch BEFORE UPDATE OF %1 ON tbl_space "
                                                     "WHEN NEW.ID = 2 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                          .arg(QLatin1String(c.column))));
        c.call(*m_List, row(2), 2);
        ASSERT_TRUE(drain());
        EXPECT_EQ(c.held(*refusing), before);
        EXPECT_EQ(shown(2, c.role), rowBefore);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DROP TRIGGER refuse_switch")));

        c.call(*m_List, row(1), 1);
        ASSERT_TRUE(drain());
        EXPECT_EQ(c.held(*taking), c.value);
        EXPECT_EQ(shown(1, c.role), c.value);
    }
    // Each flag switch kept the bits it does not own. (Switching the
    // transfer off also pauses both directions where a transfer manager
    // runs, as an earlier test of this process may have left one.)
    const quint32 paused = quint32(CSpace::SF_DownloadsPaused | CSpace::SF_UploadsPaused);
    EXPECT_EQ(storedFlags(1) & ~paused, quint32(CSpace::SF_Unread | CSpace::SF_Favorite | CSpace::SF_FsLocking));
}

TEST_F(SpaceSwitchTest, aFavouriteRefreshesTheListAndAMissingSpaceChangesNothing)
{
    ASSERT_TRUE(addSpace(1));
    ASSERT_TRUE(addSpace(2));
    ASSERT_TRUE(showList());
    QSignalSpy asks(m_List.get(), &CDataListModel::fetchNewData);
    m_List->setSpaceFavorite(row(2), true);
    ASSERT_TRUE(modelsWaitUntil([&]() { return asks.count() > 0; }));
    ASSERT_TRUE(modelsWaitUntil([&]() { return m_List->getModelData(0).value(L::ID).toUInt() == 2u; }));

    // The Space goes between the row and the step: no patch; the switches
    // that must find it say so.
    const CModelData gone = row(1);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space WHERE ID = 1")));
    m_World->reload();
    CLogCapture log;
    m_List->setSpaceFavorite(gone, false);
    m_List->setSpaceOfflineAvailable(1, true);
    m_List->setTransferEnabled(1, false);
    m_List->updateLastViewTime(gone);
    m_List->setFsLockingEnabled(gone, true);
    m_List->setScanOnStartup(gone, true);
    m_List->setDownloadNetworkConnection(1, CNetworkState::NC_Wifi);
    ASSERT_TRUE(drain());
    EXPECT_EQ(log.assertions(QStringLiteral("(!space.isNull())")), 4);
    EXPECT_EQ(log.assertions(), 4);

    // Rows that fail the row test reach no Space at all.
    log.clear();
    m_List->setFsLockingEnabled(CModelData(), true);
    m_List->useForOutlookAddIn(CModelData());
    EXPECT_EQ(log.assertions(QStringLiteral("checkItem(item)")), 2);
    log.clear();
    m_List->useForOutlookAddIn(row(2));
    EXPECT_FALSE(m_List->useForOutlookAddIn(m_World->space(2)));
    EXPECT_FALSE(m_List->useForOutlookAddIn(QSharedPointer<CSpace>()));
    EXPECT_EQ(log.assertions(QStringLiteral("false")), 2);
    EXPECT_EQ(log.assertions(QStringLiteral("(!space.isNull())")), 1);
}

TEST_F(SpaceSwitchTest, togglingASelectionFlipsEachRowOnItsOwnValue)
{
    ASSERT_TRUE(addSpace(1, {{QStringLiteral("Flags"), int(CSpace::SF_OfflineAvailable)}}));
    ASSERT_TRUE(addSpace(2));
    ASSERT_TRUE(addSpace(3));
    ASSERT_TRUE(showList());
    m_List->toggleSpaceOfflineAvailable({row(1), row(2), row(3)});
    ASSERT_TRUE(drain());
    EXPECT_FALSE(m_World->space(1)->hasSpaceFlag(CSpace::SF_OfflineAvailable));
    EXPECT_TRUE(m_World->space(2)->hasSpaceFlag(CSpace::SF_OfflineAvailable));
    EXPECT_TRUE(m_World->space(3)->hasSpaceFlag(CSpace::SF_OfflineAvailable));
    EXPECT_EQ(shown(1, L::OfflineAvailable), QVariant(false));
    EXPECT_EQ(shown(3, L::OfflineAvailable), QVariant(true));

    // A selection with an empty row switches none of its rows.
    CLogCapture log;
    m_List->toggleSpaceOfflineAvailable({row(1), CModelData(), row(3)});
    ASSERT_TRUE(drain());
    EXPECT_EQ(log.assertions(QStringLiteral("checkItems(selection)")), 1);
    EXPECT_FALSE(m_World->space(1)->hasSpaceFlag(CSpace::SF_OfflineAvailable));
    EXPECT_TRUE(m_World->space(3)->hasSpaceFlag(CSpace::SF_OfflineAvailable));
}

// The Space never moves its last view time back; the row shows the time it
// holds, and the new-comments count is counted again from there.
TEST_F(SpaceSwitchTest, lastViewTimeShowsTheTimeTheSpaceHolds)
{
    const QDateTime later = QDateTime::currentDateTimeUtc().addDays(2);
    ASSERT_TRUE(addSpace(1));
    ASSERT_TRUE(addSpace(2));
    ASSERT_TRUE(showList());
    ASSERT_TRUE(m_World->space(2)->setLastViewTime(later, false));
    m_World->space(1)->setNewCommentsCount(7, false);

    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    m_List->updateLastViewTime(row(1));
    m_List->updateLastViewTime(row(2));
    ASSERT_TRUE(drain());
    const QDateTime now = shown(1, L::LastViewTime).toDateTime();
    EXPECT_GE(now, before);
    EXPECT_LE(now, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(m_World->space(1)->getNewCommentsCount(), 0u);
    EXPECT_EQ(shown(2, L::LastViewTime).toDateTime().toMSecsSinceEpoch() / 1000, later.toMSecsSinceEpoch() / 1000);
}

// The list's switch and another thread write different bits of one flags
// word at the same time; neither change may be lost.
TEST_F(SpaceSwitchTest, concurrentFlagWritersKeepEachOthersBits)
{
    ASSERT_TRUE(addSpace(1, {{QStringLiteral("Flags"), int(CSpace::SF_WebAccessEnabled)}}));
    ASSERT_TRUE(showList());
    const CModelData item = row(1);
    const QSharedPointer<CSpace> space = m_World->space(1);
    ASSERT_TRUE(space);

    constexpr int kToggles = 1000;
    std::atomic<bool> ok{true};
    QThread* other = QThread::create([&ok]() {
        // A writer elsewhere in the program: a read-modify-write under the
        // database and write locks, toggling the unread mark.
        for (int i = 0; i < kToggles; ++i) {
            const CSpaceUnlockingPointer locked(
                CSpaceManager::instance()->debug_getSpace(1, CSpace::LK_DatabaseWrite, __FILE__, __LINE__));
            if (!locked || !locked->setSpaceFlags(locked->getSpaceFlags() ^ CSpace::SF_Unread))
                ok = false;
        }
        // The thread's pooled connection goes with the thread.
        CDBConnection::release();
    });
    other->start();
    // Ends on: locking on for the odd calls.
    for (int i = 0; i < kToggles; ++i)
        m_List->setFsLockingEnabled(item, i % 2 == 1);
    other->wait();
    delete other;
    ASSERT_TRUE(drain());
    EXPECT_TRUE(ok);
    // An even number of toggles brings the unread mark back to clear.
    EXPECT_EQ(storedFlags(1), quint32(CSpace::SF_WebAccessEnabled | CSpace::SF_FsLocking));
    EXPECT_EQ(space->getSpaceFlags(), CSpace::SpaceFlags(CSpace::SF_WebAccessEnabled | CSpace::SF_FsLocking));
    // The row is not compared: the other writer's changes refresh it at a
    // time of their own, and a refreshed row shows the program-wide file
    // locking (off in this build), not the Space's bit.
}

// Offline availability with and without the question; switching on warns
// about automatic downloads.
TEST_F(SpaceSwitchTest, offlineAvailabilityAsksWhenToldAndWarnsWhenSwitchedOn)
{
    const auto presenter = CRecordingPresenter::install();
    const auto screens = CRecordingScreenCalls::install();
    ASSERT_TRUE(addSpace(1));
    ASSERT_TRUE(addSpace(2, {{QStringLiteral("Flags"), int(CSpace::SF_OfflineAvailable)}}));
    ASSERT_TRUE(showList());

    m_List->setSpaceOfflineAvailable(row(1), true, false);
    m_List->setSpaceOfflineAvailable(row(2), false, false);
    ASSERT_TRUE(drain());
    EXPECT_TRUE(m_World->space(1)->hasSpaceFlag(CSpace::SF_OfflineAvailable));
    EXPECT_FALSE(m_World->space(2)->hasSpaceFlag(CSpace::SF_OfflineAvailable));
    EXPECT_EQ(screens->warnings(), QList<KLSpaceID>{1});
    EXPECT_TRUE(presenter->choices().isEmpty());

    // Asked: Cancel changes nothing, "Enable" switches on and warns.
    m_List->setSpaceOfflineAvailable(row(2), true, true);
    ASSERT_TRUE(presenter->waitForChoices(1));
    EXPECT_EQ(presenter->choices().last().request.title(), QStringLiteral("Change Offline Availability?"));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(presenter->choices().last().request),
              (QList<QPair<int, QString>>{{0, QStringLiteral("0x10000000")}, {7, QStringLiteral("Enable")}}));
    presenter->answerChoice(0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(drain());
    EXPECT_FALSE(m_World->space(2)->hasSpaceFlag(CSpace::SF_OfflineAvailable));

    m_List->setSpaceOfflineAvailable(row(2), true, true);
    ASSERT_TRUE(presenter->waitForChoices(2));
    presenter->answerChoice(L::ChoiceOfflineAvailable);
    ASSERT_TRUE(modelsWaitUntil([&]() { return shown(2, L::OfflineAvailable).toBool(); }));
    EXPECT_TRUE(m_World->space(2)->hasSpaceFlag(CSpace::SF_OfflineAvailable));
    EXPECT_EQ(screens->warnings(), (QList<KLSpaceID>{1, 2}));

    m_List->setSpaceOfflineAvailable(row(2), false, true);
    ASSERT_TRUE(presenter->waitForChoices(3));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(presenter->choices().last().request).last(),
              qMakePair(8, QStringLiteral("Disable")));
    presenter->answerChoice(L::ChoiceNonOfflineAvailable);
    ASSERT_TRUE(modelsWaitUntil([&]() { return !shown(2, L::OfflineAvailable).toBool(); }));
    EXPECT_EQ(screens->warnings().size(), 2);

    CNativeDialogPresenterService::install(nullptr);
    CScreenCallsService::install(nullptr);
}
