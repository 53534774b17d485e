// Searching the feed against a real database: the filter types, names that
// match a term, the user and file filters, LIKE wildcards in a term, and a
// client's search that no other client's settings can come between.
#include "CActivitiesTestSupport.h"

#include "core/CUserManager.h"

#include <QThread>

#include <atomic>

namespace {

class CActivitiesSearchTest : public CActivitiesWorld
{
protected:
    void SetUp() override
    {
        CActivitiesWorld::SetUp();
        // Space 3 lies in a folder "Planning"; alice is the account's own
        // user, bob another member; Joanna is in the address book only.
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = ? WHERE ID = 3"),
                                      {QStringLiteral("/home/alice/Planning")}));
        ASSERT_TRUE(m_World.addMember(3, 1, QStringLiteral("alice"), 0x7FF, 0, QString()));
        ASSERT_TRUE(m_World.addMember(5, 2, QStringLiteral("bob"), 0x7FF, 0, QString()));
        ASSERT_TRUE(m_World.addMember(5, 4, QStringLiteral("alice"), 0x7FF, 0, QString()));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_addressbook (ID, RegistrationID, UserRegName, "
                                                     "RegServerName) VALUES (3000, 1, 'Joanna', 'reg1')")));
        // alice is the local user of both Spaces, so she sees their members.
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET LocalUser = 1 WHERE ID = 3")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET LocalUser = 4 WHERE ID = 5")));
        m_World.reload();
        ASSERT_TRUE(CUserManager::instance()->loadAddressBook(1));
        m_Alice = addressOf(QStringLiteral("alice"));
        m_Bob = addressOf(QStringLiteral("bob"));
    }

    static unsigned int addressOf(const QString& name)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_addressbook WHERE UserRegName = ?"), {name})
            .toUInt();
    }

    // The IDs of the entries the feed's search finds in the Spaces on day 5.
    QSet<unsigned int> hits(const QSet<unsigned int>& spaceIDs)
    {
        QMutexLocker lock(m_Feed.get());
        EXPECT_TRUE(m_Feed->updateCache(spaceIDs, days(5, 5), false));
        QSet<unsigned int> found;
        for (const unsigned int space : spaceIDs) {
            if (!m_Feed->dataCache()->getSpaceIDs().contains(space))
                continue;
            for (const auto& slot : m_Feed->dataCache()->get(space)->getGroupCacheByFlag(CF::CF_Search)) {
                for (const ActivityGroup& group : slot) {
                    for (const unsigned int id : group.details)
                        found.insert(id);
                }
            }
        }
        return found;
    }

    unsigned int m_Alice = 0;
    unsigned int m_Bob = 0;
};

} // namespace

TEST_F(CActivitiesSearchTest, filterBitsStandForTheirCategoriesTypes)
{
    using A = CActivities;
    EXPECT_EQ(A::getTypesForFilter(A::All), A::getTypesForFilter(A::Filters(31)));
    EXPECT_TRUE(A::getTypesForFilter(A::Filters()).isEmpty());
    EXPECT_TRUE(A::getTypesForFilter(A::Filters(32)).isEmpty());
    const QSet<CDBLogType::LogType> both = A::getTypesForFilter(A::ConflictAndErrorFilter | A::InvitationAndMemberFilter);
    EXPECT_TRUE(both.contains(CDBLogType::LT_InvitationFailed));
    EXPECT_TRUE(both.contains(CDBLogType::LT_UserJoined));
    EXPECT_FALSE(both.contains(CDBLogType::LT_CommentCreated));
    EXPECT_EQ(A::getTypesForFilter(A::CommentFilter),
              (QSet<CDBLogType::LogType>{CDBLogType::LT_CommentCreated, CDBLogType::LT_CommentDeleted,
                                         CDBLogType::LT_SpaceCommentCreated, CDBLogType::LT_SpaceCommentDeleted}));
}

