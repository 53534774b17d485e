// The activity list as the view drives it: subject setters, view modes,
// open groups across fetches, stale and archived groups, cache updates and
// search, with the item-model tester attached throughout.
#include "CActivityWorld.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "models/CActivityModelDataFetcher.h"

#include "support/CLogCapture.h"
#include "support/CRoleShiftProxy.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

namespace {

class ActivityListTest : public CActivityWorld
{
protected:
    void SetUp() override
    {
        CActivityWorld::SetUp();
        m_Model = std::make_unique<CActivityListModel>(CAbstractListModel::SSID_None, QStringLiteral("activity"));
        m_Contract = std::make_unique<CModelContract>(m_Model.get());
    }
    void TearDown() override
    {
        m_Contract.reset();
        m_Model.reset();
        CActivityWorld::TearDown();
    }

    // Refreshes and waits for the rows of the new key.
    bool refreshAndWait(int rows)
    {
        QSignalSpy fetched(m_Model.get(), &CDataListModel::dataFetched);
        m_Model->refresh();
        return modelsWaitUntil([&] { return fetched.count() > 0 && m_Model->rowCount() == rows; });
    }
    CActivityFetchKey currentKey() const { return m_Model->key().value<CActivityFetchKey>(); }
    CModelData rowOf(const CActivityID& id) const { return m_Model->getModelDataByIDRole(QVariant::fromValue(id)); }
    // How often each ID stands in the shown rows.
    QMap<QString, int> idCounts() const
    {
        QMap<QString, int> counts;
        for (int i = 0; i < m_Model->rowCount(); ++i)
            counts[idOf(m_Model->getModelData(i)).toString()]++;
        return counts;
    }
    // Three entries of one group on yesterday, one other group; the group.
    CActivityID writeGroupOfThree(unsigned int spaceID = 3)
    {
        const Written first = write(spaceID, localAt(-1, QTime(9, 0)));
        write(spaceID, localAt(-1, QTime(9, 30)));
        write(spaceID, localAt(-1, QTime(9, 45)));
        write(spaceID, localAt(-1, QTime(11, 0)), CDBLogType::LT_UserJoined);
        return first.group;
    }

    std::unique_ptr<CActivityListModel> m_Model;
    std::unique_ptr<CModelContract> m_Contract;
};

TEST_F(ActivityListTest, aNewSubjectEmptiesTheListWithoutFetching)
{
    writeGroupOfThree();
    ASSERT_TRUE(refreshAndWait(2));
    ASSERT_EQ(m_Model->activityResultCount(), 4u);

    QSignalSpy requests(m_Model.get(), &CDataListModel::fetchNewData);
    QSignalSpy counts(m_Model.get(), &CActivityListModel::activityResultCountChanged);
    m_Model->setSpaceID(0);
    EXPECT_EQ(m_Model->rowCount(), 2);
    EXPECT_EQ(counts.count(), 0);

    QSignalSpy changed(m_Model.get(), &CActivityListModel::spaceIDChanged);
    m_Model->setSpaceID(3);
    EXPECT_EQ(m_Model->rowCount(), 0);
    EXPECT_EQ(m_Model->activityResultCount(), 0u);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().first().toUInt(), 3u);
    EXPECT_EQ(requests.count(), 0);
}

