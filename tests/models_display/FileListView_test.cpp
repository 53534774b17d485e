#include "DisplayView.h"

#include "models/CFileListModel.h"

#include "support/CScreenshot.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QImage>
#include <QQmlEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

#include <memory>

#include <gtest/gtest.h>

// A folder opened from a Space's root list, drawn by a QML ListView grouped
// by the rows' section: as many delegates as the model has rows, folders
// first, each reading its row's file_fileName.
TEST(FileListView, drawsAChildFolderGroupedByType)
{
    const CTestSettings settings;
    CFileListModel::registerQmlTypes();
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(world.addSpace(3, {{QStringLiteral("OriginalName"), QStringLiteral("Docs")}}));
    world.reload();
    const CTestDataModels started;

    CFileListModel root(1, QStringLiteral("Docs"), QStringLiteral("Docs"), QStringLiteral("Docs"),
                        CSpaceListModel::ActiveSpace, false, CSpaceListModel::ActiveSpaces,
                        CAbstractListModel::SSID_ActiveSpaces, QStringLiteral("file"));
    std::unique_ptr<CFileListModel> child(
        root.createChildModel(3, 12, QStringLiteral("/"), QStringLiteral("reports"), 0));
    ASSERT_TRUE(child);
    // Made for QML to own; here the test holds it, past the view's engine.
    QQmlEngine::setObjectOwnership(child.get(), QQmlEngine::CppOwnership);
    // The child's own fetch (the folder holds nothing in the database yet)
    // comes back first; then the rows the folder shows.
    QSignalSpy fetched(child.get(), &CAbstractListModel::dataFetched);
    ASSERT_TRUE(fetched.wait(10000));
    const auto row = [](unsigned int id, const char* name, bool folder) {
        return CModelData{{CFileListModel::FileID, id},
                          {CFileListModel::SpaceID, 3u},
                          {CFileListModel::FileName, QString::fromLatin1(name)},
                          {CFileListModel::FilePath, QStringLiteral("/reports")},
                          {CFileListModel::Type, folder ? int(CFileListModel::Folder) : int(CFileListModel::File)}};
    };
    CFetchResult rows(CFetchInfo::FullFetch);
    rows.setKey(child->key());
    rows.setFullFetchResult({row(20, "summary.pdf", false), row(21, "2025", true), row(22, "annex.txt", false)});
    ASSERT_TRUE(child->onNewData(rows));
    ASSERT_EQ(child->rowCount(), 3);

    QQuickView view;
    view.rootContext()->setContextProperty(QStringLiteral("_filemodel"), child.get());
    QString error;
    ASSERT_TRUE(showDisplayFixture(view, QStringLiteral("FileList.qml"), error)) << error.toStdString();

    QQuickItem* list = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("rows"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->property("count").toInt(), child->rowCount());
    const QStringList expected = {QStringLiteral("2025"), QStringLiteral("annex.txt"), QStringLiteral("summary.pdf")};
    for (int index = 0; index < expected.size(); ++index) {
        QQuickItem* text = displayItem(list, QStringLiteral("rowText%1").arg(index));
        ASSERT_TRUE(text) << index;
        EXPECT_EQ(text->property("text").toString(), expected.at(index)) << index;
    }
    EXPECT_TRUE(displayItem(list, QStringLiteral("section1")));
    EXPECT_TRUE(displayItem(list, QStringLiteral("section0")));
    const QImage image = view.grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(CScreenshot::requireContent(image));
    EXPECT_FALSE(CScreenshot::save(image, QStringLiteral("file list")).isEmpty());
}
