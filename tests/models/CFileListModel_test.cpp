#include "models/CFileListModel.h"

#include "CFileListTestRows.h"
#include "core/CSpace.h"
#include "support/CLogCapture.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestDataModels.h"
#include "support/CTestSpaces.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <memory>

#include <gtest/gtest.h>

using namespace filelisttest;

namespace {

CSpaceModelKey fileListKey(unsigned int spaceID, const QString& folder)
{
    return CSpaceModelKey(CSpacePathKey(spaceID, CPath(folder), false), CSpaceListModel::ActiveSpaces, 0, QString());
}

} // namespace

TEST(FileListModel, aSearchListOverSpacesStartsEmptyAndLoadsNoRows)
{
    // The fetcher answers a folder of a Space that exists.
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(world.addSpace(3));
    world.reload();
    CTestDataModels started;
    CFileListModel model(0, QString(), QString(), QString(), CSpaceListModel::ActiveSpace, false,
                         CSpaceListModel::ActiveSpaces, CAbstractListModel::SSID_None, QStringLiteral("file"));
    CModelContract contract(&model);
    EXPECT_EQ(model.roleNames().value(CFileListModel::FileID), QByteArray("file_fileID"));
    EXPECT_EQ(model.roleNames().value(CFileListModel::CanDeleteFinally), QByteArray("file_canDeleteFinally"));
    EXPECT_EQ(model.spaceModelKey().spaceFilters(), CSpaceListModel::SpaceFilters(CSpaceListModel::ActiveSpaces));

    QSignalSpy fetched(&model, &CAbstractListModel::dataFetched);
    model.init();
    ASSERT_TRUE(fetched.wait(10000));
    EXPECT_EQ(model.getCount(), 0);
    EXPECT_TRUE(model.isFetchResultEmpty());

    // A folder's key, equal by value to the one the answer carries back.
    model.refresh(QVariant::fromValue(fileListKey(3, QStringLiteral("/docs"))));
    ASSERT_TRUE(fetched.wait(10000));
    EXPECT_EQ(model.spaceModelKey(), fileListKey(3, QStringLiteral("/docs")));
    EXPECT_TRUE(contract.violations().isEmpty());
}

TEST(FileListModel, keysOtherThanASpaceModelKeyAreRefused)
{
    CFileListModel model(0, QString(), QString(), QString(), CSpaceListModel::ActiveSpace, true,
                         CSpaceListModel::ActiveSpaces | CSpaceListModel::HasTrashedPaths,
                         CAbstractListModel::SSID_Trash, QStringLiteral("file"));
    const QVariant before = model.key();
    QSignalSpy sent(&model, &CDataListModel::fetchNewData);
    CLogCapture log;
    model.refresh(QVariant(7));
    EXPECT_EQ(log.assertions(QStringLiteral("key.userType() == qMetaTypeId<CSpaceModelKey>()")), 1);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(model.key(), before);
    EXPECT_TRUE(model.spaceModelKey().pathKey().isTrashed());
}

