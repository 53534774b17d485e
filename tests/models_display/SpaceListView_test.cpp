#include "DisplayView.h"

#include "models/CCacheContext.h"
#include "models/CErrorList.h"
#include "models/CSpaceListModel.h"

#include "support/CScreenshot.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QColor>
#include <QImage>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

// A Space list drawn by QML in a real window: the rows' names, the error
// count and a size text, grabbed and kept as a PNG for review.
TEST(SpaceListView, drawsTheSpaceNamesOfTheUnfilteredList)
{
    CDisplaySpaces world;
    ASSERT_TRUE(world.isValid());

    CSpaceListModel list(CSpaceListModel::ActiveSpaces, true, CAbstractListModel::SSID_None,
                         QStringLiteral("space"));
    list.refresh();
    ASSERT_TRUE(modelsWaitUntil([&]() { return list.getCount() == 2; }, 10000));

    CCacheContext cache;
    CErrorList::instance()->showError(QStringLiteral("ic_alert"), QStringLiteral("Offline"), 0, QString());

    QQuickView view;
    view.rootContext()->setContextProperty(QStringLiteral("_unfilteredSpaceListModel"), &list);
    view.rootContext()->setContextProperty(QStringLiteral("_errorList"), CErrorList::instance());
    view.rootContext()->setContextProperty(QStringLiteral("_cache"), &cache);
    QString error;
    ASSERT_TRUE(showDisplayFixture(view, QStringLiteral("SpaceList.qml"), error)) << error.toStdString();

    // What the bindings read, as QML shows it.
    QQuickItem* errors = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("errors"));
    QQuickItem* size = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("size"));
    QQuickItem* spaces = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("spaces"));
    ASSERT_TRUE(errors && size && spaces);
    EXPECT_EQ(errors->property("text").toString(), QStringLiteral("Errors: 1"));
    EXPECT_EQ(size->property("text").toString(), QStringLiteral("Cache: 1.5 KB"));
    EXPECT_EQ(spaces->property("count").toInt(), 2);

    const QImage image = view.grabWindow();
    ASSERT_FALSE(image.isNull());
    // Pixels of the row colours and of text: more than a blank window has.
    int coloured = 0;
    const QRgb background = qRgb(255, 255, 255);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            coloured += image.pixel(x, y) != background ? 1 : 0;
    EXPECT_GT(coloured, image.width() * image.height() / 20);

    EXPECT_TRUE(CScreenshot::requireContent(image));
    EXPECT_FALSE(CScreenshot::save(image, QStringLiteral("space list")).isEmpty());
    CErrorList::instance()->setErrors({});
}
