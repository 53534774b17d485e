// The settings context over a settings store loaded from a throw-away home:
// what its properties write, what they signal, and the per-user UI store.
#include "models/CSettingsContext.h"

#include "kernel/CSettings.h"
#include "transfer/ATransferManager.h"

#include "support/CLogCapture.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The UI store lives in the test program's configuration folder (named as
// the process entry names the program's): each test starts and ends without
// its group.
void clearSettingsUiStore()
{
    if (QCoreApplication::organizationName().isEmpty())
        QCoreApplication::setOrganizationName(QStringLiteral("keldarine"));
    QSettings store;
    store.remove(QStringLiteral("qml"));
    store.sync();
}

class SettingsContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearSettingsUiStore();
        m_Settings = m_World.load();
        // The load's own change notices are on their way: let them pass
        // before a test counts signals.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        drainFetch();
        QCoreApplication::processEvents();
        clearSettingsUiStore();
    }

    // What the user's settings file holds for a key of group "Settings".
    QVariant settingInFile(const char* key)
    {
        m_Settings->saved()->sync();
        QSettings file(m_World.settingsFile(), QSettings::IniFormat);
        return file.value(QStringLiteral("Settings/") + QLatin1String(key));
    }

    CTestSettings m_World;
    CSettings* m_Settings = nullptr;
};

// Keeps the Spaces whose running downloads were stopped.
class CStoppedDownloadsRecorder : public ATransferManager
{
public:
    void stopCurrentDownloads(quint32 spaceID) override
    {
        QMutexLocker lock(&m_Mutex);
        m_Stopped.append(spaceID);
    }
    void cancelDownloads(quint32, const QList<QByteArray>&) override {}
    void transferEnabled(quint32, bool) override {}
    void removeTransfersBySpaceID(quint32, bool) override {}
    QList<quint32> stopped()
    {
        QMutexLocker lock(&m_Mutex);
        return m_Stopped;
    }

private:
    QMutex m_Mutex;
    QList<quint32> m_Stopped;
};

} // namespace

TEST_F(SettingsContextTest, aWriteGoesOutOnceAndEchoesThroughTheSettingsTable)
{
    CSettingsContext context;
    QSignalSpy changed(&context, &CSettingsContext::performBackupChanged);

    // Never read: written although the table holds the same value, signalled
    // at once and again when the table's change comes back.
    context.setPerformBackup(true);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(modelsWaitUntil([&] { return changed.count() == 2; }));
    EXPECT_TRUE(changed.at(1).at(0).toBool());

    // Now cached: the same value writes and signals nothing.
    context.setPerformBackup(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 2);

    context.setPerformBackup(false);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_FALSE(changed.last().at(0).toBool());
    EXPECT_EQ(settingInFile("perform-backup").toString(), QStringLiteral("false"));
}

