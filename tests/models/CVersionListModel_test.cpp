// The version list over a real database and a real FETCH thread: the
// current version first in every sort, the section of a row, writes that
// change nothing, and which reports reload the shown file.
#include "CVersionWorld.h"

#include "kernel/CSwitchBoard.h"
#include "transfer/CTransferManager.h"
#include "transfer/CTransferTypes.h"

#include "support/CLogCapture.h"

#include <QSignalSpy>

namespace {

using VR = CVersionListModel;

// Counts the throttled full refreshes the model asks for.
class CCountingVersionListModel : public CVersionListModel
{
public:
    using CVersionListModel::CVersionListModel;
    void refreshThrottled(const QVariant& key) override
    {
        ++throttledRefreshes;
        lastKey = key;
        CVersionListModel::refreshThrottled(key);
    }
    using CVersionListModel::refreshThrottled;
    int throttledRefreshes = 0;
    QVariant lastKey;
};

class VersionList : public VersionWorld
{
protected:
    void SetUp() override
    {
        VersionWorld::SetUp();
        // Versions numbered 3, 1 and 2 (bob made 3 and 1), 1 current; a
        // fourth without a number yet.
        ASSERT_TRUE(addVersionedFile(5, QStringLiteral("a.txt"), 21, 21));
        ASSERT_TRUE(addVersionRow({20, 5, 3, 0, true, 0, kBobDevice}));
        ASSERT_TRUE(addVersionRow({21, 5, 1, 0, true, 0, kBobDevice}));
        ASSERT_TRUE(addVersionRow({22, 5, 2}));
        ASSERT_TRUE(addVersionedFile(6, QStringLiteral("b.txt"), 30, 30));
        ASSERT_TRUE(addVersionRow({30, 6, 1}));
        forgetCaches();
    }
};

} // namespace

TEST_F(VersionList, theCurrentVersionLeadsEverySort)
{
    ASSERT_TRUE(showVersionsOf(5, 3));
    EXPECT_EQ(shownVersionIDs(), (QList<quint32>{21, 20, 22}));

    ASSERT_TRUE(addVersionRow({23, 5, 0, 0, false}));
    forgetCaches();
    ASSERT_TRUE(showVersionsOf(5, 4));
    const struct
    {
        CAbstractListModel::SortType sort;
        QList<quint32> order;
    } cases[] = {
        // Unnumbered sorts as the highest number.
        {CAbstractListModel::NumericalDesc, {21, 23, 20, 22}},
        {CAbstractListModel::NumericalAsc, {21, 22, 20, 23}},
        // The current version first, then alice's (in the order they had)
        // before bob's.
        {CAbstractListModel::AlphabeticalAsc, {21, 22, 23, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.sort));
        m_Versions->sort(c.sort, false);
        EXPECT_EQ(shownVersionIDs(), c.order);
    }
    EXPECT_EQ(m_Versions->sortRole(), int(VR::CreatorDisplayName));

    // A new current version moves to the top when the file reports it.
    m_Versions->sort(CAbstractListModel::NumericalDesc, false);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = 22 WHERE ID = 5")));
    forgetCaches();
    bool ok = false;
    emit CSwitchBoard::instance()->fileEntryChanged(CDBFile::getEntryByID(5, &ok));
    ASSERT_TRUE(modelsWaitUntil([&] { return shownVersionIDs().value(0) == 22; }));
    EXPECT_EQ(shownVersionIDs(), (QList<quint32>{22, 23, 20, 21}));
}

TEST_F(VersionList, theSectionIsTheCurrentFlagAndUnchangedWritesSignalNothing)
{
    ASSERT_TRUE(showVersionsOf(5, 3));
    const QModelIndex first = m_Versions->index(0, 0);
    const QModelIndex second = m_Versions->index(1, 0);
    EXPECT_EQ(m_Versions->data(first, VR::Section), QVariant(true));
    EXPECT_EQ(m_Versions->data(second, VR::Section), QVariant(false));
    EXPECT_EQ(m_Versions->roleNames().value(VR::sizeIsNotNull), QByteArray("version_sizeIsNotNull"));
    EXPECT_EQ(m_Versions->roleNames().value(VR::VersionID), QByteArray("version_versionID"));
    {
        CLogCapture log;
        EXPECT_FALSE(m_Versions->data(m_Versions->index(7, 0), VR::VersionID).isValid());
        EXPECT_EQ(log.assertions(QStringLiteral(
                      "index.isValid() && (index.row() >= 0) && (index.row() < m_FilteredData.size())")),
                  1);
    }

    QSignalSpy changed(m_Versions.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy currentChanged(m_Versions.get(), &CVersionListModel::currentVersionModelDataChanged);
    EXPECT_TRUE(m_Versions->setData(second, m_Versions->data(second, VR::OfflineAvailable), VR::OfflineAvailable));
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(currentChanged.size(), 0);
    EXPECT_TRUE(m_Versions->setData(second, true, VR::OfflineAvailable));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(currentChanged.size(), 1);
}

// Reports of other files and other versions fetch nothing; one of the
// shown file, or a transfer naming shown versions, one throttled refresh.
TEST_F(VersionList, onlyReportsAboutTheShownFileReloadIt)
{
    CCountingVersionListModel model(CAbstractListModel::SSID_None, QStringLiteral("version"));
    model.refresh(QVariant(5u));
    ASSERT_TRUE(modelsWaitUntil([&] { return model.getCount() == 3; }));
    bool ok = false;
    const CDBFile shownFile = CDBFile::getEntryByID(5, &ok);
    const CDBFile otherFile = CDBFile::getEntryByID(6, &ok);
    const CDBVersion shownVersion = CDBVersion::getEntryByID(22, &ok);
    const CDBVersion otherVersion = CDBVersion::getEntryByID(30, &ok);
    auto transfer = [](quint32 versionID) {
        return CTransferActivityID(CTransferTypes::Download, kSpace, "RES", 7, versionID);
    };
    const struct
    {
        const char* name;
        std::function<void()> report;
        int refreshes;
    } cases[] = {
        {"another file", [&] { emit CSwitchBoard::instance()->fileEntryChanged(otherFile); }, 0},
        {"another file's version", [&] { emit CSwitchBoard::instance()->versionEntryChanged(otherVersion); }, 0},
        {"the shown file", [&] { emit CSwitchBoard::instance()->fileEntryChanged(shownFile); }, 1},
        {"a shown version", [&] { emit CSwitchBoard::instance()->versionEntryChanged(shownVersion); }, 1},
        {"transfers of other versions",
         [&] {
             emit CTransferManager::instance()->doProgressChanged(transfer(0), 1, 2, {transfer(30), transfer(99)}, 1,
                                                                  2);
         },
         0},
        {"transfers of two shown versions",
         [&] {
             emit CTransferManager::instance()->doProgressChanged(transfer(0), 1, 2,
                                                                  {transfer(30), transfer(20), transfer(22)}, 1, 2);
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.throttledRefreshes = 0;
        model.lastKey = QVariant();
        c.report();
        EXPECT_EQ(model.throttledRefreshes, c.refreshes);
        if (c.refreshes)
            EXPECT_EQ(model.lastKey.toUInt(), 5u);
    }
    ASSERT_TRUE(drainFetch());

    // Without a file shown, a file report fetches nothing.
    CCountingVersionListModel empty(CAbstractListModel::SSID_None, QStringLiteral("version"));
    emit CSwitchBoard::instance()->fileEntryChanged(shownFile);
    EXPECT_EQ(empty.throttledRefreshes, 0);
}
