// The update check against the operator stand-in's update document: the
// request's query, the decision by version and "update", the user's own
// check with its failures, "Ignore this Update", and the download link,
// which comes from the network and so must be a web address.
#include "core/CUpdateInfo.h"

#include "COperatorServiceTest.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CRegServer.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "support/CRegStandIn.h"
#include "support/EventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The registration server's report, which only a poll sets otherwise.
class CTestUpdateInfo : public CUpdateInfo
{
public:
    bool reported = true;
    bool expired = false;

protected:
    bool isUpdateReported() const override { return reported; }
    bool isVersionExpired() const override { return expired; }
};

class CUpdateInfoTest : public COperatorServiceTest
{
protected:
    void SetUp() override
    {
        COperatorServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        CRegServer* server = CKernel::sRegServer();
        m_PreviousDistributor = server->getDistributor();
        m_PreviousDevice = server->getRegServerDeviceID();
        server->setDistributor(QStringLiteral("ACME"));
        server->setRegServerDeviceID(0);
        settings()->setSetting(CSetting::CheckForUpdates, true);
        settings()->removeSetting(CSetting::IgnoreVersion);
    }
    void TearDown() override
    {
        CRegServer* server = CKernel::sRegServer();
        server->setDistributor(m_PreviousDistributor);
        server->setRegServerDeviceID(m_PreviousDevice);
        settings()->removeSetting(CSetting::CheckForUpdates);
        settings()->removeSetting(CSetting::IgnoreVersion);
        COperatorServiceTest::TearDown();
    }

    static CSettings* settings() { return CSettings::instance(); }

    // The document the next requests get; null: 404.
    static void serve(const QString& number, const QString& url, const QString& update = QString())
    {
        s_Server->control("POST", QStringLiteral("set"),
                          {{QStringLiteral("update"), QJsonObject{{QStringLiteral("number"), number},
                                                                  {QStringLiteral("url"), url},
                                                                  {QStringLiteral("update"), update}}}});
    }
    static void serveNothing()
    {
        s_Server->control("POST", QStringLiteral("set"), {{QStringLiteral("update"), QJsonValue()}});
    }
    static bool fault(const QJsonObject& rule)
    {
        QJsonObject r = rule;
        r.insert(QStringLiteral("path"), QStringLiteral("update\\.xml$"));
        return s_Server->addFault(r);
    }

    // Runs the event loop until the check's request has ended.
    static void finish(CUpdateInfo& info)
    {
        serveEventsUntil([&info] { return !info.isChecking(); }, 60000, 50);
        ASSERT_FALSE(info.isChecking()) << "the update request did not end";
    }
    static QList<QJsonObject> updateRequests() { return requestsTo(QStringLiteral("update.xml")); }

    // A version above ours with another build number, in kernel form.
    static QString newerVersion()
    {
        const CVersionNumber own;
        return QStringLiteral("%1.%2.0.%3").arg(own.getMajor() + 1).arg(own.getMinor()).arg(own.getBuild() + 1);
    }

    QString m_PreviousDistributor;
    quint64 m_PreviousDevice = 0;
};

} // namespace

TEST_F(CUpdateInfoTest, theRequestCarriesItsQueryItemsInOrder)
{
    serve(newerVersion(), QStringLiteral("https://dl.example.org/get"));
    for (quint64 device : {quint64(0), quint64(42)}) {
        CKernel::sRegServer()->setRegServerDeviceID(device);
        CTestUpdateInfo info;
        info.onUpdateAvailableChanged();
        finish(info);
    }
    const QList<QJsonObject> requests = updateRequests();
    ASSERT_EQ(requests.size(), 2);
    const QStringList expected = {QStringLiteral("uv"), QStringLiteral("ul"), QStringLiteral("uo"),
                                  QStringLiteral("ud")};
    for (int i = 0; i < 2; ++i) {
        const QUrlQuery query(requests[i].value(QStringLiteral("query")).toString());
        QStringList names;
        for (const auto& item : query.queryItems())
            names << item.first;
        EXPECT_EQ(names, i == 0 ? expected : expected + QStringList{QStringLiteral("dev")});
        EXPECT_EQ(query.queryItemValue(QStringLiteral("uv")), CVersionNumber().toExtendedKernelString());
        EXPECT_EQ(query.queryItemValue(QStringLiteral("ud")), QStringLiteral("ACME"));
    }
    EXPECT_EQ(QUrlQuery(requests[1].value(QStringLiteral("query")).toString()).queryItemValue(QStringLiteral("dev")),
              QStringLiteral("42"));
}

