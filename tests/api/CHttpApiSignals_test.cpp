// The hub the local API signals the GUI through: its signals as the GUI
// connects to them, and its end at process exit.
#include "api/CHttpApiSignals.h"

#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QProcess>
#include <QSignalSpy>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Runs after the hub's own destruction at exit: handlers registered before
// a static was created run after it is destroyed.
void reportHubAtExit()
{
    std::printf("instance=%d exists=%d destroyed=%d\n", CHttpApiSignals::instance() != nullptr,
                CHttpApiSignals::exists(), CHttpApiSignals::isDestroyed());
    std::fflush(stdout);
}

} // namespace

KL_TEST_HELPER(httpApiSignalsAtExit)
{
    std::atexit(&reportHubAtExit);
    QCoreApplication app(argc, argv);
    return CHttpApiSignals::instance() && CHttpApiSignals::exists() && !CHttpApiSignals::isDestroyed() ? 0 : 2;
}

TEST(HttpApiSignals, signalsStandInTheOrderTheGuiConnectsTo)
{
    const QStringList expected{
        QStringLiteral("createSpace(QString,bool)"),
        QStringLiteral("inviteMember(uint)"),
        QStringLiteral("showFileVersion(uint,bool,bool,uint,uint,QVariantList)"),
        QStringLiteral("showFileVersions(uint,bool,bool,uint,QVariantList)"),
        QStringLiteral("publishRecentFileVersion(uint,bool,bool,uint,QVariantList)"),
        QStringLiteral("showFileVersionComment(uint,bool,bool,uint,uint,uint,QVariantList)"),
        QStringLiteral("showFileVersionInformation(uint,bool,bool,uint,uint,QVariantList)"),
        QStringLiteral("showFolderInboxInformation(uint,bool,uint,QVariantList)"),
        QStringLiteral("showFileActivities(uint,QString,QDateTime,uint,QString,QString)"),
        QStringLiteral("showActivities()"),
        QStringLiteral("showInvitations()"),
        QStringLiteral("showFileInfo(uint,bool,bool,uint,QVariantList)"),
        QStringLiteral("showSpaceInfo(uint,bool,bool)"),
        QStringLiteral("showSpaceTrash(uint,bool)"),
        QStringLiteral("showSpaceActivities(uint,QString,QDateTime)"),
        QStringLiteral("exportSpaceActivities(uint,QString,QDateTime)"),
    };
    // As the meta object spells them: quint32 is normalised to uint.
    const QMetaObject& meta = CHttpApiSignals::staticMetaObject;
    QStringList signalList;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            signalList.append(QString::fromLatin1(meta.method(i).methodSignature()));
    }
    EXPECT_EQ(signalList, expected);

    CHttpApiSignals* hub = CHttpApiSignals::instance();
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(CHttpApiSignals::instance(), hub);
    EXPECT_TRUE(CHttpApiSignals::exists());
    EXPECT_FALSE(CHttpApiSignals::isDestroyed());
    QSignalSpy shown(hub, &CHttpApiSignals::showSpaceInfo);
    emit hub->showSpaceInfo(7, false, true);
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.at(0).at(0).toUInt(), 7u);
}

TEST(HttpApiSignals, theHubIsGoneOnceTheProcessEnds)
{
    QProcess helper;
    startTestHelper(helper, QStringLiteral("httpApiSignalsAtExit"));
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    EXPECT_TRUE(helper.readAllStandardOutput().contains("instance=0 exists=0 destroyed=1"));
}
