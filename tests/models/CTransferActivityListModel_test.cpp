// The combined transfer and activity list: its modes and section numbers as
// QML sees them, and the root-folder look-up its clicks rely on.
#include "models/CTransferActivityListModel.h"

#include "core/CSpace.h"

#include "CFileRowWorld.h"

#include <QMetaEnum>

#include <gtest/gtest.h>

TEST(TransferActivityModesTest, modeAndSectionNumbersAreThoseQmlAndTheFetchKeysUse)
{
    const QMetaEnum modes = QMetaEnum::fromType<CTransferActivityListModel::Mode>();
    const QList<QPair<const char*, int>> expected = {{"Global", 0}, {"SingleSpace", 1},
                                                     {"SingleSpaceUnViewed", 2}, {"SpaceMember", 3},
                                                     {"User", 4}, {"File", 5}};
    ASSERT_EQ(modes.keyCount(), expected.size());
    for (const auto& key : expected)
        EXPECT_EQ(modes.keyToValue(key.first), key.second) << key.first;
    const QMetaEnum sections = QMetaEnum::fromType<CTransferActivityListModel::SectionIndex>();
    EXPECT_EQ(sections.keyToValue("TransferModelIndex"), 0);
    EXPECT_EQ(sections.keyToValue("ActivityModelIndex"), 1);
}

TEST(TransferActivityModesTest, spaceRootFolderIsFoundForKnownSpacesOnly)
{
    CFileRowWorld world;
    ASSERT_TRUE(world.isValid());

    EXPECT_EQ(CTransferActivityListModel::getSpaceRootFileID(CFileRowWorld::kSpaceID), world.rootFileID());
    EXPECT_EQ(CTransferActivityListModel::getSpaceRootFileID(0), 0u);
    EXPECT_EQ(CTransferActivityListModel::getSpaceRootFileID(99), 0u);
}