TEST(FileListModel, spaceModelKeysCompareByEveryPart)
{
    CSpaceModelKey::registerMetaType();
    const CSpaceModelKey key = fileListKey(3, QStringLiteral("/docs"));
    const struct
    {
        const char* name;
        CSpaceModelKey other;
        bool equal;
    } cases[] = {
        {"same", fileListKey(3, QStringLiteral("/docs")), true},
        {"other Space", fileListKey(4, QStringLiteral("/docs")), false},
        {"other folder", fileListKey(3, QStringLiteral("/doc")), false},
        {"trash", CSpaceModelKey(CSpacePathKey(3, CPath(QStringLiteral("/docs")), true), CSpaceListModel::ActiveSpaces, 0, QString()), false},
        {"filters", CSpaceModelKey(CSpacePathKey(3, CPath(QStringLiteral("/docs")), false), CSpaceListModel::InactiveSpaces, 0, QString()), false},
        {"number", CSpaceModelKey(CSpacePathKey(3, CPath(QStringLiteral("/docs")), false), CSpaceListModel::ActiveSpaces, 1, QString()), false},
        {"text", CSpaceModelKey(CSpacePathKey(3, CPath(QStringLiteral("/docs")), false), CSpaceListModel::ActiveSpaces, 0, QStringLiteral("x")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QVariant::fromValue(key) == QVariant::fromValue(c.other), c.equal);
        // A strict order: exactly one of less, greater or equal.
        EXPECT_EQ(int(key < c.other) + int(c.other < key) + int(c.equal), 1);
    }
}

// Folders stay before files whichever way the list is sorted; names compare
// naturally (file2 before file10), times by SortTime; QML's section is the
// row's type.
TEST(FileListModel, foldersComeFirstInEverySortOrder)
{
    const struct
    {
        CAbstractListModel::SortType sortType;
        QStringList expected;
    } cases[] = {
        {CAbstractListModel::AlphabeticalAsc, {"a", "B", "file2", "File3", "file10"}},
        {CAbstractListModel::AlphabeticalDesc, {"B", "a", "file10", "File3", "file2"}},
        // SortTime follows the ID: B 1, a 2, file10 3, file2 4, File3 5.
        {CAbstractListModel::NumericalAsc, {"B", "a", "file10", "file2", "File3"}},
        {CAbstractListModel::NumericalDesc, {"a", "B", "File3", "file2", "file10"}},
    };
    const CModelDataList rows = {fileListRow(3, "file10", false), fileListRow(2, "a", true), fileListRow(4, "file2", false),
                                 fileListRow(1, "B", true), fileListRow(5, "File3", false)};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.sortType));
        CFileListProbe model;
        CModelContract contract(&model);
        const QVariant key = QVariant::fromValue(fileListFolderKey(3, "/"));
        model.setKey(key);
        model.sort(c.sortType, false);
        ASSERT_TRUE(model.onNewData(fileListResult(key, rows)));
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names << model.data(model.index(row), FL::FileName).toString();
        EXPECT_EQ(names, c.expected);
        EXPECT_EQ(model.data(model.index(0), CAbstractListModel::Section), QVariant(int(FL::Folder)));
        EXPECT_EQ(model.data(model.index(4), CAbstractListModel::Section), QVariant(int(FL::File)));
        EXPECT_TRUE(contract.violations().isEmpty());
    }
}

TEST(FileListModel, rolesAndNaturalComparisonAreTheModelsOwn)
{
    CFileListProbe model;
    const QHash<int, QByteArray> names = model.roleNames();
    EXPECT_EQ(names.value(FL::SpaceSupportsZODa3), QByteArray("file_spaceSupportsZODa3"));
    EXPECT_EQ(names.value(FL::RecentVersionProgress), QByteArray("file_recentVersionProgress"));
    EXPECT_EQ(names.value(FL::SortTime), QByteArray("file_sortTime"));
    EXPECT_EQ(int(FL::SortTime), 96);
    for (const char* role : {"SpaceName", "CreatorDisplayName", "FilePath", "FileName",
                             "RecentVersionCreatorDisplayName"})
        EXPECT_TRUE(model.isNaturalStrCompareRole(QString::fromLatin1(role))) << role;
    EXPECT_FALSE(model.isNaturalStrCompareRole(QStringLiteral("SubTitle")));
    EXPECT_TRUE(model.isNaturalStrCompareRole(int(FL::RecentVersionCreatorDisplayName)));
    EXPECT_FALSE(model.isNaturalStrCompareRole(int(FL::SortTime)));
    // The combined list's model: no folder of its own.
    EXPECT_EQ(model.fileID(), 0u);
    EXPECT_TRUE(model.name().isEmpty() && model.path().isEmpty() && model.spaceName().isEmpty());
    EXPECT_EQ(model.spaceID(), 0u);
}

