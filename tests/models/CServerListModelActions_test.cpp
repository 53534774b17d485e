// The server list's actions against real servers: a personal server is the
// host stand-in's encrypted ping, a WebDAV server a real apache; the records
// land in a real database. Dialogs are answered by the recording presenter.
#include "models/CServerListModel.h"

#include "RegServerCom/CRegServer.h"
#include "core/CServer.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "transfer/CTransferUrl.h"

#include "support/CApacheDav.h"
#include "support/CWebDavStandIn.h"
#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using SL = CServerListModel;

// The registration a queued e-mail is filed under; the client sets it only
// when an account logs in.
struct CServerMailRegistration : CRegServer
{
    using CRegistrationData::setRegistrationID;
    static void set(CRegServer* client, unsigned int id)
    {
        (client->*(&CServerMailRegistration::setRegistrationID))(id);
    }
};

// A port on 127.0.0.1 where nothing answers.
quint16 deadPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

class ServerActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(CUserManager::instance()->loadAddressBook(1));
        for (CSetting::ID id : {CSetting::EnableEnterpriseServer, CSetting::EnableKlps, CSetting::EnableWebdav,
                                CSetting::EnableImportServer})
            CSettings::instance()->setSetting(id, true);
        m_Presenter = CRecordingPresenter::install();
        m_Model = std::make_unique<CServerListModel>(false, false, CAbstractListModel::SSID_None,
                                                     QStringLiteral("server"));
        m_Contract = std::make_unique<CModelContract>(m_Model.get());
    }
    void TearDown() override
    {
        // The alert manager shows one alert at a time for the whole program:
        // every alert of this test is answered before the next test.
        for (int answered = 0; answered < m_Presenter->alerts().size();) {
            for (; answered < m_Presenter->alerts().size(); ++answered)
                m_Presenter->alerts().at(answered).answer(CAlertResponse(CNativeButtonDialog::Cancel));
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
        m_Contract.reset();
        m_Model.reset();
        EXPECT_TRUE(drainFetch());
        CNativeDialogPresenterService::install(nullptr);
        m_World.reset();
    }

    bool reload()
    {
        QSignalSpy fetched(m_Model.get(), &CAbstractListModel::dataFetched);
        m_Model->refresh();
        return fetched.wait(20000);
    }
    CModelData rowNamed(const QString& name) const
    {
        for (int row = 0; row < m_Model->rowCount(); ++row) {
            const CModelData data = m_Model->getModelData(row);
            if (data.value(SL::ServerName).toString() == name)
                return data;
        }
        return CModelData();
    }
    // The stored URL of the named server, empty when there is none.
    static CTransferUrl storedUrl(const QString& name)
    {
        QSharedPointer<CServer> server = CSpaceManager::instance()->getServerByName(name);
        if (!server)
            return CTransferUrl();
        const CServerUnlocker unlocker(server);
        return server->getServerURL();
    }
    // Waits for the end of the running server test and for its job.
    bool testSettled()
    {
        return modelsWaitUntil([this] { return !m_Model->serverTestRunning(); }, 120000) && drainFetch();
    }
    QStringList alertTexts() const
    {
        QStringList texts;
        for (const CRecordingPresenter::Alert& alert : m_Presenter->alerts())
            texts.append(alert.request.title() + QLatin1Char('|') + alert.request.text());
        return texts;
    }

    CTestSettings m_Settings;
    CTestDataModels m_Started;
    std::unique_ptr<CTestSpaces> m_World;
    std::shared_ptr<CRecordingPresenter> m_Presenter;
    std::unique_ptr<CServerListModel> m_Model;
    std::unique_ptr<CModelContract> m_Contract;
};

} // namespace