TEST_F(CUpdateInfoTest, disabledChecksSendNothingUnlessTheVersionExpired)
{
    settings()->setSetting(CSetting::CheckForUpdates, false);
    {
        CTestUpdateInfo info;
        info.onUpdateAvailableChanged();
        EXPECT_FALSE(info.isChecking());
        EXPECT_EQ(info.getMessage(), QStringLiteral("Update Disabled"));
        EXPECT_EQ(info.checkState(), CUpdateInfo::CS_Idle);
    }
    EXPECT_TRUE(updateRequests().isEmpty());

    // Expired: asked all the same, and the dialog comes whatever is ignored.
    serve(newerVersion(), QStringLiteral("https://dl.example.org/get"));
    settings()->setSetting(CSetting::IgnoreVersion, QStringLiteral("99.0.0.99999"));
    CTestUpdateInfo info;
    info.expired = true;
    QSignalSpy dialog(&info, &CUpdateInfo::showDialog);
    info.onUpdateAvailableChanged();
    finish(info);
    EXPECT_EQ(updateRequests().size(), 1);
    ASSERT_EQ(dialog.count(), 1);
    EXPECT_TRUE(dialog[0][0].toString().startsWith(QStringLiteral("There is an update to version ")));
}

TEST_F(CUpdateInfoTest, theDocumentDecidesByVersionOrItsUpdateItem)
{
    const CVersionNumber own;
    const QString sameBuild = QStringLiteral("%1.0.0.%2").arg(own.getMajor() + 1).arg(own.getBuild());
    struct Case
    {
        QString number;
        QString update;
        bool isUpdate;
    };
    const Case cases[] = {
        {newerVersion(), QString(), true},
        {QStringLiteral("0.0.1"), QStringLiteral("test"), true},
        {QStringLiteral("not a version"), QStringLiteral("test"), true},
        {sameBuild, QString(), false},
        {newerVersion(), QStringLiteral("no"), false},
        {QStringLiteral("0.1.0.1"), QString(), false},
        {QStringLiteral("not a version"), QString(), false},
    };
    for (const Case& c : cases) {
        serve(c.number, QStringLiteral("https://dl.example.org/get"), c.update);
        CTestUpdateInfo info;
        info.onUpdateAvailableChanged();
        finish(info);
        EXPECT_EQ(info.getMessage().contains(QStringLiteral("Update available")), c.isUpdate)
            << c.number.toStdString() << " " << c.update.toStdString();
        EXPECT_EQ(info.checkState(), CUpdateInfo::CS_Automatic) << "a document with a verdict keeps the state";
    }

    // A verdict of no update clears an earlier message.
    CTestUpdateInfo info;
    serve(newerVersion(), QStringLiteral("https://dl.example.org/get"));
    info.onUpdateAvailableChanged();
    finish(info);
    ASSERT_FALSE(info.getMessage().isEmpty());
    serve(sameBuild, QStringLiteral("https://dl.example.org/get"));
    info.onUpdateAvailableChanged();
    finish(info);
    EXPECT_TRUE(info.getMessage().isEmpty());
}

TEST_F(CUpdateInfoTest, theDistributorCodeReplacesTheDashesOfTheLink)
{
    serve(newerVersion(), QStringLiteral("https://dl/----/x"));
    CTestUpdateInfo info;
    QSignalSpy dialog(&info, &CUpdateInfo::showDialog);
    info.onUpdateAvailableChanged();
    finish(info);
    EXPECT_EQ(info.getUrl(), QUrl(QStringLiteral("https://dl/ACME/x")));
    EXPECT_EQ(info.getMessage(),
              QStringLiteral("<a href=\"https://dl/ACME/x\"><font color='#ffffff'>Update available</font></a>"));
    EXPECT_EQ(dialog.count(), 1) << "nothing ignored yet";
}

TEST_F(CUpdateInfoTest, onlyAWebAddressWithAHostBecomesTheLink)
{
    const QString refused[] = {
        QStringLiteral("javascript:alert(1)"), QStringLiteral("file:///etc/passwd"), QStringLiteral("/download"),
        QStringLiteral("https://"), QStringLiteral("ftp://dl.example.org/x"), QString(),
    };
    for (const QString& url : refused) {
        serve(newerVersion(), url);
        CTestUpdateInfo info;
        QSignalSpy dialog(&info, &CUpdateInfo::showDialog);
        info.onCheckForUpdates();
        finish(info);
        EXPECT_EQ(info.getMessage(), QStringLiteral("No updates available")) << url.toStdString();
        EXPECT_EQ(dialog.count(), 0) << url.toStdString();
        EXPECT_FALSE(info.getUrl().isValid()) << url.toStdString();
    }

    // What the link may carry cannot leave the attribute.
    serve(newerVersion(), QStringLiteral("https://dl.example.org/a\"><script>x</script>?a=1&b=2"));
    CTestUpdateInfo info;
    info.onUpdateAvailableChanged();
    finish(info);
    const QString message = info.getMessage();
    EXPECT_FALSE(message.contains(QStringLiteral("<script>"))) << message.toStdString();
    EXPECT_EQ(message.count(QLatin1Char('"')), 2) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("?a=1&amp;b=2"))) << message.toStdString();
    EXPECT_EQ(info.getUrl().host(), QStringLiteral("dl.example.org"));
}

