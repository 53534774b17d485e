#include "gui/CQmlManager.h"

#include "support/CLogCapture.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A scene without Qt Quick: objects declared inside another are its QObject
// children, as the items of the window are.
const char kQmlManagerScene[] = R"(
import QtQml 2.15
QtObject {
    objectName: "window"
    property QtObject panel: QtObject {
        objectName: "loginPanel"
        property string title: "Log in"
        property int starts: 0
        function echo(value) { return "echo " + value }
        function start() { starts = starts + 1; return "started" }
        property QtObject inner: QtObject { objectName: "twin"; property string which: "first" }
    }
    property QtObject other: QtObject { objectName: "twin"; property string which: "second" }
}
)";

// An item of the scene made in C++, as the web view is: its methods have
// types of their own rather than a QML function's variants.
class CQmlManagerTypedItem : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    int m_Cleared = 0;

    Q_INVOKABLE void clearCache() { ++m_Cleared; }
    Q_INVOKABLE QUrl elementsUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:8080/page")); }
    Q_INVOKABLE QString valueOf(QString id) const { return QStringLiteral("value ") + id; }
    Q_INVOKABLE int twice(int value) const { return 2 * value; }
};

class QmlManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Engine.loadData(QByteArray(kQmlManagerScene));
        ASSERT_EQ(m_Engine.rootObjects().size(), 1);
        CQmlManager::instance()->setQmlApplicationEngine(&m_Engine);
    }
    void TearDown() override { CQmlManager::instance()->setQmlApplicationEngine(nullptr); }

    // Runs `work` on a thread of its own while this thread serves its
    // requests, as the main thread serves KERN's.
    static void runOnOtherThread(const std::function<void()>& work)
    {
        QThread* thread = QThread::create(work);
        QEventLoop loop;
        QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        thread->start();
        loop.exec();
        ASSERT_TRUE(thread->wait(1000));
        delete thread;
    }

    QQmlApplicationEngine m_Engine;
};

} // namespace

