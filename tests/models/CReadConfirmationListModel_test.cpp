// The read-confirmation list: the order of its rows, its properties and the
// keys they make, its search, and opening and closing groups against the
// real fetcher and database.
#include "models/CReadConfirmationListModel.h"

#include "kernel/CSwitchBoard.h"
#include "models/CReadConfirmationFetchKey.h"

#include "support/CRoleShiftProxy.h"

#include "CReadConfirmationWorld.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using RcList = CReadConfirmationListModel;
using namespace rcworld;

CModelData readConfirmationTestRow(quint32 file, quint32 user, const QString& userName, const QString& path,
                                   quint32 versionID = 0, quint32 versionNo = 0)
{
    CModelData row;
    row.insert(RcList::ReadConfirmationID,
               QVariant::fromValue(CReadConfirmationID(file, user, userName, path, versionID, versionNo)));
    row.insert(RcList::Message, userName);
    return row;
}

QStringList readConfirmationTestOrder(CModelDataList rows, Qt::SortOrder order)
{
    RcList model(CAbstractListModel::SSID_None, QStringLiteral("readconfirmation"));
    model.dataSort(rows, RcList::Message, order);
    QStringList names;
    for (const CModelData& row : rows) {
        const CReadConfirmationID id = row.value(RcList::ReadConfirmationID).value<CReadConfirmationID>();
        names.append(QStringLiteral("%1%2%3").arg(id.pathAndName(), id.isGroup() ? QString() : QStringLiteral(" v"),
                                                  id.isGroup() ? QString() : QString::number(id.versionNo())) +
                     (id.userName().isEmpty() ? QString() : QStringLiteral(" ") + id.userName()));
    }
    return names;
}

class ReadConfirmationListTest : public ReadConfirmationWorldTest
{
protected:
    void SetUp() override
    {
        ReadConfirmationWorldTest::SetUp();
        m_Model = std::make_unique<RcList>(CAbstractListModel::SSID_None, QStringLiteral("readconfirmation"));
        m_Contract = std::make_unique<CModelContract>(m_Model.get());
    }
    void TearDown() override
    {
        m_Contract.reset();
        m_Model.reset();
        ReadConfirmationWorldTest::TearDown();
    }
    bool fetched(const std::function<void()>& action)
    {
        QSignalSpy spy(m_Model.get(), &CAbstractListModel::dataFetched);
        action();
        return spy.wait(10000);
    }
    bool showSpace(RcList::Filter filter)
    {
        m_Model->setMode(RcList::Space);
        m_Model->setSpaceID(kRcSpace);
        m_Model->search(QString(), filter);
        return fetched([this]() { m_Model->refresh(); });
    }
    CModelData row(quint32 file, quint32 user, quint32 versionNo = 0) const
    {
        for (int i = 0; i < m_Model->rowCount(); ++i) {
            const CModelData data = m_Model->getModelData(i);
            const CReadConfirmationID id = data.value(RcList::ReadConfirmationID).value<CReadConfirmationID>();
            if (id.fileID() == file && id.userID() == user && id.versionNo() == versionNo)
                return data;
        }
        return CModelData();
    }
    CReadConfirmationFetchKey currentKey() const { return m_Model->key().value<CReadConfirmationFetchKey>(); }

    std::unique_ptr<RcList> m_Model;
    std::unique_ptr<CModelContract> m_Contract;
};

} // namespace

// ---- Order -------------------------------------------------------------------------------------