// A bare host becomes an http personal-server address with the port and
// password given; the ping passes and the server is stored. While its test
// runs a second request is refused, and the name, once taken, is refused
// before any test.
TEST_F(ServerActionsTest, personalServerIsTestedStoredAndItsNameGuarded)
{
    CHostStandIn host;
    CHostStandIn::COptions options;
    options.base = QStringLiteral("/");
    options.klpPassword = QStringLiteral("ping pass");
    if (!host.start(options))
        GTEST_SKIP() << "host stand-in not started: " << host.errorString().toStdString();
    const quint16 port = quint16(host.url().port());

    QSignalSpy running(m_Model.get(), &CServerListModel::serverTestRunningChanged);
    QSignalSpy created(m_Model.get(), &CServerListModel::serverCreatedOrUpdated);
    CLogCapture log;
    m_Model->createOrUpdatePersonalServer(QStringLiteral("home"), QStringLiteral("ping pass"),
                                          QStringLiteral(" 127.0.0.1 "), port);
    ASSERT_TRUE(m_Model->serverTestRunning());
    m_Model->createOrUpdatePersonalServer(QStringLiteral("other"), QStringLiteral("ping pass"),
                                          QStringLiteral("127.0.0.1"), port);
    EXPECT_EQ(log.count(QStringLiteral("already running")), 1);
    ASSERT_TRUE(testSettled());
    ASSERT_TRUE(created.count() == 1 || created.wait(20000)) << alertTexts().join(';').toStdString();
    EXPECT_EQ(running.count(), 2);
    EXPECT_TRUE(m_Presenter->alerts().isEmpty()) << alertTexts().join(';').toStdString();

    const CTransferUrl stored = storedUrl(QStringLiteral("home"));
    EXPECT_EQ(stored.getType(), CTransferUrl::eKLP);
    EXPECT_EQ(stored.getScheme(), QStringLiteral("http"));
    EXPECT_EQ(stored.getHost(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(stored.getPort(), int(port));
    EXPECT_EQ(stored.getPassword(), QStringLiteral("ping pass"));
    EXPECT_TRUE(stored.getUserName().isEmpty());
    EXPECT_TRUE(storedUrl(QStringLiteral("other")).isEmpty());
    // No password is logged.
    for (const QString& message : log.messages())
        EXPECT_FALSE(message.contains(QStringLiteral("ping pass"))) << message.toStdString();

    // The list shows it without its password.
    ASSERT_TRUE(reload());
    const CModelData row = rowNamed(QStringLiteral("home"));
    ASSERT_FALSE(row.isEmpty());
    EXPECT_TRUE(row.value(SL::Password).toString().isEmpty());
    EXPECT_EQ(row.value(SL::Port).toInt(), int(port));

    // The same name again: an alert and no test.
    running.clear();
    m_Model->createOrUpdatePersonalServer(QStringLiteral("home"), QStringLiteral("x"), QStringLiteral("h"), 1);
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(alertTexts(), QStringList{"Error creating Server|A server with this name already exists."});
    EXPECT_EQ(running.count(), 0);
}

// A host given with its own scheme keeps it; the port argument wins.
TEST_F(ServerActionsTest, personalServerWithSchemeKeepsItAndTakesThePortGiven)
{
    CLogCapture log;
    const quint16 port = deadPort();
    m_Model->createOrUpdatePersonalServer(QStringLiteral("tls"), QStringLiteral("pw"),
                                          QStringLiteral("https://127.0.0.1:1/base"), port);
    ASSERT_TRUE(testSettled());
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_TRUE(m_Presenter->alerts().first().request.text().startsWith(QStringLiteral("Failed to create server:\n")));
    EXPECT_TRUE(storedUrl(QStringLiteral("tls")).isEmpty());
    // The address tried is logged without its password.
    for (const QString& message : log.messages())
        EXPECT_FALSE(message.contains(QStringLiteral(":pw@"))) << message.toStdString();
}

// A whole address in the host field, as the settings' dialog takes it for
// a server reached over HTTPS below a base path: a wrong server password
// fails the encrypted ping, says so and stores nothing; the right one
// stores the address with its scheme and path and the port given.
TEST_F(ServerActionsTest, personalServerOverHttpsBelowABasePathNeedsItsPassword)
{
    CHostStandIn host;
    CHostStandIn::COptions options;
    options.klpPassword = QStringLiteral("right pass");
    options.tls = true;
    if (!host.start(options))
        GTEST_SKIP() << "host stand-in not started: " << host.errorString().toStdString();
    // Its certificate is made at its start.
    CSettings::instance()->setSetting(CSetting::IgnoreSslErrors, true);
    const quint16 port = host.tlsPort();
    const QString address = QStringLiteral("https://127.0.0.1/base");

    m_Model->createOrUpdatePersonalServer(QStringLiteral("wrong"), QStringLiteral("wrong pass"), address, port);
    ASSERT_TRUE(testSettled());
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    const CAlertRequest failed = m_Presenter->alerts().first().request;
    EXPECT_EQ(failed.title(), QStringLiteral("Error creating Server"));
    EXPECT_TRUE(failed.text().startsWith(QStringLiteral("Failed to create server:\n"))) << failed.text().toStdString();
    // The reason is the password, not a bare failure.
    EXPECT_TRUE(failed.text().contains(QStringLiteral("password"), Qt::CaseInsensitive)) << failed.text().toStdString();
    EXPECT_TRUE(storedUrl(QStringLiteral("wrong")).isEmpty());

    QSignalSpy created(m_Model.get(), &CServerListModel::serverCreatedOrUpdated);
    m_Model->createOrUpdatePersonalServer(QStringLiteral("home"), QStringLiteral("right pass"), address, port);
    ASSERT_TRUE(testSettled());
    ASSERT_TRUE(created.count() == 1 || created.wait(20000)) << alertTexts().join(';').toStdString();
    const CTransferUrl stored = storedUrl(QStringLiteral("home"));
    EXPECT_EQ(stored.getType(), CTransferUrl::eKLP);
    EXPECT_EQ(stored.getScheme(), QStringLiteral("https"));
    EXPECT_EQ(stored.getPort(), int(port));
    EXPECT_EQ(stored.getPath().components(), QStringList{QStringLiteral("base")});
    EXPECT_EQ(stored.getPassword(), QStringLiteral("right pass"));
}

// An address a person typed that names no server (no host, a host with a
// space or a path in it) is refused with its reason in the alert, before a
// test whose failure would blame the network or the password: nothing is
// stored, and it is no fault of the program.
TEST_F(ServerActionsTest, addressThatNamesNoServerIsRefusedWithItsReason)
{
    const struct
    {
        bool personal;
        const char* address;
    } cases[] = {{true, "my host"},
                 {true, "127.0.0.1/base"},
                 {true, "https:///base"},
                 {false, "dav.example.com/dav"},
                 {false, "https://"}};
    QSignalSpy running(m_Model.get(), &CServerListModel::serverTestRunningChanged);
    for (const auto& typed : cases) {
        SCOPED_TRACE(typed.address);
        const QString address = QString::fromLatin1(typed.address);
        CLogCapture log;
        const int before = m_Presenter->alerts().size();
        if (typed.personal)
            m_Model->createOrUpdatePersonalServer(QStringLiteral("typed"), QStringLiteral("pw"), address, 4443);
        else
            m_Model->createOrUpdateWebDAVServer(QStringLiteral("typed"), QStringLiteral("u"), QStringLiteral("pw"),
                                                address, QString());
        ASSERT_TRUE(m_Presenter->waitForAlerts(before + 1));
        EXPECT_EQ(m_Presenter->alerts().last().request.text(),
                  QStringLiteral("Failed to create server:\nThe server address is not valid."));
        EXPECT_EQ(log.assertions(), 0) << log.messages().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(running.count(), 0);
        EXPECT_TRUE(storedUrl(QStringLiteral("typed")).isEmpty());
        // One alert at a time: this one is answered before the next.
        m_Presenter->alerts().last().answer(CAlertResponse(CNativeButtonDialog::Ok));
        QCoreApplication::processEvents();
    }
}

// A WebDAV server gets the start folder below the given path and passes the
// real compatibility test; a change without a password keeps the stored
// one; a server that does not answer gives the update alert and lowers the
// test flag.
TEST_F(ServerActionsTest, webDavServerOnApache)
{
    if (!CApacheDav::isInstalled())
        GTEST_SKIP() << "apache2 is not installed (package apache2)";
    CApacheDav apache;
    ASSERT_TRUE(apache.start("alice", "s3cret pw")) << apache.error().toStdString();
    ASSERT_TRUE(QDir().mkpath(apache.root() + QStringLiteral("/x")));
    apache.own(apache.root() + QStringLiteral("/x"));

    const QString base = QStringLiteral("http://127.0.0.1:%1/dav").arg(apache.port());
    m_Model->createOrUpdateWebDAVServer(QStringLiteral("dav"), QStringLiteral(" alice "),
                                        QStringLiteral("s3cret pw"), base, QStringLiteral("x"));
    ASSERT_TRUE(testSettled());
    EXPECT_TRUE(m_Presenter->alerts().isEmpty()) << alertTexts().join(';').toStdString();
    CTransferUrl stored = storedUrl(QStringLiteral("dav"));
    ASSERT_EQ(stored.getType(), CTransferUrl::eDAV);
    EXPECT_EQ(stored.getPath().components(), (QStringList{"dav", "x"}));
    EXPECT_EQ(stored.getUserName(), QStringLiteral("alice"));
    EXPECT_EQ(stored.getPassword(), QStringLiteral("s3cret pw"));

    ASSERT_TRUE(reload());
    const CModelData row = rowNamed(QStringLiteral("dav"));
    ASSERT_FALSE(row.isEmpty());
    EXPECT_TRUE(row.value(SL::Password).toString().isEmpty());
    EXPECT_EQ(row.value(SL::ServerPath).toString(), QStringLiteral("x"));
    const QVariant id(int(row.value(SL::ServerID).toUInt()));

    // The page sends no password: the stored one is kept.
    QSignalSpy updated(m_Model.get(), &CServerListModel::serverCreatedOrUpdated);
    m_Model->createOrUpdateWebDAVServer(id, QStringLiteral("alice"), QString(), base, QStringLiteral("x"));
    ASSERT_TRUE(testSettled());
    EXPECT_EQ(updated.count(), 1) << alertTexts().join(';').toStdString();
    EXPECT_EQ(storedUrl(QStringLiteral("dav")).getPassword(), QStringLiteral("s3cret pw"));

    // A server that does not answer.
    m_Model->createOrUpdateWebDAVServer(id, QStringLiteral("alice"), QStringLiteral("pw"),
                                        QStringLiteral("http://127.0.0.1:%1/dav").arg(deadPort()),
                                        QStringLiteral("x"));
    ASSERT_TRUE(testSettled());
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts().first().request.title(), QStringLiteral("Error updating Server"));
    EXPECT_TRUE(
        m_Presenter->alerts().first().request.text().startsWith(QStringLiteral("Failed to update server:\n")));
    EXPECT_FALSE(m_Model->serverTestRunning());
    EXPECT_EQ(storedUrl(QStringLiteral("dav")).getPort(), int(apache.port()));
}

// The address as a browser shows it names the folder it names there, not
// one of that name escaped again; a server that answers but is not
// compatible is named so in the alert.
TEST_F(ServerActionsTest, webDavAddressPastedEscapedAndAnIncompatibleServer)
{
    if (!CApacheDav::isInstalled())
        GTEST_SKIP() << "apache2 is not installed (package apache2)";
    CApacheDav apache;
    ASSERT_TRUE(apache.start("alice", "s3cret pw")) << apache.error().toStdString();
    const QString folder = QStringLiteral("Gemeinsame Ablage \u00e4+&");
    ASSERT_TRUE(QDir().mkpath(apache.root() + QLatin1Char('/') + folder));
    apache.own(apache.root() + QLatin1Char('/') + folder);
    m_Model->createOrUpdateWebDAVServer(
        QStringLiteral("pasted"), QStringLiteral("alice"), QStringLiteral("s3cret pw"),
        QStringLiteral("http://127.0.0.1:%1/dav/Gemeinsame%20Ablage%20%C3%A4%2B%26/").arg(apache.port()), QString());
    ASSERT_TRUE(testSettled());
    EXPECT_TRUE(m_Presenter->alerts().isEmpty()) << alertTexts().join(';').toStdString();
    EXPECT_EQ(storedUrl(QStringLiteral("pasted")).getPath().components(), (QStringList{"dav", folder}));
    EXPECT_EQ(QDir(apache.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{folder});

    CWebDavStandIn standIn;
    ASSERT_TRUE(standIn.start()) << standIn.errorString().toStdString();
    ASSERT_TRUE(QDir().mkpath(standIn.root() + QStringLiteral("/dav")));
    ASSERT_TRUE(standIn.configure({{"move_ignores_overwrite", true}}));
    m_Model->createOrUpdateWebDAVServer(QStringLiteral("overwrites"), QString(), QString(),
                                        standIn.davUrl(QStringLiteral("dav/")).toString(), QString());
    ASSERT_TRUE(testSettled());
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts().first().request.title(), QStringLiteral("Error creating Server"));
    EXPECT_EQ(m_Presenter->alerts().first().request.text(),
              QStringLiteral("Failed to create server:\nThe server answered, but is not compatible: moving a file "
                             "onto an existing one was not refused (HTTP 204)"));
    EXPECT_TRUE(storedUrl(QStringLiteral("overwrites")).isEmpty());
}

// A server only the Spaces know is changed through its Spaces; without a
// password from the page the Spaces' own one goes to the same host.
TEST_F(ServerActionsTest, serverKnownOnlyToItsSpacesKeepsTheirPassword)
{
    if (!CApacheDav::isInstalled())
        GTEST_SKIP() << "apache2 is not installed (package apache2)";
    CApacheDav apache;
    ASSERT_TRUE(apache.start("alice", "s3cret pw")) << apache.error().toStdString();
    ASSERT_TRUE(QDir().mkpath(apache.root() + QStringLiteral("/x/space1")));
    apache.own(apache.root() + QStringLiteral("/x"));
    const QString base = QStringLiteral("http://127.0.0.1:%1/dav").arg(apache.port());
    ASSERT_TRUE(m_World->addSpace(
        1, {{QStringLiteral("URL"), QStringLiteral("dav://alice:s3cret%20pw@127.0.0.1:%1/dav/old/space1").arg(apache.port())},
            {QStringLiteral("DepotGlobalID"), QByteArray("GONE")}}));
    m_World->reload();

    QSignalSpy updated(m_Model.get(), &CServerListModel::serverCreatedOrUpdated);
    m_Model->createOrUpdateWebDAVServer(QByteArray("GONE"), QStringLiteral("alice"), QString(), base,
                                        QStringLiteral("x"));
    ASSERT_TRUE(testSettled());
    ASSERT_TRUE(updated.count() == 1 || updated.wait(20000)) << alertTexts().join(';').toStdString();
    EXPECT_TRUE(m_Presenter->alerts().isEmpty()) << alertTexts().join(';').toStdString();
    const CTransferUrl spaceUrl = m_World->space(1)->getSpaceURL();
    EXPECT_EQ(spaceUrl.getPassword(), QStringLiteral("s3cret pw"));
    EXPECT_TRUE(spaceUrl.getPath().components().contains(QStringLiteral("x")));
}

// Remove asks first; Cancel keeps the server, Remove deletes the record.
TEST_F(ServerActionsTest, removeAsksAndOnlyRemoveDeletes)
{
    ASSERT_TRUE(m_World->addServer(4, QStringLiteral("gone soon"), "SRV4", QStringLiteral("davs://u:pw@h.example/r/s")));
    m_World->reload();
    ASSERT_TRUE(reload());
    const CModelData row = rowNamed(QStringLiteral("gone soon"));
    ASSERT_FALSE(row.isEmpty());

    for (CNativeButtonDialog::StandardButton button : {CNativeButtonDialog::Cancel, CNativeButtonDialog::Remove}) {
        const int before = m_Presenter->alerts().size();
        m_Model->deleteServer(row);
        ASSERT_TRUE(m_Presenter->waitForAlerts(before + 1));
        const CAlertRequest& asked = m_Presenter->alerts().last().request;
        EXPECT_EQ(asked.title(), QStringLiteral("Remove Server"));
        EXPECT_EQ(asked.buttons(),
                  CNativeButtonDialog::StandardButtons(CNativeButtonDialog::Remove) | CNativeButtonDialog::Cancel);
        m_Presenter->answerAlert(button);
        const bool removed = button == CNativeButtonDialog::Remove;
        // The answer arrives through the event loop, the removal on FETCH and
        // the list through a refresh.
        modelsWaitUntil([this] { return rowNamed(QStringLiteral("gone soon")).isEmpty(); }, removed ? 20000 : 500);
        ASSERT_TRUE(drainFetch());
        EXPECT_EQ(storedUrl(QStringLiteral("gone soon")).isEmpty(), removed);
        EXPECT_EQ(rowNamed(QStringLiteral("gone soon")).isEmpty(), removed);
        EXPECT_EQ(m_Presenter->alerts().size(), before + 1);
    }
}

// A disabled kind cannot be the default; an enabled one becomes it and
// leads the list.
TEST_F(ServerActionsTest, defaultServerMustBeUsable)
{
    ASSERT_TRUE(m_World->addServer(1, QStringLiteral("a"), "SRV1", QStringLiteral("kl2s://a.example:443")));
    ASSERT_TRUE(m_World->addServer(2, QStringLiteral("b"), "SRV2", QStringLiteral("davs://u:pw@b.example/r/s")));
    m_World->reload();
    CSettings::instance()->setSetting(CSetting::EnableWebdav, false);
    ASSERT_TRUE(reload());
    const QString before = CSettings::instance()->getSettingAsString(CSetting::DefaultServer);
    EXPECT_FALSE(m_Model->setDefaultServer(rowNamed(QStringLiteral("b"))));
    EXPECT_EQ(CSettings::instance()->getSettingAsString(CSetting::DefaultServer), before);

    CSettings::instance()->setSetting(CSetting::EnableWebdav, true);
    ASSERT_TRUE(reload());
    QSignalSpy fetched(m_Model.get(), &CAbstractListModel::dataFetched);
    ASSERT_TRUE(m_Model->setDefaultServer(rowNamed(QStringLiteral("b"))));
    EXPECT_EQ(m_Model->defaultServerType(), SL::WebDAVServer);
    ASSERT_TRUE(fetched.wait(20000));
    EXPECT_EQ(m_Model->getModelData(0).value(SL::ServerName).toString(), QStringLiteral("b"));
    EXPECT_TRUE(m_Model->getModelData(0).value(SL::Default).toBool());
}

// An access file written by export is read back by import; failures of
// either name the file.
TEST_F(ServerActionsTest, exportAndImportAccessFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(m_World->addServer(6, QStringLiteral("shared"), "SRV6", QStringLiteral("davs://u:pw@h.example/r/s")));
    m_World->reload();
    const QString file = dir.filePath(QStringLiteral("shared.klsrv"));
    m_Model->exportServer(6, file, true);
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(m_Presenter->alerts().isEmpty()) << alertTexts().join(';').toStdString();
    ASSERT_TRUE(QFileInfo::exists(file));

    ASSERT_TRUE(CSpaceManager::instance()->deleteServer(6, 0));
    QSignalSpy fetched(m_Model.get(), &CAbstractListModel::dataFetched);
    m_Model->importServer(file);
    ASSERT_TRUE(fetched.wait(20000)) << alertTexts().join(';').toStdString();
    const CModelData row = rowNamed(QStringLiteral("shared"));
    ASSERT_FALSE(row.isEmpty());
    EXPECT_EQ(row.value(SL::ServerHost).toString(), QStringLiteral("h.example"));

    m_Model->exportServer(999, dir.filePath(QStringLiteral("none")), false);
    const QString junk = dir.filePath(QStringLiteral("junk.klsrv"));
    {
        QFile out(junk);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("not an access file");
    }
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    m_Model->importServer(junk);
    ASSERT_TRUE(m_Presenter->waitForAlerts(2));
    EXPECT_EQ(alertTexts(),
              (QStringList{QStringLiteral("Error|Export server access information to file '%1' failed.")
                               .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("none")))),
                           QStringLiteral("Error|Import server access information from file '%1' failed.")
                               .arg(QDir::toNativeSeparators(junk))}));
}