TEST_F(ActivityListTest, viewModesSetTheFiltersAndTheIntervalStart)
{
    const QDateTime firstDay(QDate(2012, 1, 1), QTime(0, 0), Qt::LocalTime);
    const QDateTime defaultStart = localAt(-7, QTime(0, 0));
    struct Case
    {
        CTransferActivityListModel::Mode mode;
        CActivityFetchKey::ActivityFetchMode fetchMode;
        quint32 searchFilter;
        qint32 userFilter;
        QDateTime minView;
        QDateTime minChoosable;
    } cases[] = {
        {CTransferActivityListModel::User, CActivityFetchKey::UserFetch, 0, 4, firstDay, firstDay},
        {CTransferActivityListModel::File, CActivityFetchKey::FileFetch, 4, 0, firstDay, firstDay},
        {CTransferActivityListModel::Global, CActivityFetchKey::GlobalFetch, 0, 0, defaultStart, firstDay},
        {CTransferActivityListModel::SpaceMember, CActivityFetchKey::SpaceMemberFetch, 0, 3, defaultStart,
         defaultStart},
        {CTransferActivityListModel::SingleSpace, CActivityFetchKey::SingleSpaceFetch, 0, 0, defaultStart,
         defaultStart},
    };
    m_Model->setSpaceID(3);
    m_Model->setAddressID(107);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        QSignalSpy modeChanged(m_Model.get(), &CActivityListModel::modeChanged);
        m_Model->setMode(c.mode);
        m_Model->setMode(c.mode);
        EXPECT_EQ(modeChanged.count(), 1);
        m_Model->refresh();
        const CActivityFetchKey key = currentKey();
        EXPECT_EQ(key.fetchMode, c.fetchMode);
        EXPECT_EQ(key.searchFilter, c.searchFilter);
        EXPECT_EQ(key.searchUserFilter, c.userFilter);
        EXPECT_EQ(m_Model->minActivityViewDateTime(), c.minView);
        EXPECT_EQ(m_Model->minActivityDateTime(), c.minChoosable);
        EXPECT_EQ(key.minDateTime, c.minView.toUTC());
    }
}

// A group opened twice stands twice in the open set; its details must come
// once, or the list would hold two rows of one ID.
TEST_F(ActivityListTest, aGroupOpenedTwiceShowsEachDetailOnce)
{
    const CActivityID group = writeGroupOfThree();
    ASSERT_TRUE(refreshAndWait(2));

    m_Model->activityOpened(rowOf(group));
    EXPECT_TRUE(rowOf(group).value(R::IsOpenRequested).toBool());
    m_Model->activityOpened(rowOf(group));
    EXPECT_EQ(m_Model->openActivities().values(3).size(), 2);
    ASSERT_TRUE(refreshAndWait(5));
    EXPECT_EQ(currentKey().idsToFetchDetails, QList<CActivityID>{group});
    const QMap<QString, int> counts = idCounts();
    EXPECT_EQ(counts.size(), 5);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << qPrintable(it.key());
    // The group row stands directly above its detail rows.
    EXPECT_EQ(m_Model->getRowByIDRole(QVariant::fromValue(group)) + 1,
              m_Model->getRowByIDRole(m_Model->getModelData(m_Model->getRowByIDRole(QVariant::fromValue(group)) + 1)
                                          .value(R::ActivityID)));
    EXPECT_TRUE(m_Model->getModelData(m_Model->getRowByIDRole(QVariant::fromValue(group)) + 1)
                    .value(R::IsDetail)
                    .toBool());

    // One close removes both entries; the partial answer takes the details.
    m_Model->activityClosed(rowOf(group));
    EXPECT_TRUE(m_Model->openActivities().isEmpty());
    EXPECT_TRUE(modelsWaitUntil([&] { return m_Model->rowCount() == 2; }));
}

TEST_F(ActivityListTest, aStaleOpenGroupIsReportedOnceAndNotAskedForAgain)
{
    const CActivityID group = writeGroupOfThree();
    ASSERT_TRUE(refreshAndWait(2));
    m_Model->activityOpened(rowOf(group));
    ASSERT_TRUE(refreshAndWait(5));

    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_log WHERE Type = ?"), {int(group.getType())}));
    clearFeed();
    CLogCapture log;
    ASSERT_TRUE(refreshAndWait(1));
    EXPECT_EQ(log.count(QStringLiteral("stale open activity")), 1);
    EXPECT_TRUE(m_Model->openActivities().isEmpty());
    m_Model->refresh();
    EXPECT_TRUE(currentKey().idsToFetchDetails.isEmpty());
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(log.count(QStringLiteral("stale open activity")), 1);
}