TEST_F(SettingsContextTest, aReadOnlySettingIsNeitherWrittenNorSignalled)
{
    ASSERT_TRUE(m_Settings->initSetting(CSetting::PerformBackup, true, QStringLiteral("true"), true, false));
    QCoreApplication::processEvents();
    CSettingsContext context;
    QSignalSpy changed(&context, &CSettingsContext::performBackupChanged);
    context.setPerformBackup(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(context.performBackup());
}

TEST_F(SettingsContextTest, hidingTheTutorialHidesTheIntroductionToo)
{
    CSettingsContext context;
    context.setShowTutorial(false);
    EXPECT_EQ(settingInFile("show-introduction").toString(), QStringLiteral("false"));
    EXPECT_EQ(settingInFile("show-tutorial").toString(), QStringLiteral("false"));
    EXPECT_FALSE(context.showTutorial());
}

TEST_F(SettingsContextTest, choiceSettingsReadAsTheirMeaning)
{
    CSettingsContext context;
    const struct
    {
        CSetting::ID id;
        const char* value;
        bool (CSettingsContext::*getter)();
        bool expected;
    } cases[] = {
        {CSetting::EnableReadConfirmation, "default", &CSettingsContext::readConfirmationsEnabled, true},
        {CSetting::EnableReadConfirmation, "true", &CSettingsContext::readConfirmationsEnabled, true},
        {CSetting::EnableReadConfirmation, "false", &CSettingsContext::readConfirmationsEnabled, false},
        {CSetting::EnableSpaceWebaccess, "user-default", &CSettingsContext::setSpaceWebAccessEnabled, true},
        {CSetting::EnableSpaceWebaccess, "user-false", &CSettingsContext::setSpaceWebAccessEnabled, true},
        {CSetting::EnableSpaceWebaccess, "true", &CSettingsContext::setSpaceWebAccessEnabled, false},
        {CSetting::EnableSpaceWebaccess, "false", &CSettingsContext::setSpaceWebAccessEnabled, false},
        {CSetting::DontShowAgainAlerts, "", &CSettingsContext::hasDontShowAgainAlerts, false},
        {CSetting::DontShowAgainAlerts, "12", &CSettingsContext::hasDontShowAgainAlerts, true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(m_Settings->setSetting(c.id, QString::fromLatin1(c.value))) << c.value;
        EXPECT_EQ((context.*c.getter)(), c.expected) << int(c.id) << " " << c.value;
    }
}

TEST_F(SettingsContextTest, changeSignalsCarryWhatTheGettersRead)
{
    CSettingsContext context;
    QSignalSpy server(&context, &CSettingsContext::defaultServerNameChanged);
    QSignalSpy password(&context, &CSettingsContext::setPasswordEnabledChanged);
    QSignalSpy spacesDefaults(&context, &CSettingsContext::defaultSpacesPathChanged);

    // Without a Space manager there is no default server, whatever name is
    // configured.
    ASSERT_TRUE(m_Settings->setSetting(CSetting::DefaultServer, QStringLiteral("configured")));
    ASSERT_TRUE(m_Settings->setSetting(CSetting::EnableSetPassword, false));
    ASSERT_TRUE(m_Settings->setSetting(CSetting::SpacesReplacement, QStringLiteral("x")));
    ASSERT_TRUE(modelsWaitUntil([&] { return !server.isEmpty() && !password.isEmpty() && !spacesDefaults.isEmpty(); }));
    EXPECT_EQ(server.last().at(0).toString(), context.defaultServerName());
    EXPECT_EQ(server.last().at(0).toString(), QString());
    EXPECT_EQ(password.last().at(0).toBool(), context.setPasswordEnabled());
    EXPECT_EQ(spacesDefaults.last().at(0).toString(), context.defaultSpacesPath());

    // IDs without a mirrored property, or none at all, change nothing.
    QSignalSpy tint(&context, &CSettingsContext::tintColorChanged);
    context.onSettingChanged(-1);
    context.onSettingChanged(CSetting::PollInterval);
    context.onSettingChanged(99);
    EXPECT_EQ(tint.count(), 0);
    EXPECT_EQ(server.count(), 1);
}

TEST_F(SettingsContextTest, noDownloadConnectionStopsTheRunningDownloads)
{
    auto recorder = std::make_shared<CStoppedDownloadsRecorder>();
    CTransferManagerService::install(recorder);
    {
        CSettingsContext context;
        QSignalSpy changed(&context, &CSettingsContext::downloadNetworkConnectionChanged);
        context.setDownloadNetworkConnection(CNetworkState::NC_None);
        ASSERT_FALSE(changed.isEmpty());
        EXPECT_EQ(changed.first().at(0).toLongLong(), 0);
        ASSERT_TRUE(modelsWaitUntil([&] { return !recorder->stopped().isEmpty(); }));
        EXPECT_EQ(recorder->stopped().first(), 0u);

        // Back to Wi-Fi: nothing more is stopped.
        ASSERT_TRUE(drainFetch());
        QCoreApplication::processEvents();
        ASSERT_TRUE(drainFetch());
        const int stops = recorder->stopped().size();
        context.setDownloadNetworkConnection(CNetworkState::NC_Wifi);
        ASSERT_TRUE(drainFetch());
        QCoreApplication::processEvents();
        ASSERT_TRUE(drainFetch());
        EXPECT_EQ(recorder->stopped().size(), stops);
        EXPECT_EQ(context.downloadNetworkConnection(), CNetworkState::NC_Wifi);
    }
    CTransferManagerService::install(nullptr);
}

TEST_F(SettingsContextTest, startAtLoginWritesAndRemovesTheAutostartEntry)
{
    CSettingsContext context;
    QSignalSpy changed(&context, &CSettingsContext::autoStartChanged);
    EXPECT_FALSE(context.autoStart());
    context.setAutoStart(true);
    EXPECT_TRUE(context.autoStart());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(changed.last().at(0).toBool());
    EXPECT_TRUE(QFile::exists(CAutoStart().entryPath()));
    EXPECT_TRUE(CAutoStart().entryPath().startsWith(m_World.home().path() + QStringLiteral("/.config/autostart/")));

    context.setAutoStart(false);
    EXPECT_FALSE(context.autoStart());
    EXPECT_FALSE(changed.last().at(0).toBool());
    EXPECT_FALSE(QFile::exists(CAutoStart().entryPath()));

    // The switch shows an entry of this program under any file name.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    ASSERT_TRUE(m_World.home().writeFile(QStringLiteral(".config/autostart/Mine.desktop"),
                                         ("[Desktop Entry]\r\nExec=\"" + program + "\" \"autostart\"\r\n").toUtf8()));
    EXPECT_TRUE(context.autoStart());
    context.setAutoStart(false);
    EXPECT_FALSE(m_World.home().exists(QStringLiteral(".config/autostart/Mine.desktop")));
}

// ---- The UI store ---------------------------------------------------------------