// Every shown file row is found under its recent version's resource, two
// rows of one resource both; folders and hidden rows are not.
TEST(FileListModel, resourcesLeadToEveryShownFileRow)
{
    CFileListProbe model;
    const QVariant key = QVariant::fromValue(fileListFolderKey(3, "/"));
    model.setKey(key);
    CModelDataList rows = {fileListRow(1, "one", false), fileListRow(2, "two", false), fileListRow(3, "box", true),
                           fileListRow(4, "other", false)};
    rows[0].insert(FL::RecentVersionResourceID, QByteArray("R1"));
    rows[1].insert(FL::RecentVersionResourceID, QByteArray("R1"));
    rows[2].insert(FL::RecentVersionResourceID, QByteArray("R9"));
    rows[3].insert(FL::RecentVersionResourceID, QByteArray("R2"));
    ASSERT_TRUE(model.onNewData(fileListResult(key, rows)));
    EXPECT_EQ(model.fileIDsOfResource("R1"), (QList<QVariant>{1u, 2u}));
    EXPECT_TRUE(model.fileIDsOfResource("R9").isEmpty());
    model.filter(FL::FileName, QStringLiteral("o"));
    // Rebuilt with the next result from the rows then shown.
    ASSERT_TRUE(model.onNewData(fileListResult(key, rows)));
    EXPECT_EQ(model.fileIDsOfResource("R1"), (QList<QVariant>{1u, 2u}));
    model.filter(FL::FileName, QStringLiteral("other"));
    ASSERT_TRUE(model.onNewData(fileListResult(key, rows)));
    EXPECT_TRUE(model.fileIDsOfResource("R1").isEmpty());
    EXPECT_EQ(model.fileIDsOfResource("R2"), (QList<QVariant>{4u}));
}

namespace {

// Spaces of the file list tests: "Docs" (3) and an archived one (4), the
// local user allowed to change files in 3 only.
class FileListSpacesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(m_World->addSpace(3, {{"OriginalName", QStringLiteral("Docs")}, {"LocalUser", 31}}));
        ASSERT_TRUE(m_World->addMember(3, 31, QStringLiteral("alice"), 0x7FF, 0, QString()));
        ASSERT_TRUE(m_World->addSpace(4, {{"OriginalName", QStringLiteral("Old")},
                                          {"Phase", int(CSpace::P_ARCHIVED)},
                                          {"LocalUser", 41}}));
        ASSERT_TRUE(m_World->addMember(4, 41, QStringLiteral("alice"), 0x001, 0, QString()));
        m_World->reload();
        ASSERT_TRUE(m_World->space(3));
    }

    const CTestDataModels m_Started;
    std::unique_ptr<CTestSpaces> m_World;
};

} // namespace