TEST_F(ActivityListTest, aSpaceLeavingTheActivePhasesLosesItsOpenGroups)
{
    const CActivityID plans = writeGroupOfThree(3);
    const CActivityID docs = writeGroupOfThree(5);
    ASSERT_TRUE(refreshAndWait(4));
    m_Model->activityOpened(rowOf(plans));
    m_Model->activityOpened(rowOf(docs));
    ASSERT_TRUE(modelsWaitUntil([&] { return m_Model->rowCount() == 10; })) << m_Model->rowCount();

    bool changed = false;
    ASSERT_TRUE(m_World.space(3)->setPhase(CSpace::P_ARCHIVED, changed));
    ASSERT_TRUE(m_World.space(5)->setPhase(CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS, changed));
    emit CSwitchBoard::instance()->doSpaceModified(3);
    emit CSwitchBoard::instance()->doSpaceModified(5);
    emit CSwitchBoard::instance()->doSpaceModified(99);
    EXPECT_EQ(m_Model->openActivities().values(), QList<CActivityID>{docs});
    // The archived Space leaves the Spaces the list reads: its rows go, and
    // the fetch asks for no detail of its groups.
    ASSERT_TRUE(modelsWaitUntil([&] { return m_Model->rowCount() == 5; })) << m_Model->rowCount();
    for (int i = 0; i < m_Model->rowCount(); ++i)
        EXPECT_EQ(idOf(m_Model->getModelData(i)).getSpaceID(), 5u) << i;
    EXPECT_TRUE(currentKey().idsToFetchDetails == QList<CActivityID>{docs});
}

// The start-up reads the Spaces after the window's lists made their first
// fetch: a list of all Spaces asked before then is not answered (it shows
// that it loads, never that nothing happened) and fills once they are read.
TEST_F(ActivityListTest, aGlobalListAskedBeforeTheSpacesAreReadFillsOnceTheyAre)
{
    writeGroupOfThree(3);
    CActivityListModel neverAsked(CAbstractListModel::SSID_None, QStringLiteral("activity"));
    QSignalSpy neverAskedRequests(&neverAsked, &CDataListModel::fetchNewData);
    CSpaceManager::instance()->setSpacesRead(false);
    QSignalSpy fetched(m_Model.get(), &CDataListModel::dataFetched);
    m_Model->refresh();
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(fetched.count(), 0);
    EXPECT_EQ(m_Model->rowCount(), 0);
    EXPECT_FALSE(m_Model->isFetchResultEmpty());

    CSpaceManager::instance()->setSpacesRead(true);
    emit CSwitchBoard::instance()->doSpaceManagerInitialized();
    ASSERT_TRUE(modelsWaitUntil([&] { return m_Model->rowCount() == 2; })) << m_Model->rowCount();
    EXPECT_EQ(m_Model->activityResultCount(), 4u);
    // A list that never fetched waits until it is asked.
    EXPECT_TRUE(drainFetch());
    EXPECT_EQ(neverAskedRequests.count(), 0);
}

// Spaces that come or go while the list is shown: a Global list reads them
// again, a list of one Space is not disturbed by another.
TEST_F(ActivityListTest, aSpaceThatComesOrGoesIsReadAgainByTheListsOfAllSpaces)
{
    writeGroupOfThree(3);
    ASSERT_TRUE(refreshAndWait(2));
    ASSERT_TRUE(m_World.addSpace(6, {{"OriginalName", QStringLiteral("Seeds")}}));
    m_World.reload();
    write(6, localAt(-1, QTime(8, 0)), CDBLogType::LT_UserJoined);
    CActivityListModel single(CAbstractListModel::SSID_None, QStringLiteral("activity"));
    single.setMode(CTransferActivityListModel::SingleSpace);
    single.setSpaceID(3);
    single.refresh();
    ASSERT_TRUE(drainFetch());

    emit CSwitchBoard::instance()->doSpaceAdded(6);
    ASSERT_TRUE(modelsWaitUntil([&] { return m_Model->rowCount() == 3; })) << m_Model->rowCount();
    // Told again, or of a change of a Space it reads or of none, the list
    // already reads what it should.
    EXPECT_TRUE(drainFetch());
    QSignalSpy requests(m_Model.get(), &CDataListModel::fetchNewData);
    emit CSwitchBoard::instance()->doSpaceAdded(6);
    emit CSwitchBoard::instance()->doSpaceModified(5);
    emit CSwitchBoard::instance()->doSpaceModified(99);
    EXPECT_TRUE(drainFetch());
    EXPECT_EQ(requests.count(), 0);

    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space WHERE ID = 6")));
    m_World.reload();
    emit CSwitchBoard::instance()->doSpaceDeleted(6);
    ASSERT_TRUE(modelsWaitUntil([&] { return m_Model->rowCount() == 2; })) << m_Model->rowCount();
    // The list of one Space never showed the other.
    EXPECT_TRUE(drainFetch());
    EXPECT_EQ(single.rowCount(), 2);
    for (int i = 0; i < single.rowCount(); ++i)
        EXPECT_EQ(idOf(single.getModelData(i)).getSpaceID(), 3u) << i;
}

