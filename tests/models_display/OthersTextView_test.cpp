// What another member writes (a Space's name, a file's name, a comment, the
// member's own name in the activities) is drawn as the characters typed:
// a tag is no markup, a picture it names is never fetched, and a mark that
// turns the direction of the text is shown as its code, so it reorders
// nothing on the screen. The models keep the text as it was given.
#include "DisplayView.h"

#include "db/CDBLog.h"
#include "misc/CStringHelper.h"
#include "models/CFileCommentListModel.h"
#include "models/CFileListModel.h"
#include "models/CSpaceListModel.h"
#include "models/CTransferActivityListModel.h"
#include "models/CVersionListModel.h"

#include "support/CLogCapture.h"
#include "support/CLoopbackResponder.h"
#include "support/CScreenshot.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QFont>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTextLayout>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

#include <memory>

#include <gtest/gtest.h>

namespace {

// A child item's text and format of a row delegate.
QQuickItem* othersTextChild(QQuickItem* root, const QString& row, const QString& child)
{
    QQuickItem* item = displayItem(root, row);
    return item ? displayItem(item, child) : nullptr;
}

// Every Text or Label item under root that holds the text: each must draw
// it as plain text.
QList<QQuickItem*> othersTextItemsHolding(QQuickItem* root, const QString& text)
{
    QList<QQuickItem*> found;
    if (!root)
        return found;
    const QVariant shown = root->property("text");
    if (shown.isValid() && root->property("textFormat").isValid() && shown.toString().contains(text))
        found.append(root);
    for (QQuickItem* child : root->childItems())
        found += othersTextItemsHolding(child, text);
    return found;
}

// Whether the characters of part stand left to right on the screen in the
// order they have in text, laid out in one line with that font.
bool othersTextDrawnInTypedOrder(const QString& text, const QFont& font, const QString& part)
{
    const int start = text.indexOf(part);
    if (start < 0 || part.size() < 2)
        return false;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid())
        return false;
    line.setLineWidth(1e6);
    layout.endLayout();
    for (int i = start; i + 1 < start + part.size(); ++i) {
        if (!(line.cursorToX(i) < line.cursorToX(i + 1)))
            return false;
    }
    return true;
}

} // namespace

TEST(OthersTextView, markThatTurnsTheTextIsShownAsItsCode)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\n"
                      "import \".\"\n"
                      "QtObject { function shown(text) { return ShownText.of(text) } }\n",
                      QUrl(QStringLiteral("qrc:/qml/keldarine_qml/OthersTextShown.qml")));
    std::unique_ptr<QObject> shown(component.create());
    ASSERT_TRUE(shown) << component.errorString().toStdString();
    const auto shownOf = [&](const QString& text) {
        QVariant result;
        EXPECT_TRUE(QMetaObject::invokeMethod(shown.get(), "shown", Q_RETURN_ARG(QVariant, result),
                                              Q_ARG(QVariant, text)));
        return result.toString();
    };
    const struct
    {
        QString typed;
        QString drawn;
    } cases[] = {
        // The spoof: what reads "invoiceexe.pdf" is a program.
        {QStringLiteral("invoice\u202Efdp.exe"), QStringLiteral("invoice[U+202E]fdp.exe")},
        {QStringLiteral("\u202Atxt.exe\u202C"), QStringLiteral("[U+202A]txt.exe[U+202C]")},
        {QStringLiteral("\u202Btxt.exe"), QStringLiteral("[U+202B]txt.exe")},
        {QStringLiteral("\u202Dtxt.exe"), QStringLiteral("[U+202D]txt.exe")},
        {QStringLiteral("a\u2066b\u2067c\u2068d\u2069e"), QStringLiteral("a[U+2066]b[U+2067]c[U+2068]d[U+2069]e")},
        {QStringLiteral("\u200Eleft \u200Fright \u061Cmark"), QStringLiteral("[U+200E]left [U+200F]right [U+061C]mark")},
        // Names in scripts written from right to left, and other letters,
        // are drawn as they are.
        {QStringLiteral("\u05D3\u05D5\u05D7 2024.pdf"), QStringLiteral("\u05D3\u05D5\u05D7 2024.pdf")},
        {QStringLiteral("\u062A\u0642\u0631\u064A\u0631.txt"), QStringLiteral("\u062A\u0642\u0631\u064A\u0631.txt")},
        {QStringLiteral("\u00DCber (1) \u6587\u4EF6 \U0001F4C4.txt"), QStringLiteral("\u00DCber (1) \u6587\u4EF6 \U0001F4C4.txt")},
        {QString(), QString()},
    };
    QFont font;
    font.setPixelSize(14);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drawn.toStdString());
        EXPECT_EQ(shownOf(c.typed), c.drawn);
        // The notices (tray balloons, the desktop's notification server)
        // show others' text by the program's C++ rule: the same.
        EXPECT_EQ(CStringHelper::shownText(c.typed), c.drawn);
    }
    // Laid out as the window lays it out: drawn, "fdp.exe" keeps its order;
    // the name as typed would stand reversed.
    EXPECT_TRUE(othersTextDrawnInTypedOrder(shownOf(cases[0].typed), font, QStringLiteral("fdp.exe")));
    EXPECT_FALSE(othersTextDrawnInTypedOrder(cases[0].typed, font, QStringLiteral("fdp.exe")));
}

