#include "DisplayView.h"

#include "models/CSpaceFileListModel.h"

#include "support/CRecordingPresenter.h"
#include "support/CScreenshot.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QImage>
#include <QSignalSpy>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <memory>

// The active Spaces screen over its facade in a real window: the Space rows
// first, then the search's file rows, each drawn with its own section's
// roles; grabbed and kept as a PNG for review.
TEST(SpaceFileListView, drawsSpaceRowsThenFileRows)
{
    CDisplaySpaces world;
    ASSERT_TRUE(world.isValid());

    CSpaceFileListModel facade(CSpaceListModel::ActiveSpaces, false, CAbstractListModel::SSID_ActiveSpaces);
    QSignalSpy fetched(facade.fileListModel(), &CAbstractListModel::dataFetched);
    facade.init();
    ASSERT_TRUE(modelsWaitUntil([&]() { return facade.spaceListModel()->getCount() == 2; }, 10000));
    // The file section's own first fetch (nothing searched yet) must be in
    // before the search's rows are handed to it, or it replaces them.
    ASSERT_TRUE(modelsWaitUntil([&]() { return fetched.count() > 0; }, 10000));
    // What a global search would find, handed to the file section as its
    // fetcher will once the file views fill it.
    CFetchResult found(CFetchInfo::FullFetch);
    found.setKey(facade.fileListModel()->key());
    found.setFullFetchResult({{{CFileListModel::FileID, 70}, {CFileListModel::FileName, QStringLiteral("receipt.pdf")}},
                              {{CFileListModel::FileID, 71}, {CFileListModel::FileName, QStringLiteral("beach.jpg")}}});
    ASSERT_TRUE(facade.fileListModel()->onNewData(found));
    ASSERT_EQ(facade.rowCount(), 4);

    QQuickView view;
    view.rootContext()->setContextProperty(QStringLiteral("_spacemodel"), &facade);
    QString error;
    ASSERT_TRUE(showDisplayFixture(view, QStringLiteral("SpaceFileList.qml"), error)) << error.toStdString();

    QQuickItem* rows = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("rows"));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->property("count").toInt(), 4);
    const QStringList expected = {QStringLiteral("Holiday photos (space)"), QStringLiteral("Tax 2026 (space)"),
                                  QStringLiteral("beach.jpg"), QStringLiteral("receipt.pdf")};
    for (int row = 0; row < expected.size(); ++row) {
        QQuickItem* text = displayItem(rows, QStringLiteral("rowText%1").arg(row));
        ASSERT_TRUE(text) << row;
        EXPECT_EQ(text->property("text").toString(), expected.at(row)) << row;
    }

    // Each row coloured by its own section: blue Spaces, green files.
    const QImage image = view.grabWindow();
    ASSERT_FALSE(image.isNull());
    QQuickItem* spaceRow = displayItem(rows, QStringLiteral("rowText0"))->parentItem();
    QQuickItem* fileRow = displayItem(rows, QStringLiteral("rowText3"))->parentItem();
    const QPointF spacePoint = spaceRow->mapToScene(QPointF(spaceRow->width() - 4, 4));
    const QPointF filePoint = fileRow->mapToScene(QPointF(fileRow->width() - 4, 4));
    const qreal scale = image.width() / qreal(view.width());
    EXPECT_EQ(QColor(image.pixel((spacePoint * scale).toPoint())).blue(), 0xff);
    EXPECT_EQ(QColor(image.pixel((filePoint * scale).toPoint())), QColor("#e8ffe0"));
    EXPECT_TRUE(CScreenshot::requireContent(image));
    EXPECT_FALSE(CScreenshot::save(image, QStringLiteral("space file list")).isEmpty());
}

// A Space action called from QML through "_spacemodel" with a row the facade
// handed out: the rename question names the Space and the new name.
TEST(SpaceFileListView, aRenameFromQmlAsksAboutTheSpace)
{
    const CTestSettings settings;
    registerSpaceFilterData();
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(world.addSpace(1, {{QStringLiteral("OriginalName"), QStringLiteral("Holiday photos")}}));
    world.reload();
    const CTestDataModels started;
    const std::shared_ptr<CRecordingPresenter> presenter = CRecordingPresenter::install();

    CSpaceFileListModel facade(CSpaceListModel::ActiveSpaces, false, CAbstractListModel::SSID_ActiveSpaces);
    facade.init();
    ASSERT_TRUE(modelsWaitUntil([&]() { return facade.spaceListModel()->getCount() == 1; }, 10000));

    QQuickView view;
    view.rootContext()->setContextProperty(QStringLiteral("_spacemodel"), &facade);
    QString error;
    ASSERT_TRUE(showDisplayFixture(view, QStringLiteral("SpaceFolderAction.qml"), error)) << error.toStdString();
    ASSERT_TRUE(QMetaObject::invokeMethod(view.rootObject(), "rename", Q_ARG(QVariant, 1u),
                                          Q_ARG(QVariant, QStringLiteral("Photos"))));
    ASSERT_TRUE(presenter->waitForChoices(1));
    const CChoiceRequest request = presenter->choices().last().request;
    EXPECT_EQ(request.title(), QStringLiteral("Rename Space Holiday photos to Photos?\nPending uploads will be canceled."));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(request),
              (QList<QPair<int, QString>>{{0, QStringLiteral("0x10000000")}, {22, QStringLiteral("Rename")}}));
    presenter->answerChoice(0);
    CNativeDialogPresenterService::install(nullptr);
}