// Deleting a Space: the manager still finds it by its ID (phase deleted)
// while it is taken down, but the fetcher no longer reads it. Its rows go
// at once, and a click where one was, or an open group of it, asks the feed
// for an activity that is gone: nothing is shown and nothing asserts.
TEST_F(ActivityListTest, aDeletedSpacesRowsGoAndAClickOnOneShowsNothing)
{
    const CActivityID plans = writeGroupOfThree(3);
    const CActivityID docs = writeGroupOfThree(5);
    ASSERT_TRUE(refreshAndWait(4));
    m_Model->activityOpened(rowOf(docs));
    ASSERT_TRUE(modelsWaitUntil([&] { return m_Model->rowCount() == 7; })) << m_Model->rowCount();
    const CModelData shownDocs = rowOf(docs);
    ASSERT_FALSE(shownDocs.isEmpty());

    CLogCapture log;
    bool changed = false;
    ASSERT_TRUE(m_World.space(5)->setPhase(CSpace::P_DELETED, changed));
    m_Feed->invalidateCache(5);
    CSpaceManager::instance()->removeSpace(5);
    CSpace::Phase phase = CSpace::P_ACTIVE;
    ASSERT_TRUE(CSpaceManager::instance()->getPhaseForSpace(5, phase));
    EXPECT_EQ(phase, CSpace::P_DELETED);
    emit CSwitchBoard::instance()->doSpaceDeleted(5);
    ASSERT_TRUE(modelsWaitUntil([&] { return m_Model->rowCount() == 2; })) << m_Model->rowCount();
    for (int i = 0; i < m_Model->rowCount(); ++i)
        EXPECT_EQ(idOf(m_Model->getModelData(i)).getSpaceID(), 3u) << i;

    QSignalSpy files(m_Model.get(), &CActivityListModel::showFileVersionInformation);
    QSignalSpy users(m_Model.get(), &CActivityListModel::showUser);
    m_Model->activityClicked(shownDocs);
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(files.count() + users.count(), 0);
    EXPECT_EQ(log.count(QStringLiteral("clicked activity is gone")), 1);
    // The open group of the gone Space is asked for once more and dropped.
    m_Model->activityOpened(shownDocs);
    ASSERT_TRUE(drainFetch());
    m_Model->refresh();
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(log.assertions(), 0) << log.messages().join(QLatin1Char('\n')).toStdString();

    // The other Space's rows still answer a click.
    m_Model->activityClicked(rowOf(plans));
    ASSERT_TRUE(modelsWaitUntil([&] { return files.count() == 1; }));
}

TEST_F(ActivityListTest, aCacheUpdateFetchesOnlyForDaysOnView)
{
    writeGroupOfThree();
    ASSERT_TRUE(refreshAndWait(2));
    const JulianDayRange shown = m_Model->getFetchRange(CActivityFetchKey::GlobalFetch, 0);
    QSignalSpy requests(m_Model.get(), &CDataListModel::fetchNewData);

    emit CSwitchBoard::instance()->cacheUpdated(JulianDayRange(shown.first - 5, shown.first - 1));
    EXPECT_EQ(requests.count(), 0);
    emit CSwitchBoard::instance()->cacheUpdated(JulianDayRange(shown.first - 5, shown.first));
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.first().first().value<CFetchRequest>().fetchType(), CFetchInfo::FullFetch);
}

