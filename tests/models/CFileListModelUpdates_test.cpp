// What a file list asks its fetcher for when the rest of the program
// reports a change: the rows of the files concerned, the whole folder, or
// nothing; and how a search typed in the window reaches its key.
#include "models/CFileListModel.h"

#include "CFileListTestRows.h"
#include "core/CGuiItemCache.h"
#include "kernel/CSwitchBoard.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestDataModels.h"
#include "support/CTestSpaces.h"
#include "transfer/CTransferManager.h"

#include <QSignalSpy>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace filelisttest;

namespace {

CDBFile fileRecord(unsigned int id, const QString& path, const QString& name, bool trashed = false,
                   unsigned int spaceID = 3)
{
    CDBFile file;
    file.setID(id);
    file.setSpaceID(spaceID);
    file.setPath(path);
    file.setName(name);
    file.setFlags(CDBFileFlag::Flags(kFileListVisible | (trashed ? 2 : 0)));
    return file;
}

CSoftLock fileLock(const QByteArray& fileGlobalID)
{
    CSoftLock lock;
    lock.fromXML("<softlock><type>1</type><id>L1</id><fileGlobalID>" + fileGlobalID +
                 "</fileGlobalID></softlock>");
    return lock;
}

CTransferActivityID blobTransfer(const QByteArray& resourceID)
{
    return CTransferActivityID(CTransferTypes::Download, 3, resourceID, 1, 0);
}

QByteArray globalIDOf(unsigned int id)
{
    return QByteArray::number(id).rightJustified(32, 'F');
}

// Space 3 with x.txt (10) and y.txt (11) sharing one blob, and the folder
// sub (12) holding deep.txt (13).
class FileListUpdatesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(m_World->addSpace(3));
        m_World->reload();
        const struct
        {
            unsigned int id;
            quint32 flags;
            const char* path;
            const char* name;
        } files[] = {{1, kFileListVisible | kFileListDir, "", "/"},
                     {10, kFileListVisible, "/", "x.txt"},
                     {11, kFileListVisible, "/", "y.txt"},
                     {12, kFileListVisible | kFileListDir, "/", "sub"},
                     {13, kFileListVisible, "/sub/", "deep.txt"}};
        for (const auto& f : files) {
            ASSERT_TRUE(CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, "
                               "Name) VALUES (?, 3, 22, ?, 1.0e12, ?, ?, ?)"),
                {f.id, f.flags, globalIDOf(f.id), QString::fromLatin1(f.path), QString::fromLatin1(f.name)}));
        }
    }

    // A model of the root folder (or its trash) showing the three entries.
    static std::unique_ptr<CFileListProbe> rootModel(bool trash)
    {
        auto model = std::make_unique<CFileListProbe>(trash);
        const QVariant key = QVariant::fromValue(fileListFolderKey(3, "/", trash));
        model->setKey(key);
        CModelDataList rows = {fileListRow(10, "x.txt", false), fileListRow(11, "y.txt", false),
                               fileListRow(12, "sub", true)};
        rows[0].insert(FL::RecentVersionResourceID, QByteArray("R1"));
        rows[1].insert(FL::RecentVersionResourceID, QByteArray("R1"));
        if (!trash && !model->onNewData(fileListResult(key, rows)))
            return nullptr;
        return model;
    }

    const CTestDataModels m_Started;
    std::unique_ptr<CTestSpaces> m_World;
};

enum class Asks { Nothing, Rows, Folder };

} // namespace