TEST_F(CActivitiesSearchTest, aTermMatchesSpaceFoldersMembersAndAddressBookNamesInAnyCase)
{
    QSet<unsigned int> spaces;
    QSet<unsigned int> users;
    QSet<unsigned int> addresses;
    CActivities::getIDsBySearchTerm({3, 5, 99}, QStringLiteral("ANN"), spaces, users, addresses);
    EXPECT_EQ(spaces, QSet<unsigned int>{3});
    EXPECT_TRUE(users.isEmpty());
    EXPECT_EQ(addresses, QSet<unsigned int>{3000});

    CActivities::getIDsBySearchTerm({3, 5}, QStringLiteral("bo"), spaces, users, addresses);
    EXPECT_EQ(users, QSet<unsigned int>{2});
    EXPECT_EQ(addresses, (QSet<unsigned int>{3000, m_Bob}));

    // The feed: every entry of the matching Space is a hit, elsewhere the
    // detail text or the actor decides.
    const unsigned int inPlanning = write(3, 5, CDBLogType::LT_FileAdded, {QStringLiteral("/x.txt")}, m_Alice, 1);
    const unsigned int byJoanna = write(5, 5, CDBLogType::LT_FileAdded, {QStringLiteral("/y.txt")}, 3000, 0);
    const unsigned int named = write(5, 5, CDBLogType::LT_FileAdded, {QStringLiteral("/Annual.pdf")}, m_Bob, 2);
    write(5, 5, CDBLogType::LT_FileAdded, {QStringLiteral("/z.txt")}, m_Bob, 2);
    m_Feed->setSearchTerm(QStringLiteral("ann"));
    EXPECT_EQ(hits({3, 5}), (QSet<unsigned int>{inPlanning, byJoanna, named}));
}

TEST_F(CActivitiesSearchTest, userFiltersKeepOwnOrOthersEntries)
{
    const unsigned int own = write(5, 5, CDBLogType::LT_FileAdded, {QStringLiteral("/bob-notes.txt")}, m_Alice, 4);
    const unsigned int others = write(5, 5, CDBLogType::LT_FileAdded, {QStringLiteral("/b.txt")}, m_Bob, 2);
    const unsigned int othersToo = write(5, 5, CDBLogType::LT_CommentCreated, {QStringLiteral("/c.txt")}, 3000, 0);

    m_Feed->setUserFilterOptions(CActivities::OthersUserFilter, 0, 0);
    EXPECT_EQ(hits({5}), (QSet<unsigned int>{others, othersToo}));

    // Bob's name matches, but only the own entries may be hits: the one
    // whose detail text holds the term.
    m_Feed->setUserFilterOptions(CActivities::MyUserFilter, 0, 0);
    m_Feed->setSearchTerm(QStringLiteral("bob"));
    EXPECT_EQ(hits({5}), QSet<unsigned int>{own});

    m_Feed->setSearchTerm(QString());
    m_Feed->setUserFilterOptions(CActivities::SpaceMemberFilter, 2, 0);
    m_Feed->setSearchFilterOptions(CActivities::CommentFilter, 0);
    EXPECT_TRUE(hits({5}).isEmpty());
    m_Feed->setSearchFilterOptions(CActivities::FileAndVersionFilter, 0);
    EXPECT_EQ(hits({5}), QSet<unsigned int>{others});
}

TEST_F(CActivitiesSearchTest, aFileFilterAloneIsNoSearch)
{
    write(5, 5);
    write(5, 5, CDBLogType::LT_UserJoined);
    m_Feed->setSearchFilterOptions(CActivities::Filters(), 42);
    EXPECT_FALSE(m_Feed->isSearch());
    EXPECT_FALSE(m_Feed->isSearchDirty());
    QMutexLocker lock(m_Feed.get());
    ASSERT_TRUE(m_Feed->updateCache({5}, days(5, 5), false));
    EXPECT_EQ(entriesByDay(5), (QMap<qint64, int>{{5, 2}}));
    EXPECT_TRUE(entriesByDay(5, CF::CF_Search).isEmpty());
}