// The request for more storage goes to the owner in the server record,
// whatever the row says, only for someone else's kl2 storage; "Informed
// owner" only when the mail was queued.
TEST_F(ServerActionsTest, storageRequestGoesToTheRecordedOwner)
{
    ASSERT_TRUE(m_World->addServer(1, QStringLiteral("bobs"), "SRV1", QStringLiteral("kl2s://store.example:443")));
    ASSERT_TRUE(m_World->addServer(2, QStringLiteral("mine"), "SRV2", QStringLiteral("kl2s://mine.example:443")));
    ASSERT_TRUE(m_World->addServer(3, QStringLiteral("dav"), "SRV3", QStringLiteral("davs://u:pw@d.example/r/s")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_server SET ServerOwnerName = 'bob' WHERE ID IN (1, 3)")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_server SET ServerOwnerName = 'alice' WHERE ID = 2")));
    m_World->reload();
    ASSERT_TRUE(reload());
    CRegServer* client = CKernel::sRegServer();
    ASSERT_NE(client, nullptr);
    ALoginAccount::install(m_World->account());
    const unsigned int registration = client->getRegistrationID();

    const auto mails = [] {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_notificationmessage")).toInt();
    };
    // No registration: nothing queued, and the user is told.
    CServerMailRegistration::set(client, 0);
    m_Model->informDepotOwner(rowNamed(QStringLiteral("bobs")));
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts().last().request.title(), QStringLiteral("Error"));
    EXPECT_EQ(mails(), 0);
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);

    CServerMailRegistration::set(client, 1);
    CModelData forged = rowNamed(QStringLiteral("bobs"));
    forged.insert(SL::OwnerName, QStringLiteral("mallory"));
    m_Model->informDepotOwner(forged);
    ASSERT_TRUE(m_Presenter->waitForAlerts(2));
    EXPECT_EQ(alertTexts().last(), QStringLiteral("Info|Informed owner via email to increase storage."));
    ASSERT_EQ(mails(), 1);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Receivers FROM tbl_notificationmessage")).toString(),
              QStringLiteral(":.:bob"));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Subject FROM tbl_notificationmessage")).toString(),
              QStringLiteral("Increase storage"));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT NotificationType FROM tbl_notificationmessage")).toInt(), 2);
    EXPECT_TRUE(CTestSpaces::scalar(QStringLiteral("SELECT MessageText FROM tbl_notificationmessage"))
                    .toString()
                    .contains(QStringLiteral("(repository ID 9) on server 'store.example'")));

    // One's own storage and a WebDAV server: nothing is sent or shown.
    CLogCapture log;
    m_Model->informDepotOwner(rowNamed(QStringLiteral("mine")));
    m_Model->informDepotOwner(rowNamed(QStringLiteral("dav")));
    ASSERT_TRUE(drainFetch());
    CServerMailRegistration::set(client, registration);
    EXPECT_EQ(mails(), 1);
    EXPECT_EQ(m_Presenter->alerts().size(), 2);
    EXPECT_EQ(log.assertions(QStringLiteral("false")), 1);
}

// For a Space, an unknown Space or the ID 0 queue nothing and show nothing.
TEST_F(ServerActionsTest, spaceStorageRequestNeedsTheSpace)
{
    CLogCapture log;
    EXPECT_FALSE(SL::informCloudDepotOwner(QStringLiteral("bob"), true, QStringLiteral("7"), QStringLiteral("h"), 0));
    EXPECT_FALSE(SL::informCloudDepotOwner(QStringLiteral("bob"), true, QStringLiteral("7"), QStringLiteral("h"), 42));
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
    EXPECT_EQ(log.assertions(QStringLiteral("localSpaceID")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("(!space.isNull())")), 1);
}