TEST_F(FileListUpdatesTest, eachReportAsksForWhatItChanged)
{
    CSwitchBoard* board = CSwitchBoard::instance();
    CTransferManager* transfers = CTransferManager::instance();
    const struct
    {
        const char* name;
        bool trashView;
        std::function<void()> report;
        Asks asks;
        QList<QVariant> rows;
    } cases[] = {
        {"new file here", false, [&] { emit board->fileEntryChanged(fileRecord(20, "/", "new.txt")); },
         Asks::Folder, {}},
        {"new file in a subfolder", false,
         [&] { emit board->fileEntryChanged(fileRecord(21, "/sub/", "new.txt")); }, Asks::Nothing, {}},
        {"shown file trashed", false, [&] { emit board->fileEntryChanged(fileRecord(10, "/", "x.txt", true)); },
         Asks::Rows, {10u}},
        {"trashed file in the trash view", true,
         [&] { emit board->fileEntryChanged(fileRecord(10, "/", "x.txt", true)); }, Asks::Folder, {}},
        {"same file in another Space", false,
         [&] { emit board->fileEntryChanged(fileRecord(30, "/", "x.txt", false, 4)); }, Asks::Nothing, {}},
        {"inbox without folder", false, [&] { emit board->inboxEntryChanged(CDBInbox(), CDBFile()); },
         Asks::Nothing, {}},
        {"inbox of a shown folder", false,
         [&] { emit board->inboxEntryChanged(CDBInbox(), fileRecord(12, "/", "sub")); }, Asks::Rows, {12u}},
        {"version of a shown file", false,
         [&] {
             CDBVersion version;
             version.setFileID(11);
             emit board->versionEntryChanged(version);
         },
         Asks::Rows, {11u}},
        {"version of a file not shown", false,
         [&] {
             CDBVersion version;
             version.setFileID(13);
             emit board->versionEntryChanged(version);
         },
         Asks::Nothing, {}},
        {"published", false,
         [&] {
             CDBPublishedVersion published;
             published.setFileID(10);
             emit board->fileVersionPublished(published);
         },
         Asks::Rows, {10u}},
        {"unpublished", false, [&] { emit board->fileVersionUnpublished(3, 11, 5); }, Asks::Rows, {11u}},
        {"progress of a shared blob", false,
         [&] {
             emit transfers->doProgressChanged(CTransferActivityID(), 0, 0,
                                               {blobTransfer("RX"), blobTransfer("R1"), blobTransfer("R1")}, 1, 2);
         },
         Asks::Rows, {10u, 11u}},
        {"progress of another blob", false,
         [&] { emit transfers->doProgressChanged(CTransferActivityID(), 0, 0, {blobTransfer("RX")}, 1, 2); },
         Asks::Nothing, {}},
        {"read confirmations here", false, [&] { emit board->readConfirmationsChanged(3, {1}); }, Asks::Folder, {}},
        {"read confirmations elsewhere", false, [&] { emit board->readConfirmationsChanged(4, {1}); },
         Asks::Nothing, {}},
        {"member of this Space", false, [&] { emit board->doUserModified(3, 7); }, Asks::Folder, {}},
        {"another Space", false, [&] { emit board->doSpaceModified(4); }, Asks::Nothing, {}},
        {"lock of a file here", false, [&] { emit board->softLockSet(3, fileLock(globalIDOf(10))); },
         Asks::Folder, {}},
        {"lock released here", false, [&] { emit board->softLockRemoved(3, fileLock(globalIDOf(11))); },
         Asks::Folder, {}},
        {"lock in a subfolder", false, [&] { emit board->softLockSet(3, fileLock(globalIDOf(13))); },
         Asks::Nothing, {}},
        {"lock of another Space", false, [&] { emit board->softLockSet(4, fileLock(globalIDOf(10))); },
         Asks::Nothing, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CFileListProbe> model = rootModel(c.trashView);
        ASSERT_TRUE(model);
        CModelContract contract(model.get());
        QSignalSpy sent(model.get(), &CDataListModel::fetchNewData);
        c.report();
        // The lock's file is looked up on FETCH.
        ASSERT_TRUE(drainFetch());
        int folderRequests = model->fullRefreshHeld() ? 1 : 0;
        for (const QList<QVariant>& signal : sent) {
            const CFetchRequest request = signal.at(0).value<CFetchRequest>();
            EXPECT_EQ(request.fetchType(), CFetchInfo::FullFetch);
            EXPECT_EQ(request.key(), model->key());
            ++folderRequests;
        }
        EXPECT_EQ(folderRequests, c.asks == Asks::Folder ? 1 : 0);
        EXPECT_EQ(model->gatheredIDs(), c.rows);
        EXPECT_TRUE(contract.violations().isEmpty());
    }
}

TEST_F(FileListUpdatesTest, aCombinedListFollowsNoFolder)
{
    CFileListProbe model(false, CSpaceListModel::ActiveSpaces);
    QSignalSpy sent(&model, &CDataListModel::fetchNewData);
    emit CSwitchBoard::instance()->fileEntryChanged(fileRecord(20, "/", "new.txt"));
    emit CSwitchBoard::instance()->doSpaceModified(3);
    emit CSwitchBoard::instance()->softLockSet(3, fileLock(globalIDOf(10)));
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_FALSE(model.fullRefreshHeld());
    EXPECT_TRUE(model.gatheredIDs().isEmpty());
}

// In a folder, a text typed and restored before the search delay fetches
// nothing, a new filter fetches the folder with it, and emptying the search
// lists the folder again.
TEST_F(FileListUpdatesTest, aFolderSearchFetchesOnlyWhatChanged)
{
    std::unique_ptr<CFileListProbe> model = rootModel(false);
    ASSERT_TRUE(model);
    QSignalSpy sent(model.get(), &CDataListModel::fetchNewData);
    const auto lastKey = [&sent]() { return sent.last().at(0).value<CFetchRequest>().key().value<CSpaceModelKey>(); };

    model->search(QStringLiteral("x"));
    model->search(QString());
    EXPECT_TRUE(sent.isEmpty());

    model->search(QString(), 6);
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(lastKey().filterNumber(), 6);
    EXPECT_EQ(lastKey().pathKey(), CSpacePathKey(3, CPath("/"), false));

    model->search(QStringLiteral("x"), 6);
    model->startSearch();
    ASSERT_EQ(sent.count(), 2);
    EXPECT_EQ(lastKey().text(), QStringLiteral("x"));
    model->search(QString(), 0);
    ASSERT_EQ(sent.count(), 3);
    EXPECT_EQ(lastKey(), fileListFolderKey(3, "/"));
    EXPECT_EQ(model->spaceModelKey(), fileListFolderKey(3, "/"));
}

TEST_F(FileListUpdatesTest, anEmptiedCombinedSearchClearsWithoutAFetch)
{
    const CSpaceListModel::SpaceFilters filters = CSpaceListModel::ActiveSpaces | CSpaceListModel::HasTrashedPaths;
    CFileListProbe model(true, filters);
    CModelContract contract(&model);
    const QVariant rootKey = model.key();
    QSignalSpy sent(&model, &CDataListModel::fetchNewData);
    model.search(QStringLiteral("x"));
    model.startSearch();
    ASSERT_EQ(sent.count(), 1);
    const CSpaceModelKey searched = model.spaceModelKey();
    EXPECT_EQ(searched.text(), QStringLiteral("x"));
    EXPECT_EQ(searched.spaceFilters(), filters);
    EXPECT_EQ(searched.pathKey().getSpaceID(), 0u);
    // What the search found arrives; the rows are shown.
    ASSERT_TRUE(drainFetch());
    ASSERT_TRUE(model.onNewData(fileListResult(model.key(), {fileListRow(10, "x.txt", false)})));
    ASSERT_EQ(model.rowCount(), 1);

    model.search(QString());
    EXPECT_EQ(sent.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.key(), rootKey);
    EXPECT_TRUE(model.spaceModelKey().pathKey().isTrashed());
    EXPECT_TRUE(contract.violations().isEmpty());
}

// The whole road on a real database and the real FETCH thread: the folder
// fetched by the row fetcher, a file written as the synchroniser writes it
// and reported through the switchboard, listed in its place; a shown file
// moved into the trash refreshed by its ID and gone, and listed by the
// trash view of that folder; a counted folder keeping its size through a
// full refresh.
TEST_F(FileListUpdatesTest, rowsFollowTheDatabaseThroughTheFetcher)
{
    CFileListModel model(1, QStringLiteral("S3"), QStringLiteral("S3"), QStringLiteral("S3"),
                         CSpaceListModel::ActiveSpace, false, CSpaceListModel::ActiveSpaces,
                         CAbstractListModel::SSID_None, QStringLiteral("file"));
    CFileListModel trash(1, QStringLiteral("S3"), QStringLiteral("S3"), QStringLiteral("S3"),
                         CSpaceListModel::ActiveSpace, true, CSpaceListModel::ActiveSpaces,
                         CAbstractListModel::SSID_None, QStringLiteral("file"));
    CModelContract contract(&model);
    QSignalSpy sent(&model, &CDataListModel::fetchNewData);
    const auto names = [&model]() {
        QStringList shown;
        for (int row = 0; row < model.rowCount(); ++row)
            shown << model.data(model.index(row), FL::FileName).toString();
        return shown;
    };
    model.refresh(QVariant::fromValue(fileListFolderKey(3, "/")));
    trash.refresh(QVariant::fromValue(fileListFolderKey(3, "/", true)));
    ASSERT_TRUE(modelsWaitUntil([&]() { return names() == QStringList{"sub", "x.txt", "y.txt"}; }));
    EXPECT_EQ(model.data(model.index(0), CAbstractListModel::Section), QVariant(int(FL::Folder)));

    // A new file, stored and reported.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, "
                                                 "GlobalID, Path, Name) VALUES (20, 3, 22, ?, 1.0e12, ?, '/', 'a.txt')"),
                                  {kFileListVisible, globalIDOf(20)}));
    sent.clear();
    emit CSwitchBoard::instance()->fileEntryChanged(CGuiItemCache::instance()->getFile(20, true));
    ASSERT_TRUE(modelsWaitUntil([&]() { return names() == QStringList{"sub", "a.txt", "x.txt", "y.txt"}; }));
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.first().at(0).value<CFetchRequest>().fetchType(), CFetchInfo::FullFetch);

    // x.txt into the trash.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET Flags = ?, TrashTime = 1.1e12, TrasherID = 22 "
                                                 "WHERE ID = 10"),
                                  {kFileListVisible | kFileListTrashed}));
    CGuiItemCache::instance()->invalidateFile(10);
    sent.clear();
    emit CSwitchBoard::instance()->fileEntryChanged(CGuiItemCache::instance()->getFile(10, true));
    ASSERT_TRUE(modelsWaitUntil([&]() { return names() == QStringList{"sub", "a.txt", "y.txt"}; }));
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.first().at(0).value<CFetchRequest>().partialFetchIDs(), QList<QVariant>{10u});
    ASSERT_TRUE(modelsWaitUntil([&]() { return trash.getRowByIDRole(QVariant(10u)) == 0; }));

    // sub holds deep.txt; no version, so 0 bytes.
    model.updateFolderInfo(12);
    ASSERT_TRUE(modelsWaitUntil(
        [&]() { return model.getModelDataByIDRole(QVariant(12u)).value(FL::HasSizeInfo).toBool(); }));
    QSignalSpy fetched(&model, &CAbstractListModel::dataFetched);
    model.refresh();
    ASSERT_TRUE(fetched.wait(10000));
    const CModelData sub = model.getModelDataByIDRole(QVariant(12u));
    EXPECT_TRUE(sub.value(FL::HasSizeInfo).toBool());
    EXPECT_EQ(sub.value(FL::Files).toInt(), 1);
    EXPECT_EQ(sub.value(FL::FolderSize).toString(), QStringLiteral("0 byte(s)"));
    EXPECT_TRUE(contract.violations().isEmpty());
}