TEST_F(SettingsContextTest, anEmptyUiStoreReadsAsAFirstStart)
{
    CSettingsContext context;
    EXPECT_TRUE(context.windowGeometry().isNull());
    EXPECT_EQ(context.windowState(), Qt::WindowState(0));
    EXPECT_EQ(context.menuState(), CSettingsContext::MenuUnknown);
    EXPECT_TRUE(context.landscapeMode());
}

TEST_F(SettingsContextTest, theGeometrySignalsOnlyAChangedRectangleAndKeepsQtsForm)
{
    CSettingsContext context;
    QSignalSpy changed(&context, &CSettingsContext::windowGeometryChanged);
    context.setWindowGeometry(QRect(10, 20, 300, 400));
    EXPECT_EQ(changed.count(), 1);
    context.setWindowGeometry(QRect(10, 20, 300, 400));
    EXPECT_EQ(changed.count(), 1);
    context.setWindowGeometry(QRect(10, 20, 300, 401));
    EXPECT_EQ(changed.count(), 2);

    // The store as the program's earlier versions and the process entry
    // read it.
    const QString file = QSettings().fileName();
    clearSettingsUiStore();
    QFile ini(file);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[qml]\nqmlGeometry=@Rect(10 20 300 400)\nqmlState=2\n");
    ini.close();
    EXPECT_EQ(context.windowGeometry(), QRect(10, 20, 300, 400));
    EXPECT_EQ(context.windowState(), Qt::WindowMaximized);
}

TEST_F(SettingsContextTest, theMenuStateIsStoredAndSignalledOnChange)
{
    CSettingsContext context;
    QSignalSpy changed(&context, &CSettingsContext::menuStateChanged);
    context.setMenuState(CSettingsContext::MenuOpen);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).value<CSettingsContext::MenuState>(), CSettingsContext::MenuOpen);
    context.setMenuState(CSettingsContext::MenuOpen);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(CSettingsContext().menuState(), CSettingsContext::MenuOpen);

    CLogCapture log;
    context.setMenuState(CSettingsContext::MenuUnknown);
    EXPECT_EQ(log.assertions(QStringLiteral("state != CSettingsContext::MenuUnknown")), 1);
    EXPECT_EQ(context.menuState(), CSettingsContext::MenuUnknown);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(SettingsContextTest, theLandscapeLayoutIsReadOnlyOnceTheWindowAllowsIt)
{
    CSettingsContext context;
    QSignalSpy changed(&context, &CSettingsContext::landscapeModeChanged);
    context.setLandscapeMode(false);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_FALSE(changed.last().at(0).toBool());
    EXPECT_TRUE(context.landscapeMode());
    context.enableLandscapeModeChange();
    EXPECT_FALSE(context.landscapeMode());
    context.setLandscapeMode(false);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(SettingsContextTest, theUiLanguageFollowsTheTableOnlyWhileItHasNoneOfItsOwn)
{
    CSettingsContext context;
    QSignalSpy changed(&context, &CSettingsContext::languageChanged);
    ASSERT_TRUE(m_Settings->setSetting(CSetting::Language, QStringLiteral("de")));
    ASSERT_TRUE(modelsWaitUntil([&] { return !changed.isEmpty(); }));
    EXPECT_EQ(changed.last().at(0).toString(), QStringLiteral("de"));
    EXPECT_EQ(QSettings().value(QStringLiteral("qml/language")).toString(), QStringLiteral("de"));

    changed.clear();
    ASSERT_TRUE(m_Settings->setSetting(CSetting::Language, QStringLiteral("fr")));
    ASSERT_TRUE(drainFetch());
    QCoreApplication::processEvents();
    EXPECT_EQ(context.language(), QStringLiteral("de"));
    EXPECT_TRUE(changed.isEmpty());

    context.setLanguage(QStringLiteral("it"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(context.language(), QStringLiteral("it"));
    EXPECT_EQ(m_Settings->getSettingAsString(CSetting::Language), QStringLiteral("it"));
}

TEST_F(SettingsContextTest, theTintColourFallsBackOnTextThatIsNoColourAndIsStoredInLowerCase)
{
    CSettingsContext context;
    const struct
    {
        const char* stored;
        const char* colour;
    } cases[] = {{"GGGGGG", "#e2037a"}, {"FFAA00", "#ffaa00"}, {"00aa00", "#00aa00"}, {"", "#e2037a"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(m_Settings->setSetting(CSetting::TintColor, QString::fromLatin1(c.stored)));
        EXPECT_EQ(context.tintColor(), QColor(QLatin1String(c.colour))) << c.stored;
    }

    QSignalSpy changed(&context, &CSettingsContext::tintColorChanged);
    context.setTintColor(QColor(QStringLiteral("#FFAA00")));
    EXPECT_EQ(m_Settings->getSettingAsString(CSetting::TintColor), QStringLiteral("ffaa00"));
    EXPECT_EQ(changed.count(), 1);
    context.setTintColor(QColor(QStringLiteral("#ffaa00")));
    context.setTintColor(QColor());
    EXPECT_EQ(changed.count(), 1);
}