TEST_F(FileListSpacesTest, aChildModelShowsItsFolderUnderTheSpaceName)
{
    const struct
    {
        unsigned int spaceID;
        CSpaceListModel::SpaceType type;
        const char* spaceName;
    } cases[] = {
        {3, CSpaceListModel::ActiveSpace, "Docs"},
        {4, CSpaceListModel::ArchivedSpace, "Old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spaceID);
        CFileListProbe list;
        CModelContract contract(&list);
        const QVariant key = QVariant::fromValue(fileListFolderKey(c.spaceID, "/a"));
        list.setKey(key);
        CModelData folder = fileListRow(12, "b", true, c.spaceID, "/a");
        folder.insert(FL::SpaceName, QString::fromLatin1(c.spaceName));
        ASSERT_TRUE(list.onNewData(fileListResult(key, {folder})));
        // A combined list learns the Space's name from the row it opens.
        QSignalSpy spaceNameChanged(&list, &CFileListModel::spaceNameChanged);
        QSignalSpy sent(&list, &CDataListModel::fetchNewData);
        std::unique_ptr<CFileListModel> child(list.createChildModel(12));
        ASSERT_TRUE(child);
        EXPECT_EQ(spaceNameChanged.count(), 1);
        EXPECT_EQ(child->name(), QStringLiteral("b"));
        EXPECT_EQ(child->path(), QStringLiteral("%1/a/b").arg(QLatin1String(c.spaceName)));
        EXPECT_EQ(child->spaceName(), QLatin1String(c.spaceName));
        EXPECT_EQ(child->spaceType(), c.type);
        EXPECT_EQ(child->fileID(), 12u);
        EXPECT_EQ(child->spaceID(), c.spaceID);
        EXPECT_EQ(child->pathAndName(), QStringLiteral("/a/b"));
        EXPECT_EQ(child->pathAndName(true), QStringLiteral("/a/b/"));
        EXPECT_EQ(child->spaceModelKey().pathKey(), CSpacePathKey(c.spaceID, CPath("/a/b"), false));
        EXPECT_EQ(QQmlEngine::objectOwnership(child.get()), QQmlEngine::JavaScriptOwnership);
        // The child fetched its folder; the parent sent nothing.
        EXPECT_TRUE(sent.isEmpty());
        EXPECT_TRUE(contract.violations().isEmpty());
    }
}

TEST_F(FileListSpacesTest, aChildModelNeedsARowAndASpace)
{
    CFileListProbe list;
    const QVariant key = QVariant::fromValue(fileListFolderKey(3, "/"));
    list.setKey(key);
    CModelData noName = fileListRow(13, "c", true);
    noName.remove(FL::FileName);
    noName.insert(FL::SpaceName, QStringLiteral("Docs"));
    ASSERT_TRUE(list.onNewData(fileListResult(key, {noName})));
    CLogCapture log;
    EXPECT_EQ(list.createChildModel(99), nullptr);
    EXPECT_EQ(list.createChildModel(13), nullptr);
    EXPECT_EQ(list.createChildModel(3, 12, QStringLiteral("/"), QString()), nullptr);
    EXPECT_EQ(list.createChildModel(0, 12, QStringLiteral("/"), QStringLiteral("b")), nullptr);
    // A Space that is gone.
    EXPECT_EQ(list.createChildModel(77, 12, QStringLiteral("/"), QStringLiteral("b")), nullptr);
    EXPECT_EQ(log.assertions(QStringLiteral("!row.isEmpty()")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("row.contains(role)")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("spaceID && fileID && !path.isEmpty() && !name.isEmpty()")), 2);
    EXPECT_EQ(log.assertions(QStringLiteral("space")), 1);
    EXPECT_EQ(CFileListModel::getSpaceRootFileID(77), 0u);
}

// The rights are asked for once, however often QML reads before they
// arrive; a change of the Space makes the next reading ask again.
TEST_F(FileListSpacesTest, editRightIsAskedOnceAndAgainAfterASpaceChange)
{
    const struct
    {
        unsigned int spaceID;
        bool canEdit;
    } cases[] = {{3, true}, {4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spaceID);
        CFileListProbe model;
        model.setKey(QVariant::fromValue(fileListFolderKey(c.spaceID, "/")));
        QSignalSpy permission(&model, &CFileListModel::permissionChanged);
        EXPECT_FALSE(model.canEditCurrentSpace());
        EXPECT_FALSE(model.canEditCurrentSpace());
        ASSERT_TRUE(drainFetch());
        EXPECT_EQ(permission.count(), 1);
        EXPECT_EQ(model.canEditCurrentSpace(), c.canEdit);
        ASSERT_TRUE(drainFetch());
        EXPECT_EQ(permission.count(), 1);

        model.onSpaceModified(c.spaceID + 10);
        EXPECT_EQ(model.canEditCurrentSpace(), c.canEdit);
        ASSERT_TRUE(drainFetch());
        EXPECT_EQ(permission.count(), 1);
        model.onSpaceModified(c.spaceID);
        EXPECT_EQ(model.canEditCurrentSpace(), c.canEdit);
        ASSERT_TRUE(drainFetch());
        EXPECT_EQ(permission.count(), 2);
    }
}

TEST(FileListModel, qmlKnowsTheTypeButCannotMakeIt)
{
    CFileListModel::registerQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.0\nimport com.keldarine.filelistmodel 1.0\n"
                      "QtObject { property int folder: FileListModel.Folder; property int role: FileListModel.SortTime }",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("folder").toInt(), 1);
    EXPECT_EQ(object->property("role").toInt(), 96);

    QQmlComponent making(&engine);
    making.setData("import com.keldarine.filelistmodel 1.0\nFileListModel {}", QUrl());
    EXPECT_TRUE(making.isError());
    EXPECT_TRUE(making.errorString().contains(QStringLiteral("Error! Can't create type FileListModel!")))
        << making.errorString().toStdString();
}