TEST_F(ActivityListTest, enteringOrLeavingASearchClearsAtOnceChangingOneKeepsTheRows)
{
    writeGroupOfThree();
    write(3, localAt(-2, QTime(9, 0)), CDBLogType::LT_SpaceCommentCreated);
    ASSERT_TRUE(refreshAndWait(3));

    m_Model->search(QString(), R::FileAndVersionFilter, 0);
    EXPECT_EQ(m_Model->rowCount(), 0);
    ASSERT_TRUE(modelsWaitUntil([&] { return m_Model->rowCount() == 1; }));

    m_Model->search(QString(), R::FileAndVersionFilter | R::CommentFilter, 0);
    EXPECT_EQ(m_Model->rowCount(), 1);
    ASSERT_TRUE(modelsWaitUntil([&] { return m_Model->rowCount() == 2; }));

    m_Model->search(QString(), 0, 0);
    EXPECT_EQ(m_Model->rowCount(), 0);
    EXPECT_TRUE(modelsWaitUntil([&] { return m_Model->rowCount() == 3; }));
}

TEST_F(ActivityListTest, anUnviewedListStartsAtTheSpacesLastViewAndAMissingSpaceFetchesTheEmptyKey)
{
    const QDateTime lastView = m_World.space(3)->getLastViewTime();
    ASSERT_TRUE(lastView.isValid());
    m_Model->setSpaceID(3);
    m_Model->setMode(CTransferActivityListModel::SingleSpaceUnViewed);
    m_Model->refresh();
    CActivityFetchKey key = currentKey();
    EXPECT_EQ(key.fetchMode, CActivityFetchKey::SingleSpaceUnViewedFetch);
    EXPECT_EQ(key.spaceID, 3u);
    EXPECT_EQ(key.minDateTime, lastView.toUTC());
    EXPECT_EQ(key.maxDateTime, now().toUTC());
    EXPECT_EQ(m_Model->getFetchRange(CActivityFetchKey::SingleSpaceUnViewedFetch, 3),
              JulianDayRange(lastView.toUTC().date().toJulianDay(), now().toUTC().date().toJulianDay()));

    CLogCapture log;
    m_Model->setSpaceID(42);
    m_Model->refresh();
    key = currentKey();
    EXPECT_EQ(key.fetchMode, CActivityFetchKey::GlobalFetch);
    EXPECT_EQ(key.spaceID, 0u);
    EXPECT_FALSE(key.minDateTime.isValid());
    EXPECT_EQ(m_Model->getFetchRange(CActivityFetchKey::SingleSpaceUnViewedFetch, 42), JulianDayRange(0, 0));
    EXPECT_EQ(log.assertions(QStringLiteral("space")), 2);
}

TEST_F(ActivityListTest, settingsMoveTheIntervalAndTheLastViewIsStored)
{
    CSettings* settings = CSettings::instance();
    // The switchboard passes the change on queued.
    ASSERT_TRUE(settings->setSetting(CSetting::ActivityViewInterval, 3));
    EXPECT_TRUE(modelsWaitUntil([&] { return m_Model->minActivityViewDateTime() == localAt(-3, QTime(0, 0)); }));
    ASSERT_TRUE(settings->setSetting(CSetting::ActivityViewInterval, 7));
    EXPECT_TRUE(modelsWaitUntil([&] { return m_Model->minActivityViewDateTime() == localAt(-7, QTime(0, 0)); }));

    settings->setSetting(CSetting::LastActivityViewTime, 0);
    m_Model->updateLastViewTime();
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(settings->getSettingAsInt(CSetting::LastActivityViewTime), now().toMSecsSinceEpoch());
}

