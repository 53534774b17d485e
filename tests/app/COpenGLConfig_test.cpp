#include "app/COpenGLConfig.h"

#include "support/CLogCapture.h"
#include "support/CTestHome.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

const QString kOrg = QStringLiteral("keldarine-test");
const QString kApp = QStringLiteral("OpenGLConfigTest");

class COpenGLConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"QT_OPENGL", "QMLSCENE_DEVICE", "QT_QUICK_BACKEND"})
            qunsetenv(name);
        QSettings(kOrg, kApp).clear();
    }
    void TearDown() override
    {
        for (const char* name : {"QT_OPENGL", "QMLSCENE_DEVICE", "QT_QUICK_BACKEND"})
            qunsetenv(name);
        QSettings(kOrg, kApp).clear();
    }

    static void store(int mode, int status)
    {
        QSettings settings(kOrg, kApp);
        settings.setValue(QStringLiteral("openGLConfig/mode"), mode);
        settings.setValue(QStringLiteral("openGLConfig/status"), status);
        settings.sync();
    }
    static int stored(const char* key)
    {
        return QSettings(kOrg, kApp).value(QStringLiteral("openGLConfig/") + QLatin1String(key), -1).toInt();
    }
};

} // namespace

TEST_F(COpenGLConfigTest, anUnprovenModeFallsBackOneStep)
{
    struct Case
    {
        int storedMode, storedStatus, mode, status;
    };
    const Case cases[] = {
        {0, 1, 1, 0}, // the last start never proved hardware OpenGL
        {1, 1, 2, 0},
        {2, 1, 2, 0}, // the end of the chain
        {1, 2, 1, 2}, // proven: kept
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.storedMode << "/" << c.storedStatus);
        store(c.storedMode, c.storedStatus);
        COpenGLConfig config(kOrg, kApp, 0, true);
        config.init();
        EXPECT_EQ(config.mode(), c.mode);
        EXPECT_EQ(stored("mode"), c.mode);
        EXPECT_EQ(stored("status"), c.status);
    }
}

TEST_F(COpenGLConfigTest, theEnvironmentDecidesWithoutStoredState)
{
    struct Case
    {
        const char* name;
        const char* value;
        int mode;
        bool automatic;
    };
    const Case cases[] = {
        {"QMLSCENE_DEVICE", "SOFTWARECONTEXT", 2, false},
        {"QMLSCENE_DEVICE", "opengl", 0, true},
        {"QT_QUICK_BACKEND", "Software", 2, false},
        {"QT_QUICK_BACKEND", "d3d12", 0, true},
        {"QT_OPENGL", "", 0, true},
        {"QT_OPENGL", "software", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << "=" << c.value);
        store(0, 1);
        qputenv(c.name, c.value);
        COpenGLConfig config(kOrg, kApp, 0, true);
        config.init();
        qunsetenv(c.name);
        EXPECT_EQ(config.mode(), c.mode);
        EXPECT_EQ(config.isAutomatic(), c.automatic);
        // The stored state is neither read nor moved on.
        EXPECT_EQ(stored("mode"), 0);
        EXPECT_EQ(stored("status"), 1);
    }
}

TEST_F(COpenGLConfigTest, aCleanStartMarksTheModeTriedThenProven)
{
    store(1, 2);
    COpenGLConfig config(kOrg, kApp, 0, true);
    config.init();
    config.setValid(false);
    EXPECT_EQ(stored("status"), 1);
    EXPECT_EQ(stored("mode"), 1);
    config.setValid(true);
    EXPECT_EQ(stored("status"), 2);
    EXPECT_EQ(stored("mode"), 1);
}

TEST_F(COpenGLConfigTest, aSoftwareContextFromTheCommandLineStoresNothing)
{
    CLogCapture log(CLog::LL_Debug);
    COpenGLConfig config(kOrg, kApp, 2, false);
    config.init();
    config.setValid(false);
    config.setNextFallback();
    EXPECT_EQ(config.mode(), 2);
    EXPECT_EQ(stored("status"), -1);
    // Marking the start is no fault in this mode; asking for a fall-back is.
    EXPECT_TRUE(log.containing(QStringLiteral("!m_Organization.isEmpty() && !m_Application.isEmpty() && m_Automatic")).isEmpty());
    EXPECT_EQ(log.containing(QStringLiteral("\"m_Automatic\"")).size(), 1);
}