TEST_F(QmlManagerTest, findsObjectsByNameAndReportsEmptyMissingAndDoubleNames)
{
    CQmlManager* manager = CQmlManager::instance();
    EXPECT_EQ(manager->getEngine(), &m_Engine);
    EXPECT_EQ(manager->rootLayout(), m_Engine.rootObjects().first());

    CLogCapture log;
    QObject* panel = manager->getQmlView(QStringLiteral("loginPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->property("title").toString(), QStringLiteral("Log in"));
    EXPECT_EQ(log.assertions(), 0);

    // The first of Qt's recursive search of the window, whatever order the
    // engine made them in.
    const QList<QObject*> twins = manager->rootLayout()->findChildren<QObject*>(QStringLiteral("twin"));
    ASSERT_EQ(twins.size(), 2);
    EXPECT_EQ(manager->getQmlView(QStringLiteral("twin")), twins.first());
    EXPECT_EQ(log.count(QStringLiteral("Found multiple qml items with name twin")), 1);

    EXPECT_EQ(manager->getQmlView(QString()), nullptr);
    EXPECT_EQ(log.assertions(QStringLiteral("!objectName.isEmpty()")), 1);

    EXPECT_EQ(manager->getQmlView(QStringLiteral("nowhere")), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("Unable to find qml item with name nowhere")), 1);
}

TEST_F(QmlManagerTest, setsAndReadsDeclaredPropertiesOnly)
{
    CQmlManager* manager = CQmlManager::instance();
    EXPECT_TRUE(manager->setQmlProperty(QStringLiteral("loginPanel"), QStringLiteral("title"), QStringLiteral("Hi")));
    EXPECT_EQ(manager->getQmlProperty(QStringLiteral("loginPanel"), QStringLiteral("title")).toString(),
              QStringLiteral("Hi"));

    // Qt would add an undeclared name as a dynamic property and say false.
    EXPECT_FALSE(manager->setQmlProperty(QStringLiteral("loginPanel"), QStringLiteral("undeclared"), 5));
    EXPECT_FALSE(manager->setQmlProperty(QStringLiteral("nowhere"), QStringLiteral("title"), QStringLiteral("x")));
    EXPECT_FALSE(manager->getQmlProperty(QStringLiteral("nowhere"), QStringLiteral("title")).isValid());
}

TEST_F(QmlManagerTest, callsFunctionsWithOrWithoutTheArgument)
{
    CQmlManager* manager = CQmlManager::instance();
    QVariant result;
    manager->callQmlMethod(QStringLiteral("loginPanel"), "echo", &result, QVariant(QStringLiteral("x")));
    EXPECT_EQ(result.toString(), QStringLiteral("echo x"));

    // An invalid or null argument calls the function that takes none.
    int expectedStarts = 0;
    for (const QVariant& none : {QVariant(), QVariant(QString())}) {
        result = QVariant();
        manager->callQmlMethod(QStringLiteral("loginPanel"), "start", &result, none);
        EXPECT_EQ(result.toString(), QStringLiteral("started"));
        EXPECT_EQ(manager->getQmlProperty(QStringLiteral("loginPanel"), QStringLiteral("starts")).toInt(),
                  ++expectedStarts);
    }
    // No result wanted.
    manager->callQmlMethod(QStringLiteral("loginPanel"), "start", nullptr, QVariant());
    EXPECT_EQ(manager->getQmlProperty(QStringLiteral("loginPanel"), QStringLiteral("starts")).toInt(),
              expectedStarts + 1);

    // A missing object clears the result of either form.
    result = QStringLiteral("old");
    manager->callQmlMethod(QStringLiteral("nowhere"), "start", &result, QVariant());
    EXPECT_FALSE(result.isValid());
    QString text = QStringLiteral("old");
    manager->callQmlMethod(QStringLiteral("nowhere"), "echo", text, QStringLiteral("x"));
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(QmlManagerTest, callsMethodsOfCppItemsWithTheirOwnTypes)
{
    CQmlManager* manager = CQmlManager::instance();
    auto* typed = new CQmlManagerTypedItem(manager->rootLayout());
    typed->setObjectName(QStringLiteral("typed"));

    struct Case
    {
        const char* method;
        QVariant argument;
        QVariant expected;  // invalid: the method gives nothing
    };
    const Case cases[] = {
        {"clearCache", QVariant(), QVariant()},
        {"elementsUrl", QVariant(), QVariant(QUrl(QStringLiteral("http://127.0.0.1:8080/page")))},
        {"valueOf", QVariant(QStringLiteral("kl_login_page")), QVariant(QStringLiteral("value kl_login_page"))},
        {"twice", QVariant(QStringLiteral("21")), QVariant(42)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        for (bool fromKern : {false, true}) {
            QVariant result = QStringLiteral("old");
            const auto call = [&] { manager->callQmlMethod(QStringLiteral("typed"), c.method, &result, c.argument); };
            if (fromKern)
                runOnOtherThread(call);
            else
                call();
            EXPECT_EQ(result, c.expected) << "from KERN " << fromKern << ": " << result.toString().toStdString();
        }
    }
    EXPECT_EQ(typed->m_Cleared, 2);

    // An argument the parameter cannot take, or a method the item lacks,
    // calls nothing and says so.
    CLogCapture log;
    QVariant result = QStringLiteral("old");
    manager->callQmlMethod(QStringLiteral("typed"), "twice", &result, QVariant(QStringLiteral("many")));
    EXPECT_FALSE(result.isValid());
    manager->callQmlMethod(QStringLiteral("typed"), "reload", &result, QVariant());
    EXPECT_FALSE(result.isValid());
    EXPECT_EQ(log.withTag(QStringLiteral("[Warning]")).size(), 2) << log.messages().join('\n').toStdString();
}

// KERN's login dialog drives the scene: its calls wait for the main thread
// and see what a call there sees.
TEST_F(QmlManagerTest, callsFromAnotherThreadWaitAndGetTheSameAnswers)
{
    CQmlManager* manager = CQmlManager::instance();
    QVariant mainEcho;
    manager->callQmlMethod(QStringLiteral("loginPanel"), "echo", &mainEcho, QVariant(7));

    QVariant threadEcho;
    QObject* threadView = nullptr;
    bool threadSet = false;
    QVariant threadTitle;
    Qt::HANDLE mainThread = QThread::currentThreadId();
    runOnOtherThread([&] {
        ASSERT_NE(QThread::currentThreadId(), mainThread);
        manager->callQmlMethod(QStringLiteral("loginPanel"), "echo", &threadEcho, QVariant(7));
        threadView = manager->getQmlView(QStringLiteral("loginPanel"));
        threadSet = manager->setQmlProperty(QStringLiteral("loginPanel"), QStringLiteral("title"),
                                            QStringLiteral("from KERN"));
        threadTitle = manager->getQmlProperty(QStringLiteral("loginPanel"), QStringLiteral("title"));
    });
    EXPECT_EQ(mainEcho.toString(), QStringLiteral("echo 7"));
    EXPECT_EQ(threadEcho, mainEcho);
    EXPECT_EQ(threadView, manager->getQmlView(QStringLiteral("loginPanel")));
    EXPECT_TRUE(threadSet);
    EXPECT_EQ(threadTitle.toString(), QStringLiteral("from KERN"));
}

TEST(QmlManagerWithoutEngine, findsNothingAndSaysWhy)
{
    CQmlManager* manager = CQmlManager::instance();
    ASSERT_EQ(manager->getEngine(), nullptr);
    CLogCapture log;
    EXPECT_EQ(manager->getQmlView(QStringLiteral("loginPanel")), nullptr);
    EXPECT_FALSE(manager->getQmlProperty(QStringLiteral("loginPanel"), QStringLiteral("title")).isValid());
    EXPECT_FALSE(manager->setQmlProperty(QStringLiteral("loginPanel"), QStringLiteral("title"), 1));
    EXPECT_GE(log.assertions(QStringLiteral("m_Engine && !m_Engine->rootObjects().isEmpty()")), 3);
}

// Released by the entry before the application object goes; a late caller
// then gets null rather than a manager made anew without its engine.
KL_TEST_HELPER(qmlManagerRelease)
{
    QCoreApplication app(argc, argv);
    if (CQmlManager::exists() || CQmlManager::isDestroyed())
        return 10;
    if (!CQmlManager::instance() || !CQmlManager::exists())
        return 11;
    CQmlManager::releaseInstance();
    if (CQmlManager::instance() || CQmlManager::exists() || !CQmlManager::isDestroyed())
        return 12;
    CQmlManager::releaseInstance();
    return 0;
}

TEST(QmlManagerLifetime, isNullOnceReleased)
{
    QProcess helper;
    startTestHelper(helper, QStringLiteral("qmlManagerRelease"));
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
}

#include "CQmlManager_test.moc"
