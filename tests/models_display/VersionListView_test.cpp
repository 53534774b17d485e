#include "DisplayView.h"

#include "core/CGuiItemCache.h"
#include "models/CFileListModel.h"
#include "models/CVersionListModel.h"

#include "support/CScreenshot.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QImage>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

#include <gtest/gtest.h>

// A file of three versions from the database, drawn by a QML ListView over
// "_versionModel" sectioned by "section": the current version (2) first,
// under "true", the others under "false".
TEST(VersionListView, showsTheCurrentVersionUnderTrue)
{
    const CTestSettings settings;
    CVersionListModel::registerQmlTypes();
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(world.addSpace(3, {{QStringLiteral("OriginalName"), QStringLiteral("Docs")}}));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, "
                                                 "GlobalID, Path, Name, CurrentVersionID, CurrentVersionIDInFS) "
                                                 "VALUES (5, 3, 21, 4, 1.0e12, ?, '/', 'a.txt', 41, 41)"),
                                  {QByteArray(32, 'F')}));
    for (const unsigned int number : {1u, 2u, 3u})
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, "
                           "Flags, GlobalID, ResourceID) VALUES (?, 3, 5, 21, 1.0e12, 10, ?, 0, ?, 'RES')"),
            {39 + number, number, QByteArray::number(39 + number).rightJustified(32, 'V')}));
    world.reload();
    CGuiItemCache::instance()->invalidateSpace(3);
    const CTestDataModels started;

    CVersionListModel versions(CAbstractListModel::SSID_None, QStringLiteral("version"));
    CFileListModel::setVersionModel(&versions);
    QSignalSpy fetched(&versions, &CAbstractListModel::dataFetched);
    versions.refresh(QVariant(5u));
    ASSERT_TRUE(fetched.wait(10000));
    ASSERT_EQ(versions.rowCount(), 3);

    QQuickView view;
    view.rootContext()->setContextProperty(QStringLiteral("_versionModel"), CFileListModel::getVersionModel());
    QString error;
    ASSERT_TRUE(showDisplayFixture(view, QStringLiteral("VersionList.qml"), error)) << error.toStdString();

    QQuickItem* list = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("rows"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->property("count").toInt(), 3);
    const QStringList expected = {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1")};
    for (int index = 0; index < expected.size(); ++index) {
        QQuickItem* text = displayItem(list, QStringLiteral("rowText%1").arg(index));
        ASSERT_TRUE(text) << index;
        EXPECT_EQ(text->property("text").toString(), expected.at(index)) << index;
    }
    QQuickItem* current = displayItem(list, QStringLiteral("sectiontrue"));
    QQuickItem* others = displayItem(list, QStringLiteral("sectionfalse"));
    ASSERT_TRUE(current);
    ASSERT_TRUE(others);
    EXPECT_LT(current->y(), others->y());
    const QImage image = view.grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(CScreenshot::requireContent(image));
    EXPECT_FALSE(CScreenshot::save(image, QStringLiteral("version list")).isEmpty());
    CFileListModel::setVersionModel(nullptr);
}