TEST_F(ActivityListTest, aClockChangeClosesTheGroupsAndFetchesAfresh)
{
    const CActivityID group = writeGroupOfThree();
    m_Model->init();
    ASSERT_TRUE(modelsWaitUntil([&] { return m_Model->rowCount() == 2; }));
    m_Model->activityOpened(rowOf(group));
    ASSERT_TRUE(refreshAndWait(5));

    QSignalSpy requests(m_Model.get(), &CDataListModel::fetchNewData);
    QSignalSpy counts(m_Model.get(), &CActivityListModel::activityResultCountChanged);
    emit CSwitchBoard::instance()->systemTimeChanged();
    ASSERT_TRUE(modelsWaitUntil([&] { return requests.count() > 0; }));
    EXPECT_TRUE(m_Model->openActivities().isEmpty());
    ASSERT_FALSE(counts.isEmpty());
    EXPECT_EQ(counts.first().first().toUInt(), 0u);
    EXPECT_TRUE(currentKey().idsToFetchDetails.isEmpty());
    EXPECT_TRUE(modelsWaitUntil([&] { return m_Model->rowCount() == 2; }));
}

TEST_F(ActivityListTest, aResultForAnotherKeyChangesNothing)
{
    const CActivityID group = writeGroupOfThree();
    ASSERT_TRUE(refreshAndWait(2));
    m_Model->activityOpened(rowOf(group));
    CFetchResult stale(CFetchInfo::FullFetch);
    CActivityFetchKey other = currentKey();
    other.spaceID = 5;
    stale.setKey(QVariant::fromValue(other));
    stale.setFetchResultProperty(CActivityModelDataFetcher::ActivityCount, 99u);
    stale.setFetchResultProperty(CActivityModelDataFetcher::UnknownActivityIDs,
                                 QVariant::fromValue(ActivityIDSet{group}));
    EXPECT_FALSE(m_Model->onNewData(stale));
    EXPECT_EQ(m_Model->activityResultCount(), 4u);
    EXPECT_EQ(m_Model->openActivities().values(), QList<CActivityID>{group});
    EXPECT_EQ(m_Model->rowCount(), 2);
}

TEST(ActivityListQml, theEnumerationsAreReadableAndTheTypeCannotBeMade)
{
    CActivityListModel::registerQmlTypes();
    QQmlEngine engine;
    QQmlComponent enums(&engine);
    enums.setData("import QtQml 2.0\nimport com.keldarine.activitylistmodel 1.0\n"
                  "QtObject { property int date: ActivityListModel.MaxDate;"
                  " property int user: ActivityListModel.MyUserFilter;"
                  " property int role: ActivityListModel.IsDetail }",
                  QUrl());
    std::unique_ptr<QObject> object(enums.create());
    ASSERT_TRUE(object) << qPrintable(enums.errorString());
    EXPECT_EQ(object->property("date").toInt(), 1);
    EXPECT_EQ(object->property("user").toInt(), 1);
    EXPECT_EQ(object->property("role").toInt(), 20);

    QQmlComponent made(&engine);
    made.setData("import com.keldarine.activitylistmodel 1.0\nActivityListModel {}", QUrl());
    EXPECT_EQ(made.create(), nullptr);
    EXPECT_TRUE(made.errorString().contains(QStringLiteral("Error! Can't create type ActivityListModel!")))
        << qPrintable(made.errorString());
}

TEST_F(ActivityListTest, sectionsAreDaysAndRolesCarryTheScope)
{
    writeGroupOfThree();
    ASSERT_TRUE(refreshAndWait(2));
    const QModelIndex first = m_Model->index(0);
    EXPECT_EQ(m_Model->data(first, CAbstractListModel::Section), m_Model->data(first, R::DateSectionString));
    EXPECT_FALSE(m_Model->data(first, CAbstractListModel::Section).toString().isEmpty());
    EXPECT_EQ(m_Model->roleNames().value(R::IsDetail), QByteArray("activity_isDetail"));
    EXPECT_EQ(m_Model->roleNames().value(R::IsOpenRequested), QByteArray("activity_isOpenRequested"));
}

} // namespace
