#include "models/CFileListModel.h"

#include "support/CLogCapture.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestDataModels.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

CSpaceModelKey fileListKey(unsigned int spaceID, const QString& folder)
{
    return CSpaceModelKey(CSpacePathKey(spaceID, CPath(folder), false), CSpaceListModel::ActiveSpaces, 0, QString());
}

} // namespace

TEST(FileListModel, aSearchListOverSpacesStartsEmptyAndLoadsNoRows)
{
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