TEST_F(CUpdateInfoTest, aUsersCheckReportsFailuresAndEmptyReplies)
{
    struct Case
    {
        QJsonObject rule;   // empty: no document (404)
        QString message;
    };
    const Case cases[] = {
        {{}, QString()},
        {{{QStringLiteral("action"), QStringLiteral("http")}, {QStringLiteral("status"), 500}, {QStringLiteral("count"), 0}},
         QStringLiteral("Failed to Check for updates")},
        {{{QStringLiteral("action"), QStringLiteral("empty")}}, QStringLiteral("No updates available")},
    };
    for (const Case& c : cases) {
        s_Server->control("DELETE", QStringLiteral("faults"));
        if (c.rule.isEmpty()) {
            serveNothing();
        } else {
            serve(newerVersion(), QStringLiteral("https://dl.example.org/get"));
            ASSERT_TRUE(fault(c.rule));
        }
        CTestUpdateInfo info;
        info.onCheckForUpdates();
        finish(info);
        EXPECT_EQ(info.getMessage(), c.message) << c.message.toStdString();
        EXPECT_EQ(info.checkState(), CUpdateInfo::CS_Automatic);
    }

    // The same failures of an automatic check change nothing.
    s_Server->control("DELETE", QStringLiteral("faults"));
    ASSERT_TRUE(fault({{QStringLiteral("action"), QStringLiteral("http")}, {QStringLiteral("status"), 500},
                       {QStringLiteral("count"), 0}}));
    CTestUpdateInfo info;
    QSignalSpy changed(&info, &CUpdateInfo::messageChanged);
    info.onUpdateAvailableChanged();
    finish(info);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(info.checkState(), CUpdateInfo::CS_Automatic);
}

TEST_F(CUpdateInfoTest, ignoringAnUpdateDropsRepliesAndHoldsItsDialogBack)
{
    serve(newerVersion(), QStringLiteral("https://dl.example.org/get"));
    {
        CTestUpdateInfo info;
        info.onUpdateAvailableChanged();
        finish(info);
        ASSERT_FALSE(info.getMessage().isEmpty());
        info.onDontShowAgainClick(true);
        EXPECT_EQ(info.checkState(), CUpdateInfo::CS_Idle);
        EXPECT_EQ(settings()->getSettingAsString(CSetting::IgnoreVersion),
                  CVersionNumber::readKernelString(newerVersion()).toKernelString());

        // A new report still asks, but the answer is dropped.
        QSignalSpy changed(&info, &CUpdateInfo::messageChanged);
        QSignalSpy dialog(&info, &CUpdateInfo::showDialog);
        serve(QStringLiteral("0.0.1"), QStringLiteral("https://dl.example.org/get"), QStringLiteral("test"));
        info.onUpdateAvailableChanged();
        finish(info);
        EXPECT_EQ(updateRequests().size(), 2);
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(dialog.count(), 0);
    }

    // After a restart: the ignored version shows its message, no dialog; a
    // higher one with another build shows the dialog again.
    serve(newerVersion(), QStringLiteral("https://dl.example.org/get"));
    CTestUpdateInfo restarted;
    QSignalSpy dialog(&restarted, &CUpdateInfo::showDialog);
    restarted.onUpdateAvailableChanged();
    finish(restarted);
    EXPECT_FALSE(restarted.getMessage().isEmpty());
    EXPECT_EQ(dialog.count(), 0);
    const CVersionNumber own;
    serve(QStringLiteral("%1.0.0.%2").arg(own.getMajor() + 2).arg(own.getBuild() + 2),
          QStringLiteral("https://dl.example.org/get"));
    restarted.onUpdateAvailableChanged();
    finish(restarted);
    EXPECT_EQ(dialog.count(), 1);

    restarted.onDontShowAgainClick(false);
    EXPECT_EQ(restarted.checkState(), CUpdateInfo::CS_Automatic);
    EXPECT_TRUE(settings()->getSettingAsString(CSetting::IgnoreVersion).isEmpty());
}

TEST_F(CUpdateInfoTest, theSwitchboardStartsChecksOnceInitialised)
{
    serve(newerVersion(), QStringLiteral("https://dl.example.org/get"));
    CTestUpdateInfo info;
    info.reported = false;
    emit CSwitchBoard::instance()->doUpdateAvailableChanged();
    EXPECT_FALSE(info.isChecking()) << "not before the data models are set up";
    emit CSwitchBoard::instance()->initializeDataModels();
    EXPECT_FALSE(info.isChecking()) << "nothing reported yet";
    info.reported = true;
    emit CSwitchBoard::instance()->doUpdateAvailableChanged();
    ASSERT_TRUE(info.isChecking());
    finish(info);
    EXPECT_TRUE(info.getMessage().contains(QStringLiteral("Update available")));
}
