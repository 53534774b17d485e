// Folder sizes: counted on FETCH through the item cache when the window asks,
// written onto the folder's row, and kept per model by Space, trash flag and
// path, so that later results show them again without a walk.
#include "models/CFileListModel.h"

#include "CFileListTestRows.h"
#include "core/CGuiItemCache.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestDataModels.h"
#include "support/CTestSpaces.h"
#include "support/QtPrinters.h"

#include <memory>

#include <gtest/gtest.h>

using namespace filelisttest;

namespace {

// Space 3: /docs (10) with a.txt 1024 and b.txt 512 bytes and /docs/sub
// (12) with c.txt 2048; in the trash a folder /docs (20) of its own with
// old.txt 300 bytes. Space 4: /docs (30) with d.txt 64 bytes.
class FileListFolderSizesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(m_World->addSpace(3));
        ASSERT_TRUE(m_World->addSpace(4));
        m_World->reload();
        const struct
        {
            unsigned int id;
            unsigned int space;
            quint32 flags;
            const char* path;
            const char* name;
            qint64 size;
        } files[] = {
            {1, 3, kFileListVisible | kFileListDir, "", "/", 0},
            {10, 3, kFileListVisible | kFileListDir, "/", "docs", 0},
            {11, 3, kFileListVisible, "/docs/", "a.txt", 1024},
            {13, 3, kFileListVisible, "/docs/", "b.txt", 512},
            {12, 3, kFileListVisible | kFileListDir, "/docs/", "sub", 0},
            {14, 3, kFileListVisible, "/docs/sub/", "c.txt", 2048},
            {15, 3, kFileListVisible, "/", "top.txt", 7},
            {20, 3, kFileListVisible | kFileListDir | kFileListTrashed, "/", "docs", 0},
            {21, 3, kFileListVisible | kFileListTrashed, "/docs/", "old.txt", 300},
            {2, 4, kFileListVisible | kFileListDir, "", "/", 0},
            {30, 4, kFileListVisible | kFileListDir, "/", "docs", 0},
            {31, 4, kFileListVisible, "/docs/", "d.txt", 64},
        };
        for (const auto& f : files) {
            const unsigned int version = f.size ? f.id + 100 : 0;
            ASSERT_TRUE(CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                               "CurrentVersionID, CurrentVersionIDInFS, TrashTime, TrasherID) VALUES (?, ?, 22, ?, 1.0e12, ?, ?, ?, ?, ?, ?, ?)"),
                {f.id, f.space, f.flags, QByteArray::number(f.id).rightJustified(32, 'F'), QString::fromLatin1(f.path),
                 QString::fromLatin1(f.name), version, version, (f.flags & kFileListTrashed) ? 1.1e12 : 0.0,
                 (f.flags & kFileListTrashed) ? 22 : 0}));
            if (version == 0)
                continue;
            ASSERT_TRUE(CTestSpaces::exec(
                QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, AddedToSpaceTime, "
                               "Size, VersionNo, Flags, Fingerprint, GlobalID, ResourceID) "
                               "VALUES (?, ?, ?, 22, 1000.0, 1000.0, ?, 1, 0, ?, ?, ?)"),
                {version, f.space, f.id, f.size, QByteArray(16, 'f'), QByteArray::number(version).rightJustified(32, 'V'),
                 QByteArray("RES") + QByteArray::number(version)}));
        }
        CGuiItemCache::instance()->invalidateSpace(3);
        CGuiItemCache::instance()->invalidateSpace(4);
    }

    // A model keyed to the root of the Space (or its trash) showing rows.
    static std::unique_ptr<CFileListProbe> modelOf(unsigned int spaceID, bool trash, const CModelDataList& rows)
    {
        auto model = std::make_unique<CFileListProbe>(trash);
        const QVariant key = QVariant::fromValue(fileListFolderKey(spaceID, "/", trash));
        model->setKey(key);
        if (!model->onNewData(fileListResult(key, rows)))
            return nullptr;
        return model;
    }

    // HasSizeInfo, Files and FolderSize of the row, as text.
    static QStringList sizeRoles(const CFileListModel& model, unsigned int id)
    {
        const CModelData row = model.getModelDataByIDRole(QVariant(id));
        return {row.value(FL::HasSizeInfo).toString(), row.value(FL::Files).toString(),
                row.value(FL::FolderSize).toString()};
    }

    const CTestDataModels m_Started;
    std::unique_ptr<CTestSpaces> m_World;
};

const QStringList kNoSize = {"false", "0", "0"};

} // namespace