TEST(ReadConfirmationListOrder, filesByPathPartsThenNaturalNamesMembersByNameGroupsBeforeNewestVersions)
{
    CReadConfirmationID::registerMetaTypes();
    struct Case
    {
        const char* name;
        CModelDataList rows;
        QStringList ascending;
        QStringList descending;
    };
    const Case cases[] = {
        {"fewer parts first, then natural order without case",
         {readConfirmationTestRow(1, 1, QString(), "/a/c.txt"), readConfirmationTestRow(2, 1, QString(), "/b.txt"),
          readConfirmationTestRow(3, 1, QString(), "/a/B.txt")},
         {"/b.txt", "/a/B.txt", "/a/c.txt"},
         {"/a/c.txt", "/a/B.txt", "/b.txt"}},
        {"numbers by value",
         {readConfirmationTestRow(1, 1, QString(), "/file10"), readConfirmationTestRow(2, 1, QString(), "/file2")},
         {"/file2", "/file10"},
         {"/file10", "/file2"}},
        {"members by name, a group before its versions, newest first in both orders",
         {readConfirmationTestRow(1, 2, "bob", "/x", 11, 1), readConfirmationTestRow(1, 1, "Ann", "/x"),
          readConfirmationTestRow(1, 2, "bob", "/x", 13, 3), readConfirmationTestRow(1, 2, "bob", "/x"),
          readConfirmationTestRow(1, 2, "bob", "/x", 12, 2)},
         {"/x Ann", "/x bob", "/x v3 bob", "/x v2 bob", "/x v1 bob"},
         {"/x bob", "/x v3 bob", "/x v2 bob", "/x v1 bob", "/x Ann"}},
        // Paths that differ in letter case only, and members of one name:
        // each group stays together with its versions.
        {"case-only paths and equal names keep groups together",
         {readConfirmationTestRow(2, 1, "Al", "/a/x.txt"), readConfirmationTestRow(1, 1, "Al", "/a/X.txt"),
          readConfirmationTestRow(2, 1, "Al", "/a/x.txt", 21, 1), readConfirmationTestRow(1, 1, "Al", "/a/X.txt", 11, 1),
          readConfirmationTestRow(3, 5, "Al", "/c"), readConfirmationTestRow(3, 4, "Al", "/c"),
          readConfirmationTestRow(3, 5, "Al", "/c", 31, 1), readConfirmationTestRow(3, 4, "Al", "/c", 31, 1)},
         {"/c Al", "/c v1 Al", "/c Al", "/c v1 Al", "/a/X.txt Al", "/a/X.txt v1 Al", "/a/x.txt Al", "/a/x.txt v1 Al"},
         {"/a/x.txt Al", "/a/x.txt v1 Al", "/a/X.txt Al", "/a/X.txt v1 Al", "/c Al", "/c v1 Al", "/c Al", "/c v1 Al"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readConfirmationTestOrder(c.rows, Qt::AscendingOrder), c.ascending);
        EXPECT_EQ(readConfirmationTestOrder(c.rows, Qt::DescendingOrder), c.descending);
    }
}

// ---- Properties and keys -----------------------------------------------------------------------

TEST_F(ReadConfirmationListTest, settersSignalChangesOnlyAndEachModeKeysItsOwnFields)
{
    QSignalSpy spaceChanged(m_Model.get(), &RcList::spaceIDChanged);
    QSignalSpy countChanged(m_Model.get(), &RcList::readConfirmationsCountChanged);
    m_Model->setSpaceID(kRcSpace);
    m_Model->setSpaceID(kRcSpace);
    EXPECT_EQ(spaceChanged.count(), 1);
    EXPECT_EQ(countChanged.count(), 1); // the change emptied the list
    QSignalSpy fileNameChanged(m_Model.get(), &RcList::fileNameChanged);
    m_Model->setFileName(QStringLiteral("docs"));
    m_Model->setFileName(QStringLiteral("docs"));
    EXPECT_EQ(fileNameChanged.count(), 1);
    m_Model->setFilePath(QStringLiteral("/"));
    m_Model->setUserID(kRcBob);
    m_Model->setFileID(9);
    m_Model->setTrash(true);

    struct Case
    {
        RcList::Mode mode;
        uint userID, fileID;
        QString pathAndName;
    };
    const Case cases[] = {
        {RcList::Space, 0, 0, QString()},        {RcList::SpaceAnonymous, kRcBob, 0, QString()},
        {RcList::Folder, 0, 0, "/docs/"},        {RcList::FolderAnonymous, kRcBob, 0, "/docs/"},
        {RcList::File, 0, 9, QString()},         {RcList::FileAnonymous, kRcBob, 9, QString()},
        {RcList::Member, kRcBob, 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        m_Model->setMode(c.mode);
        CReadConfirmationFetchKey key;
        ASSERT_TRUE(m_Model->makeFetchKey(key, true));
        EXPECT_EQ(key, CReadConfirmationFetchKey(c.mode, kRcSpace, c.userID, c.fileID, c.pathAndName, true, QString(),
                                                 RcList::ConfirmedFilter, {}));
    }
}

TEST_F(ReadConfirmationListTest, settingTheSameModeResetsSearchAndGroupsButKeepsTheRows)
{
    ASSERT_TRUE(showSpace(RcList::AllFilter));
    const int rows = m_Model->rowCount();
    ASSERT_GT(rows, 0);
    m_Model->readConfirmationOpened(row(6, kRcBob));
    QSignalSpy modeChanged(m_Model.get(), &RcList::modeChanged);
    m_Model->setMode(RcList::Space);
    EXPECT_EQ(modeChanged.count(), 0);
    EXPECT_TRUE(m_Model->openGroups().isEmpty());
    CReadConfirmationFetchKey key;
    ASSERT_TRUE(m_Model->makeFetchKey(key, true));
    EXPECT_EQ(key.searchFilter, RcList::ConfirmedFilter);
    EXPECT_EQ(m_Model->rowCount(), rows);
}

// ---- Rows against the database -----------------------------------------------------------------

TEST_F(ReadConfirmationListTest, aFullResultCountsGroupsAndOpeningAGroupBringsItsVersions)
{
    m_Model->readConfirmationOpened(row(6, kRcBob)); // nothing shown yet: reported only
    m_Model->readConfirmationClosed(CModelData());
    ASSERT_TRUE(showSpace(RcList::AllFilter));
    m_Model->readConfirmationClosed(row(6, kRcBob));
    EXPECT_EQ(m_Model->readConfirmationsCount(), 8u);
    EXPECT_EQ(m_Model->rowCount(), 8);
    // The base role Section answers with the row's section.
    const QModelIndex first = m_Model->index(0);
    EXPECT_EQ(m_Model->data(first, CAbstractListModel::Section), m_Model->data(first, RcList::SectionString));
    EXPECT_FALSE(m_Model->data(m_Model->index(-1), RcList::Message).isValid());
    EXPECT_FALSE(m_Model->data(m_Model->index(8), RcList::Message).isValid());

    // Opening marks the row at once; the partial result brings the versions
    // without changing the count.
    QSignalSpy countChanged(m_Model.get(), &RcList::readConfirmationsCountChanged);
    ASSERT_TRUE(fetched([this]() {
        m_Model->readConfirmationOpened(row(6, kRcBob));
        EXPECT_TRUE(row(6, kRcBob).value(RcList::IsOpenRequested).toBool());
    }));
    EXPECT_EQ(m_Model->rowCount(), 11);
    EXPECT_TRUE(row(6, kRcBob).value(RcList::IsOpen).toBool());
    EXPECT_FALSE(row(6, kRcBob).value(RcList::IsOpenRequested).toBool());
    EXPECT_EQ(countChanged.count(), 0);
    // The group, then its versions, newest first.
    const int group = m_Model->getRowByIDRole(row(6, kRcBob).value(RcList::ReadConfirmationID));
    EXPECT_EQ(m_Model->getModelData(group + 1).value(RcList::Message).toString(), QStringLiteral("Version: 4"));
    EXPECT_EQ(m_Model->getModelData(group + 3).value(RcList::Message).toString(), QStringLiteral("Version: 2"));

    // A full refresh keeps the open group's versions on view.
    ASSERT_TRUE(fetched([this]() { m_Model->refresh(); }));
    EXPECT_EQ(currentKey().idsToFetchDetails.size(), 1);
    EXPECT_EQ(m_Model->rowCount(), 11);
    EXPECT_EQ(m_Model->readConfirmationsCount(), 8u);

    // Closing clears the mark at once and takes the versions away.
    ASSERT_TRUE(fetched([this]() {
        m_Model->readConfirmationClosed(row(6, kRcBob));
        EXPECT_FALSE(row(6, kRcBob).value(RcList::IsOpenRequested).toBool());
    }));
    EXPECT_EQ(m_Model->rowCount(), 8);
    EXPECT_FALSE(row(6, kRcBob).value(RcList::IsOpen).toBool());
    ASSERT_TRUE(fetched([this]() { m_Model->refresh(); }));
    EXPECT_TRUE(currentKey().idsToFetchDetails.isEmpty());
}

TEST_F(ReadConfirmationListTest, searchesEmptyTheListOnlyWhenStartingEndingOrChangingTheFilter)
{
    ASSERT_TRUE(showSpace(RcList::AllFilter));
    m_Model->readConfirmationOpened(row(6, kRcBob));

    // Starting a search empties the list and forgets the open groups.
    m_Model->search(QStringLiteral("b"), RcList::AllFilter);
    ASSERT_TRUE(fetched([this]() {
        m_Model->startSearch();
        EXPECT_EQ(m_Model->rowCount(), 0);
    }));
    EXPECT_TRUE(m_Model->openGroups().isEmpty());
    EXPECT_EQ(m_Model->rowCount(), 5);
    // Another term keeps the rows until the result comes.
    m_Model->search(QStringLiteral("bo"), RcList::AllFilter);
    ASSERT_TRUE(fetched([this]() {
        m_Model->startSearch();
        EXPECT_EQ(m_Model->rowCount(), 5);
    }));
    EXPECT_EQ(m_Model->rowCount(), 4);
    // The same term and filter again: nothing is asked.
    const QVariant before = m_Model->key();
    m_Model->startSearch();
    EXPECT_EQ(m_Model->key(), before);
    // Another filter empties the list first.
    m_Model->search(QStringLiteral("bo"), RcList::ConfirmedFilter);
    ASSERT_TRUE(fetched([this]() {
        m_Model->startSearch();
        EXPECT_EQ(m_Model->rowCount(), 0);
    }));
    EXPECT_EQ(m_Model->rowCount(), 1);
    // Ending the search (at once, without the delay).
    ASSERT_TRUE(fetched([this]() { m_Model->search(QString(), RcList::ConfirmedFilter); }));
    EXPECT_EQ(m_Model->rowCount(), 2);
}

TEST_F(ReadConfirmationListTest, onlyChangesOfTheShownSpaceRefreshTheList)
{
    m_Model->setMode(RcList::Space);
    m_Model->setSpaceID(kRcSpace);
    QSignalSpy requests(m_Model.get(), &CDataListModel::fetchNewData);
    emit CSwitchBoard::instance()->readConfirmationsChanged(kRcSpace + 1, CVersionIDList{50});
    QCoreApplication::processEvents();
    EXPECT_EQ(requests.count(), 0);
    ASSERT_TRUE(fetched([]() { emit CSwitchBoard::instance()->readConfirmationsChanged(kRcSpace, CVersionIDList{50}); }));
    EXPECT_EQ(requests.count(), 1);
    EXPECT_EQ(m_Model->rowCount(), 2);
    EXPECT_EQ(m_Model->readConfirmationsCount(), 2u);
}