TEST(OthersTextView, namesCommentsAndActivitiesAreDrawnAsTypedAndFetchNothing)
{
    CLoopbackResponder beacon;
    ASSERT_TRUE(beacon.isListening());
    const QString marks = QStringLiteral("\u202Eevil.exe\u202C \u200Fmark");
    const QString markup = QStringLiteral("<b>bold</b> <img src=\"%1\"> %2")
                               .arg(beacon.url(QStringLiteral("/x.png")).toString(), marks);
    // As the window draws it: each mark as its code.
    const QString drawn = QStringLiteral("<b>bold</b> <img src=\"%1\"> %2")
                              .arg(beacon.url(QStringLiteral("/x.png")).toString(),
                                   QStringLiteral("[U+202E]evil.exe[U+202C] [U+200F]mark"));

    const CTestSettings settings;
    CFileListModel::registerQmlTypes();
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    ASSERT_TRUE(world.addSpace(3, {{QStringLiteral("OriginalName"), markup}}));
    // This installation's member, who may see the others; another member,
    // named with markup, who joined the Space yesterday.
    ASSERT_TRUE(world.addLocalMember(3, 40, QStringLiteral("alice"), 0x7FF));
    ASSERT_TRUE(world.addMember(3, 41, markup, 0x7FF, 51, QStringLiteral("DEVMARKUP")));
    CDBLog joined;
    joined.setSpaceID(3);
    joined.setType(CDBLogType::LT_UserJoined);
    joined.setUserID(41);
    joined.setAddressID(41);
    joined.setTimestamp(QDateTime::currentDateTime().addDays(-1).toUTC());
    ASSERT_TRUE(joined.insert());
    world.reload();
    const CTestDataModels started;
    CLogCapture log;

    // The Space list.
    CSpaceListModel spaces(CSpaceListModel::ActiveSpaces, false, CAbstractListModel::SSID_None,
                           QStringLiteral("space"));
    spaces.refresh();
    ASSERT_TRUE(modelsWaitUntil([&]() { return spaces.getCount() == 1; }, 10000));
    CStringHelper strings;
    QQuickView spacesView;
    spacesView.setResizeMode(QQuickView::SizeRootObjectToView);
    spacesView.resize(640, 480);
    spacesView.rootContext()->setContextProperty(QStringLiteral("_stringhelper"), &strings);
    spacesView.setInitialProperties({{QStringLiteral("spaceModel"), QVariant::fromValue<QObject*>(&spaces)}});
    QString error;
    ASSERT_TRUE(showDisplayUrl(spacesView, QUrl(QStringLiteral("qrc:/qml/keldarine_qml/SpacesScreen.qml")), error))
        << error.toStdString();
    ASSERT_TRUE(modelsWaitUntil(
        [&]() { return othersTextChild(spacesView.rootObject(), QStringLiteral("spaceRow0"), QStringLiteral("rowTitle")); },
        10000));

    // A file of that name in the Space, with a comment that says it again.
    registerSpaceFilterData();
    std::unique_ptr<CFileListModel> files(spaces.createChildModel(3));
    ASSERT_TRUE(files);
    QQmlEngine::setObjectOwnership(files.get(), QQmlEngine::CppOwnership);
    QSignalSpy fetched(files.get(), &CAbstractListModel::dataFetched);
    ASSERT_TRUE(fetched.wait(10000));
    CFetchResult rows(CFetchInfo::FullFetch);
    rows.setKey(files->key());
    rows.setFullFetchResult({CModelData{{CFileListModel::FileID, 20u},
                                        {CFileListModel::SpaceID, 3u},
                                        {CFileListModel::SpaceName, markup},
                                        {CFileListModel::FileName, markup},
                                        {CFileListModel::FilePath, QStringLiteral("/")},
                                        {CFileListModel::SubTitle, QString()},
                                        {CFileListModel::Type, int(CFileListModel::File)}}});
    ASSERT_TRUE(files->onNewData(rows));
    CVersionListModel versions(CAbstractListModel::SSID_None, QStringLiteral("version"));
    CFileCommentListModel comments(CAbstractListModel::SSID_None, QStringLiteral("comment"));
    QQuickView filesView;
    filesView.setResizeMode(QQuickView::SizeRootObjectToView);
    filesView.resize(800, 480);
    filesView.setInitialProperties({{QStringLiteral("rootModel"), QVariant::fromValue<QObject*>(files.get())},
                                    {QStringLiteral("versionModel"), QVariant::fromValue<QObject*>(&versions)},
                                    {QStringLiteral("commentModel"), QVariant::fromValue<QObject*>(&comments)}});
    ASSERT_TRUE(showDisplayUrl(filesView, QUrl(QStringLiteral("qrc:/qml/keldarine_qml/FileListScreen.qml")), error))
        << error.toStdString();
    QQuickItem* fileScreen = filesView.rootObject();
    ASSERT_TRUE(modelsWaitUntil([&]() { return displayItem(fileScreen, QStringLiteral("fileRow0")) != nullptr; }, 10000));
    // The comments of the file open beside the list; their own fetch (none
    // in the database) comes back first, then the rows the test gives.
    QSignalSpy commentsFetched(&comments, &CAbstractListModel::dataFetched);
    filesView.requestActivate();
    fileScreen->forceActiveFocus();
    QMetaObject::invokeMethod(displayItem(fileScreen, QStringLiteral("commentsButton")), "clicked");
    ASSERT_TRUE(commentsFetched.wait(10000));
    CFetchResult commentRows(CFetchInfo::FullFetch);
    commentRows.setKey(comments.key());
    commentRows.setFullFetchResult({CModelData{{CFileCommentListModel::CommentID, 1},
                                               {CFileCommentListModel::SpaceID, 3u},
                                               {CFileCommentListModel::FileID, 20u},
                                               {CFileCommentListModel::Comment, markup},
                                               {CFileCommentListModel::CreatorDisplayName, markup},
                                               {CFileCommentListModel::IsDeleted, false}}});
    ASSERT_TRUE(comments.onNewData(commentRows));
    ASSERT_TRUE(modelsWaitUntil([&]() { return displayItem(fileScreen, QStringLiteral("commentRow0")) != nullptr; }, 10000));

    // The activities: the member's name in the title, the Space's below.
    CTransferActivityListModel activities(false, CAbstractListModel::SSID_None);
    activities.refresh();
    QQuickView activitiesView;
    activitiesView.setResizeMode(QQuickView::SizeRootObjectToView);
    activitiesView.resize(476, 480);
    activitiesView.setInitialProperties(
        {{QStringLiteral("activityModel"), QVariant::fromValue<QObject*>(&activities)}});
    ASSERT_TRUE(showDisplayUrl(activitiesView, QUrl(QStringLiteral("qrc:/qml/keldarine_qml/ActivitiesScreen.qml")),
                               error))
        << error.toStdString();
    QQuickItem* activityScreen = activitiesView.rootObject();
    QString activityTitle;
    ASSERT_TRUE(modelsWaitUntil(
        [&]() {
            QQuickItem* title = othersTextChild(activityScreen, QStringLiteral("activityRow0"), QStringLiteral("rowTitle"));
            activityTitle = title ? title->property("text").toString() : QString();
            return activityTitle.contains(drawn);
        },
        10000))
        << activityTitle.toStdString();

    const struct
    {
        const char* what;
        QQuickItem* item;
        bool whole; // the text is the name alone
    } shown[] = {
        {"the Space's row", othersTextChild(spacesView.rootObject(), QStringLiteral("spaceRow0"), QStringLiteral("rowTitle")), true},
        {"the file's row", othersTextChild(fileScreen, QStringLiteral("fileRow0"), QStringLiteral("rowTitle")), true},
        {"the comment", othersTextChild(fileScreen, QStringLiteral("commentRow0"), QStringLiteral("rowTitle")), true},
        {"the comment's author", othersTextChild(fileScreen, QStringLiteral("commentRow0"), QStringLiteral("rowDetails")), false},
        {"the member in the activity", othersTextChild(activityScreen, QStringLiteral("activityRow0"), QStringLiteral("rowTitle")), false},
        {"the Space below the activity", othersTextChild(activityScreen, QStringLiteral("activityRow0"), QStringLiteral("rowDetails")), false},
    };
    for (const auto& s : shown) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(s.item);
        const QString text = s.item->property("text").toString();
        if (s.whole)
            EXPECT_EQ(text, drawn);
        else
            EXPECT_TRUE(text.contains(drawn)) << text.toStdString();
        EXPECT_EQ(s.item->property("textFormat").toInt(), int(Qt::PlainText));
        EXPECT_TRUE(othersTextDrawnInTypedOrder(text, s.item->property("font").value<QFont>(),
                                                QStringLiteral("evil.exe[U+202C] [U+200F]mark")))
            << text.toStdString();
        // The row is handed the text as the model holds it.
        QQuickItem* row = s.item->parentItem() ? s.item->parentItem()->parentItem() : nullptr;
        while (row && !row->property("details").isValid())
            row = row->parentItem();
        ASSERT_TRUE(row);
        const QString given = row->property(s.item->objectName() == QLatin1String("rowTitle") ? "title" : "details").toString();
        if (s.whole)
            EXPECT_EQ(given, markup);
        else
            EXPECT_TRUE(given.contains(markup)) << given.toStdString();
    }
    // Whatever else of the screens shows the text (headers, tabs) draws it
    // as plain text too.
    for (QQuickView* view : {&spacesView, &filesView, &activitiesView}) {
        for (const QString& text : {markup, drawn}) {
            for (QQuickItem* item : othersTextItemsHolding(view->rootObject(), text))
                EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText)) << item->objectName().toStdString();
        }
    }
    EXPECT_FALSE(CScreenshot::save(spacesView.grabWindow(), QStringLiteral("screen spaces markup name")).isEmpty());
    EXPECT_FALSE(CScreenshot::save(filesView.grabWindow(), QStringLiteral("screen files markup name")).isEmpty());
    EXPECT_FALSE(CScreenshot::save(activitiesView.grabWindow(), QStringLiteral("screen activities markup name")).isEmpty());

    // Drawn and given time to fetch: the picture's address heard nothing.
    modelsWaitUntil([]() { return false; }, 500);
    EXPECT_EQ(beacon.requestCount(), 0) << beacon.requestLines().value(0).toStdString();

    EXPECT_EQ(log.qmlErrors(), 0) << log.messages().join("\n").toStdString();
    EXPECT_EQ(log.assertions(), 0) << log.messages().join("\n").toStdString();
}