TEST_F(FileListFolderSizesTest, aFolderIsCountedWithItsSubfoldersAndKeptAcrossRefreshes)
{
    const CModelDataList rows = {fileListRow(10, "docs", true), fileListRow(15, "top.txt", false)};
    std::unique_ptr<CFileListProbe> model = modelOf(3, false, rows);
    ASSERT_TRUE(model);
    CModelContract contract(model.get());

    // A file has no folder size.
    model->updateFolderInfo(15);
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(sizeRoles(*model, 15), kNoSize);

    model->updateFolderInfo(10);
    ASSERT_TRUE(drainFetch());
    const QStringList counted = {"true", "3", "3.5 KB"};
    EXPECT_EQ(sizeRoles(*model, 10), counted);

    // A full result brings the rows without sizes; the model puts them in
    // as it applies the result, with no walk on FETCH in between.
    ASSERT_TRUE(model->onNewData(fileListResult(model->key(), rows)));
    EXPECT_EQ(sizeRoles(*model, 10), counted);
    EXPECT_EQ(sizeRoles(*model, 15), kNoSize);
    // So does a partial one.
    CFetchResult partial(CFetchInfo::PartialFetch);
    partial.setKey(model->key());
    partial.setPartialFetchResult({{QVariant(10u), fileListRow(10, "docs", true)}});
    ASSERT_TRUE(model->onNewData(partial));
    EXPECT_EQ(sizeRoles(*model, 10), counted);
    EXPECT_TRUE(contract.violations().isEmpty());
}

// A result for the same path in another Space or in the trash is not given
// the size counted here; the trash view counts its folder by its trashed
// content.
TEST_F(FileListFolderSizesTest, sizesBelongToTheirSpaceAndTrashState)
{
    CModelDataList rows = {fileListRow(10, "docs", true, 3), fileListRow(30, "docs", true, 4),
                           fileListRow(20, "docs", true, 3, "/", true)};
    // A combined search shows the folders of both Spaces and of the trash.
    auto model = std::make_unique<CFileListProbe>(false);
    const QVariant key = QVariant::fromValue(CSpaceModelKey(CSpacePathKey(0, CPath(), false),
                                                            CSpaceListModel::ActiveSpaces, 0, QStringLiteral("docs")));
    model->setKey(key);
    ASSERT_TRUE(model->onNewData(fileListResult(key, rows)));
    model->updateFolderInfo(10);
    ASSERT_TRUE(drainFetch());
    ASSERT_TRUE(model->onNewData(fileListResult(key, rows)));
    EXPECT_EQ(sizeRoles(*model, 10), (QStringList{"true", "3", "3.5 KB"}));
    EXPECT_EQ(sizeRoles(*model, 30), kNoSize);
    EXPECT_EQ(sizeRoles(*model, 20), kNoSize);

    model->updateFolderInfo(20);
    model->updateFolderInfo(30);
    ASSERT_TRUE(drainFetch());
    ASSERT_TRUE(model->onNewData(fileListResult(key, rows)));
    EXPECT_EQ(sizeRoles(*model, 20), (QStringList{"true", "1", "300 byte(s)"}));
    EXPECT_EQ(sizeRoles(*model, 30), (QStringList{"true", "1", "64 byte(s)"}));
    EXPECT_EQ(sizeRoles(*model, 10), (QStringList{"true", "3", "3.5 KB"}));
}

// The answer finds its row by file ID: a refresh that put another folder
// in its place meanwhile keeps its own values.
TEST_F(FileListFolderSizesTest, theAnswerFindsItsRowAfterTheRowsMoved)
{
    std::unique_ptr<CFileListProbe> model = modelOf(3, false, {fileListRow(10, "docs", true)});
    ASSERT_TRUE(model);
    CModelContract contract(model.get());
    model->updateFolderInfo(10);
    // Before FETCH answers: "alpha" now takes the first row.
    ASSERT_TRUE(model->onNewData(
        fileListResult(model->key(), {fileListRow(10, "docs", true), fileListRow(16, "alpha", true)})));
    ASSERT_EQ(model->getRowByIDRole(QVariant(16u)), 0);
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(sizeRoles(*model, 16), kNoSize);
    EXPECT_EQ(sizeRoles(*model, 10), (QStringList{"true", "3", "3.5 KB"}));

    // Gone meanwhile: nothing written, the size is kept for its return.
    model->updateFolderInfo(12);
    ASSERT_TRUE(model->onNewData(fileListResult(model->key(), {fileListRow(16, "alpha", true)})));
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(sizeRoles(*model, 16), kNoSize);
    EXPECT_TRUE(model->hasFolderSizeInfo(CSpacePathKey(3, CPath("/docs/sub"), false)));
    EXPECT_TRUE(contract.violations().isEmpty());
}

TEST_F(FileListFolderSizesTest, aRenamedFolderKeepsItsSize)
{
    std::unique_ptr<CFileListProbe> model = modelOf(3, false, {fileListRow(10, "docs", true)});
    ASSERT_TRUE(model);
    model->updateFolderInfo(10);
    ASSERT_TRUE(drainFetch());
    const CSpacePathKey before(3, CPath("/docs"), false);
    ASSERT_TRUE(model->hasFolderSizeInfo(before));

    // An unknown folder or an empty name moves nothing.
    model->moveFolderSizeInfo(CSpacePathKey(3, CPath("/other"), false), QStringLiteral("x"));
    model->moveFolderSizeInfo(before, QString());
    ASSERT_TRUE(model->hasFolderSizeInfo(before));

    model->moveFolderSizeInfo(before, QStringLiteral("papers"));
    EXPECT_FALSE(model->hasFolderSizeInfo(before));
    ASSERT_TRUE(model->onNewData(fileListResult(model->key(), {fileListRow(10, "papers", true)})));
    EXPECT_EQ(sizeRoles(*model, 10), (QStringList{"true", "3", "3.5 KB"}));
}
