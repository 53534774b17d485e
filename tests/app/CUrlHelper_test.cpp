// Opening URLs with the desktop's launcher (a recorder first on PATH) and
// the conversions between file URLs and paths the screens use.
#include "app/CUrlHelper.h"

#include "kernel/CSwitchBoard.h"
#include "support/CLauncherRecorder.h"
#include "support/CLogCapture.h"
#include "support/CTestHome.h"

#include <QSignalSpy>
#include <QStandardPaths>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(UrlHelperOpen, theLauncherRunsWithoutOurLibraryVariablesWhichStayAsTheyWere)
{
    CLauncherRecorder recorder;
    ASSERT_TRUE(recorder.isValid());
    const QUrl url(QStringLiteral("https://host.example/help?topic=a%20b#part"));
    struct Case
    {
        QByteArray value;
        QString childSees;  // null: not set at all
    };
    // A variable set but empty is left to the child as it is.
    const Case cases[] = {{"/x", QString()}, {"", QLatin1String("")}};
    int calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.constData());
        CScopedEnv libraryPath("LD_LIBRARY_PATH", c.value);
        CScopedEnv preload("LD_PRELOAD", c.value.isEmpty() ? c.value : QByteArray("/y"));
        EXPECT_TRUE(CUrlHelper::openUrl(url));
        const QList<CLauncherCall> seen = recorder.waitForCalls(++calls);
        ASSERT_EQ(seen.size(), calls);
        EXPECT_EQ(seen.last().arguments, QStringList{QString::fromLatin1(url.toEncoded())});
        EXPECT_EQ(seen.last().ldLibraryPath, c.childSees);
        EXPECT_EQ(seen.last().ldPreload, c.childSees);
        EXPECT_EQ(qgetenv("LD_LIBRARY_PATH"), c.value);
        EXPECT_EQ(qgetenv("LD_PRELOAD"), c.value.isEmpty() ? c.value : QByteArray("/y"));
    }
}

TEST(UrlHelperOpen, openingFromThreadsNeverChangesTheEnvironmentOthersRead)
{
    CLauncherRecorder recorder;
    ASSERT_TRUE(recorder.isValid());
    CScopedEnv libraryPath("LD_LIBRARY_PATH", "/x");
    CScopedEnv preload("LD_PRELOAD", "/y");
    std::atomic<bool> done{false};
    std::atomic<int> changed{0};
    std::thread reader([&]() {
        while (!done) {
            // Plain getenv: no lock and no allocation, as a thread of a
            // library would read it.
            const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
            const char* preload = std::getenv("LD_PRELOAD");
            if (!libraryPath || std::strcmp(libraryPath, "/x") != 0 || !preload || std::strcmp(preload, "/y") != 0)
                ++changed;
        }
    });
    std::atomic<int> opened{0};
    std::vector<std::thread> openers;
    for (int i = 0; i < 4; ++i) {
        openers.emplace_back([&, i]() {
            for (int j = 0; j < 3; ++j) {
                const QUrl url(QStringLiteral("https://host.example/%1/%2").arg(i).arg(j));
                opened += CUrlHelper::openUrl(url) ? 1 : 0;
            }
        });
    }
    for (std::thread& opener : openers)
        opener.join();
    done = true;
    reader.join();
    EXPECT_EQ(opened.load(), 12);
    EXPECT_EQ(changed.load(), 0);
    const QList<CLauncherCall> calls = recorder.waitForCalls(12);
    ASSERT_EQ(calls.size(), 12);
    for (const CLauncherCall& call : calls) {
        EXPECT_TRUE(call.ldLibraryPath.isNull());
        EXPECT_TRUE(call.ldPreload.isNull());
    }
}

TEST(UrlHelperOpen, withoutAnyLauncherTheOpeningFails)
{
    CLauncherRecorder recorder;
    ASSERT_TRUE(recorder.isValid());
    // Only the recorder's folder, without its launchers.
    for (const QString& tool : {QStringLiteral("xdg-open"), QStringLiteral("kfmclient"), QStringLiteral("gnome-open")})
        ASSERT_TRUE(recorder.remove(tool));
    CScopedEnv onlyRecorder("PATH", QFile::encodeName(recorder.folder()));
    EXPECT_FALSE(CUrlHelper::openUrl(QUrl(QStringLiteral("https://host.example/"))));
    EXPECT_TRUE(recorder.calls().isEmpty());
}

TEST(UrlHelperConversions, localFileUrlsBecomePathsAndAnythingElseNothing)
{
    struct Case
    {
        QUrl url;
        QString path;
        QString guiPath;
        int assertions;
    };
    const Case cases[] = {
        {QUrl::fromLocalFile(QStringLiteral("/tmp/a b/c#d.txt")), QStringLiteral("/tmp/a b/c#d.txt"),
         QStringLiteral("/tmp/a b/c#d.txt"), 0},
        {QUrl(QStringLiteral("file:///tmp/folder/")), QStringLiteral("/tmp/folder/"), QStringLiteral("/tmp/folder"), 0},
        {QUrl(QStringLiteral("http://host.example/tmp/a")), QString(), QString(), 1},
        {QUrl(), QString(), QString(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        CLogCapture log;
        EXPECT_EQ(CUrlHelper::localFileUrlToString(c.url), c.path);
        EXPECT_EQ(CUrlHelper::localFileUrlToGuiString(c.url), c.guiPath);
        EXPECT_EQ(log.assertions(QStringLiteral("!url.isEmpty() && url.isLocalFile()")), 2 * c.assertions);
    }
    EXPECT_EQ(CUrlHelper::localFileUrlsToString({}), QStringList());
    EXPECT_EQ(CUrlHelper::localFileUrlsToString({QUrl::fromLocalFile(QStringLiteral("/a")),
                                                 QUrl(QStringLiteral("http://h/b"))}),
              (QStringList{QStringLiteral("/a"), QString()}));

    CLogCapture log;
    EXPECT_TRUE(CUrlHelper::localFileUrlFromString(QString()).isEmpty());
    EXPECT_EQ(log.assertions(QStringLiteral("!str.isEmpty()")), 1);
    EXPECT_EQ(CUrlHelper::localFileUrlFromString(QStringLiteral("/tmp/a b")), QUrl(QStringLiteral("file:///tmp/a%20b")));
    EXPECT_EQ(CUrlHelper::toFullyEncodedString(QUrl(QStringLiteral("http://h/ä b?q=ü"))),
              QStringLiteral("http://h/%C3%A4%20b?q=%C3%BC"));
    EXPECT_EQ(CUrlHelper::getDocumentsFolder(),
              QUrl::fromLocalFile(QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0)));
}

TEST(UrlHelperIncoming, aHandedUrlReachesTheSwitchboard)
{
    CUrlHelper helper;
    QSignalSpy spy(CSwitchBoard::instance(), &CSwitchBoard::incomingUrlReceived);
    const QUrl url(QStringLiteral("keldarine://open?space=1"));
    helper.handleUrl(url);
    // Queued: it arrives through the event loop.
    EXPECT_TRUE(spy.isEmpty());
    ASSERT_TRUE(spy.wait(5000));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.first().first().toUrl(), url);
}

} // namespace