TEST_F(CActivitiesSearchTest, wildcardsInATermMatchOnlyThemselves)
{
    QMap<QString, unsigned int> entries;
    for (const QString& name : {QStringLiteral("/100%.txt"), QStringLiteral("/100x.txt"), QStringLiteral("/a_b.txt"),
                                QStringLiteral("/axb.txt"), QStringLiteral("/x^y.txt"), QStringLiteral("/xy.txt")})
        entries.insert(name, write(5, 5, CDBLogType::LT_FileAdded, {name}, m_Bob, 2));
    const struct
    {
        QString term;
        QString only;
    } cases[] = {{QStringLiteral("%"), QStringLiteral("/100%.txt")},
                 {QStringLiteral("_"), QStringLiteral("/a_b.txt")},
                 {QStringLiteral("^"), QStringLiteral("/x^y.txt")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term.toStdString());
        m_Feed->setSearchTerm(c.term);
        EXPECT_EQ(hits({5}), QSet<unsigned int>{entries.value(c.only)});
    }
}

TEST_F(CActivitiesSearchTest, aClientsSearchReadsItsOwnSettingsWhateverOthersSet)
{
    const unsigned int apple = write(5, 5, CDBLogType::LT_FileAdded, {QStringLiteral("/apple.txt")}, m_Bob, 2);
    const unsigned int pear = write(5, 5, CDBLogType::LT_FileAdded, {QStringLiteral("/pear.txt")}, m_Alice, 4);
    const QDateTime from(QDate::fromJulianDay(base() + 5), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate::fromJulianDay(base() + 5), QTime(23, 59), Qt::UTC);
    auto idsOf = [](const QList<QVariant>& objects) {
        QSet<QString> ids;
        for (const QVariant& object : objects)
            ids.insert(object.toMap().value(QStringLiteral("activityId")).toString());
        return ids;
    };
    auto only = [this](unsigned int logID) {
        QMutexLocker lock(m_Feed.get());
        const CDBLog entry = m_Feed->dataCache()->get(5)->getCachedLog(logID);
        return QSet<QString>{CActivityID::activityOf(entry).toString()};
    };

    CActivities::SearchSettings applesOnly;
    applesOnly.term = QStringLiteral("apple");
    CActivities::SearchSettings pearsOnly;
    pearsOnly.term = QStringLiteral("pear");
    ASSERT_EQ(m_Feed->getForApi(applesOnly, {5}, from, to).size(), 1);
    const QSet<QString> appleIDs = only(apple);
    ASSERT_EQ(m_Feed->getForApi(pearsOnly, {5}, from, to).size(), 1);
    const QSet<QString> pearIDs = only(pear);
    ASSERT_NE(appleIDs, pearIDs);

    // Another client (the list's fetcher) keeps changing the settings while
    // this one reads.
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    QThread* other = QThread::create([&] {
        while (!stop.load()) {
            if (idsOf(m_Feed->getForApi(pearsOnly, {5}, from, to)) != pearIDs)
                ++wrong;
            m_Feed->setSearchTerm(QStringLiteral("apple"));
        }
    });
    other->start();
    for (int i = 0; i < 50; ++i) {
        if (idsOf(m_Feed->getForApi(applesOnly, {5}, from, to)) != appleIDs)
            ++wrong;
        m_Feed->setSearchTerm(QStringLiteral("pear"));
    }
    stop.store(true);
    other->wait();
    delete other;
    EXPECT_EQ(wrong.load(), 0);

    const QVariantMap object = m_Feed->getForApi(applesOnly, {5}, from, to).value(0).toMap();
    EXPECT_EQ(object.value(QStringLiteral("spaceId")).toUInt(), 5u);
    EXPECT_EQ(object.value(QStringLiteral("count")).toInt(), 1);
    EXPECT_EQ(object.value(QStringLiteral("dateTime")).toDateTime(),
              QDateTime(QDate::fromJulianDay(base() + 5), QTime(12, 0), Qt::UTC));
}
