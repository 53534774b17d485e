// The server list: the rows the fetcher makes from real server and host
// records, what the permissions allow, and what the model does with a new
// list (default first, counts and the default server's abilities).
#include "models/CServerListModel.h"

#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "models/CServerModelDataFetcher.h"
#include "transfer/CTransferUrl.h"

#include "support/CLogCapture.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using SL = CServerListModel;

// Servers of every kind in a real database; alice is logged in and every
// kind is switched on unless a test says otherwise.
class ServerListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(CUserManager::instance()->loadAddressBook(1));
        for (CSetting::ID id : {CSetting::EnableEnterpriseServer, CSetting::EnableKlps, CSetting::EnableWebdav,
                                CSetting::EnableImportServer})
            CSettings::instance()->setSetting(id, true);
        CSettings::instance()->setSetting(CSetting::DefaultServer, QString());
    }
    void TearDown() override
    {
        m_Model.reset();
        EXPECT_TRUE(drainFetch());
        m_World->account()->m_InboxUser = false;
        m_World.reset();
    }

    bool addServer(quint32 id, const QString& name, const QString& url, const QString& owner = QString(),
                   quint32 flags = 0)
    {
        return m_World->addServer(id, name, QByteArray("SRV") + QByteArray::number(id), url) &&
               CTestSpaces::exec(QStringLiteral("UPDATE tbl_server SET ServerOwnerName = ?, ServerFlags = ? "
                                                "WHERE ID = ?"),
                                 {owner, flags, id});
    }
    QMap<quint32, CModelData> rows(bool enabledKindsOnly = false) const
    {
        QMap<quint32, CModelData> byID;
        for (const CModelData& row : CServerModelDataFetcher::fetchRows(enabledKindsOnly))
            byID.insert(row.value(SL::ServerID).toUInt(), row);
        return byID;
    }
    // A model of all servers, loaded once.
    bool showList()
    {
        m_Model = std::make_unique<CServerListModel>(false, false, CAbstractListModel::SSID_None,
                                                     QStringLiteral("server"));
        m_Contract = std::make_unique<CModelContract>(m_Model.get());
        return reload();
    }
    bool reload()
    {
        QSignalSpy fetched(m_Model.get(), &CAbstractListModel::dataFetched);
        m_Model->refresh();
        return fetched.wait(20000);
    }
    QStringList shownNames() const
    {
        QStringList names;
        for (int row = 0; row < m_Model->rowCount(); ++row)
            names.append(m_Model->getModelData(row).value(SL::ServerName).toString());
        return names;
    }

    CTestSettings m_Settings;
    CTestDataModels m_Started;
    std::unique_ptr<CTestSpaces> m_World;
    std::unique_ptr<CServerListModel> m_Model;
    std::unique_ptr<CModelContract> m_Contract;
};

} // namespace

// Each kind shows its own address form, and no row, no URL and no text of a
// row carries a password.
TEST_F(ServerListTest, rowsShowEachKindWithoutPasswords)
{
    ASSERT_TRUE(addServer(1, QStringLiteral("cloud"), QStringLiteral("kl2s://ignored@cloud.example:443/base")));
    ASSERT_TRUE(addServer(2, QStringLiteral("home"), QStringLiteral("klp://:klpsecret@home.example:37655")));
    ASSERT_TRUE(addServer(3, QStringLiteral("dav"), QStringLiteral("davs://ann:davsecret@dav.example:8443/remote/SpaceA")));
    m_World->reload();

    const QMap<quint32, CModelData> all = rows();
    ASSERT_EQ(all.keys(), (QList<quint32>{1, 2, 3}));
    const struct
    {
        quint32 id;
        SL::ServerType type;
        const char* typeName;
        const char* shownUrl;
        const char* path;
        int port;
        const char* user;
    } cases[] = {
        {1, SL::CloudServer, "Keldarine Cloud", "https://cloud.example:443", "/base", 443, "ignored"},
        {2, SL::PersonalServer, "Keldarine Personal Server", "http://home.example:37655", "", 37655, ""},
        {3, SL::WebDAVServer, "WebDAV Server", "https://dav.example:8443/remote", "SpaceA", 8443, "ann"},
    };
    for (const auto& c : cases) {
        const CModelData row = all.value(c.id);
        EXPECT_EQ(row.value(SL::Type).toInt(), int(c.type)) << c.id;
        EXPECT_EQ(row.value(SL::ServerDisplayTypeName).toString(), QLatin1String(c.typeName)) << c.id;
        EXPECT_EQ(row.value(SL::ServerDisplayURL).toString(), QLatin1String(c.shownUrl)) << c.id;
        EXPECT_EQ(row.value(SL::ServerPath).toString(), QLatin1String(c.path)) << c.id;
        EXPECT_EQ(row.value(SL::Port).toInt(), c.port) << c.id;
        EXPECT_EQ(row.value(SL::UserName).toString(), QLatin1String(c.user)) << c.id;
        EXPECT_TRUE(row.value(SL::Password).toString().isEmpty()) << c.id;
        ASSERT_TRUE(row.value(SL::ServerURL).canConvert<CTransferUrl>()) << c.id;
        const CTransferUrl url = row.value(SL::ServerURL).value<CTransferUrl>();
        EXPECT_TRUE(url.getPassword().isEmpty()) << c.id;
        EXPECT_FALSE(url.toString().contains(QStringLiteral("secret"))) << c.id;
        for (const QVariant& value : row)
            EXPECT_FALSE(value.toString().contains(QStringLiteral("secret"))) << c.id;
        // Every role of the enumeration is in the row.
        EXPECT_EQ(row.size(), 37) << c.id;
    }
}

// The abilities of a cloud server follow the version its host reported;
// only a kl2 address has them, and a host without record has none.
TEST_F(ServerListTest, hostVersionGatesTheDefaultServerAbilities)
{
    const struct
    {
        const char* url;
        const char* version;  // null: no host record
        bool settings;
        bool server375;
    } cases[] = {
        {"kl2s://gate.example:443", "3.6.1", false, false},
        {"kl2s://gate.example:443", "3.6.2", true, false},
        {"kl2s://gate.example:443", "3.7.4", true, false},
        {"kl2s://gate.example:443", "3.7.5", true, true},
        {"kl2s://gate.example:443", "4.0.0", true, true},
        {"kl2s://gate.example:443", nullptr, false, false},
        {"https://gate.example:443", "4.0.0", false, false},
        {"klp://:pw@gate.example:443", "4.0.0", false, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_server")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_host")));
        ASSERT_TRUE(addServer(1, QStringLiteral("s"), QLatin1String(c.url)));
        if (c.version) {
            CTransferUrl url;
            url.setEncodedUrl(QByteArray(c.url));
            ASSERT_TRUE(m_World->addHost(
                1, url.asString(CTransferUrl::ServerComponents, true, CTransferUrl::Unencoded), QLatin1String(c.version)));
        }
        m_World->reload();
        const CModelData row = rows().value(1);
        const std::string label = std::string(c.url) + " " + (c.version ? c.version : "none");
        ASSERT_FALSE(row.isEmpty()) << label;
        for (int role : {int(SL::CanSetWebAccess), int(SL::CanSetDefaultJoinMode), int(SL::CanSetDataRetention)})
            EXPECT_EQ(row.value(role).toBool(), c.settings) << label << " role " << role;
        EXPECT_EQ(row.value(SL::IsServer375orLater).toBool(), c.server375) << label;
    }
}

// The filtered list leaves out the kinds the settings switch off; the full
// list keeps them, not usable.
TEST_F(ServerListTest, filteredListHidesKindsSwitchedOff)
{
    ASSERT_TRUE(addServer(1, QStringLiteral("cloud"), QStringLiteral("kl2s://cloud.example:443")));
    ASSERT_TRUE(addServer(2, QStringLiteral("home"), QStringLiteral("klp://:pw@home.example:37655")));
    ASSERT_TRUE(addServer(3, QStringLiteral("dav"), QStringLiteral("davs://u:pw@dav.example/remote/A")));
    m_World->reload();
    const struct
    {
        CSetting::ID off;
        quint32 hidden;
    } cases[] = {
        {CSetting::EnableWebdav, 3},
        {CSetting::EnableKlps, 2},
        {CSetting::EnableEnterpriseServer, 1},
    };
    for (const auto& c : cases) {
        CSettings::instance()->setSetting(c.off, false);
        const QMap<quint32, CModelData> filtered = rows(true);
        const QMap<quint32, CModelData> all = rows(false);
        EXPECT_FALSE(filtered.contains(c.hidden)) << c.hidden;
        EXPECT_EQ(filtered.size(), 2) << c.hidden;
        ASSERT_TRUE(all.contains(c.hidden)) << c.hidden;
        EXPECT_FALSE(all.value(c.hidden).value(SL::Enabled).toBool()) << c.hidden;
        CSettings::instance()->setSetting(c.off, true);
        EXPECT_TRUE(rows(false).value(c.hidden).value(SL::Enabled).toBool()) << c.hidden;
    }
}

// Only someone else's kl2 storage may be asked for more space.
TEST_F(ServerListTest, ownerMayBeAskedOnlyForSomeoneElsesCloudStorage)
{
    const struct
    {
        quint32 id;
        const char* url;
        const char* owner;
        bool canInform;
    } cases[] = {
        {1, "kl2s://a.example:443", "bob", true},
        {2, "kl2s://b.example:443", "alice", false},
        {3, "kl2s://c.example:443", "", false},
        {4, "https://d.example:443", "bob", false},
        {5, "klp://:pw@e.example:1", "bob", false},
        {6, "davs://u:pw@f.example/r/s", "bob", false},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(addServer(c.id, QStringLiteral("s%1").arg(c.id), QLatin1String(c.url), QLatin1String(c.owner)));
    m_World->reload();
    const QMap<quint32, CModelData> all = rows();
    for (const auto& c : cases)
        EXPECT_EQ(all.value(c.id).value(SL::CanInformOwner).toBool(), c.canInform) << c.id;
}

// An inbox user may add, import and use nothing, but still export.
TEST_F(ServerListTest, inboxUserMayOnlyExport)
{
    for (bool inbox : {false, true}) {
        m_World->account()->m_InboxUser = inbox;
        EXPECT_EQ(SL::createWebDAVServerAllowed(), !inbox);
        EXPECT_EQ(SL::createPersonalServerAllowed(), !inbox);
        EXPECT_EQ(SL::canImportServer(), !inbox);
        for (SL::ServerType type : {SL::CloudServer, SL::PersonalServer, SL::WebDAVServer})
            EXPECT_EQ(SL::isEnabled(type), !inbox) << type;
        EXPECT_FALSE(SL::isEnabled(SL::InvalidServerType));
        EXPECT_TRUE(SL::canExportServer());
    }
    // The cloud switch counts even for a full user.
    m_World->account()->m_InboxUser = false;
    CSettings::instance()->setSetting(CSetting::EnableEnterpriseServer, false);
    EXPECT_FALSE(SL::isEnabled(SL::CloudServer));
}

// The default server comes first whatever the order; the usable count is
// signalled only when it changes, and a new default server's abilities are
// announced.
TEST_F(ServerListTest, defaultServerLeadsAndChangesAreSignalled)
{
    ASSERT_TRUE(addServer(1, QStringLiteral("alpha"), QStringLiteral("kl2s://a.example:443")));
    ASSERT_TRUE(addServer(2, QStringLiteral("beta"), QStringLiteral("davs://u:pw@b.example/r/s")));
    ASSERT_TRUE(addServer(3, QStringLiteral("zeta"), QStringLiteral("kl2s://z.example:443")));
    ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://z.example:443"), QStringLiteral("3.7.5")));
    m_World->reload();
    CSettings::instance()->setSetting(CSetting::DefaultServer, QStringLiteral("zeta"));

    m_Model = std::make_unique<CServerListModel>(false, false, CAbstractListModel::SSID_None,
                                                 QStringLiteral("server"));
    m_Contract = std::make_unique<CModelContract>(m_Model.get());
    EXPECT_EQ(m_Model->defaultServerType(), SL::InvalidServerType);
    EXPECT_FALSE(m_Model->defaultServerIsServer375orLater());
    QSignalSpy counts(m_Model.get(), &CServerListModel::usableServerCountChanged);
    QSignalSpy settingsSignals(m_Model.get(), &CServerListModel::serverSettingsChanged);
    ASSERT_TRUE(reload());
    EXPECT_EQ(shownNames(), (QStringList{"zeta", "alpha", "beta"}));
    EXPECT_EQ(m_Model->defaultServerType(), SL::CloudServer);
    EXPECT_TRUE(m_Model->defaultServerIsServer375orLater());
    EXPECT_TRUE(m_Model->canSetWebAccessOnDefaultServer());
    EXPECT_GE(settingsSignals.count(), 1);
    ASSERT_EQ(counts.count(), 1);
    EXPECT_EQ(counts.takeFirst().at(0).toUInt(), 3u);

    // The same list again: no count signal, no settings signal of its own.
    settingsSignals.clear();
    ASSERT_TRUE(reload());
    EXPECT_EQ(counts.count(), 0);
    EXPECT_EQ(settingsSignals.count(), 0);

    // Descending names keep the default in front.
    m_Model->sort(CAbstractListModel::AlphabeticalDesc, false);
    ASSERT_TRUE(reload());
    EXPECT_EQ(shownNames(), (QStringList{"zeta", "beta", "alpha"}));

    // The WebDAV kind switched off: one fewer usable server; a default on a
    // host without a version loses the abilities.
    CSettings::instance()->setSetting(CSetting::EnableWebdav, false);
    CSettings::instance()->setSetting(CSetting::DefaultServer, QStringLiteral("alpha"));
    m_World->reload();
    settingsSignals.clear();
    ASSERT_TRUE(reload());
    ASSERT_EQ(counts.count(), 1);
    EXPECT_EQ(counts.at(0).at(0).toUInt(), 2u);
    EXPECT_EQ(shownNames().value(0), QStringLiteral("alpha"));
    EXPECT_FALSE(m_Model->defaultServerIsServer375orLater());
    EXPECT_GE(settingsSignals.count(), 1);

    // No default row at all: the last values stay.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_server")));
    m_World->reload();
    ASSERT_TRUE(reload());
    EXPECT_EQ(m_Model->rowCount(), 0);
    EXPECT_EQ(m_Model->defaultServerType(), SL::CloudServer);
    EXPECT_FALSE(m_Model->canSetWebAccessOnDefaultServer());
}

// A Space's server that the list lacks: a row with the display address and
// the folder, the user but no password; a host server's address is refused.
TEST_F(ServerListTest, rowForAnUnlistedServerCarriesNoPassword)
{
    ASSERT_TRUE(showList());
    CTransferUrl dav;
    dav.setEncodedUrl("davs://ann:secret@dav.example:8443/remote/SpaceA");
    QVariantMap row = m_Model->getServerDataByUrl("G1", dav);
    EXPECT_EQ(row.value(QStringLiteral("server_serverDisplayURL")).toString(),
              QStringLiteral("https://dav.example:8443/remote"));
    EXPECT_EQ(row.value(QStringLiteral("server_serverPath")).toString(), QStringLiteral("SpaceA"));
    EXPECT_EQ(row.value(QStringLiteral("server_userName")).toString(), QStringLiteral("ann"));
    EXPECT_EQ(row.value(QStringLiteral("server_serverID")).toUInt(), 0u);
    EXPECT_EQ(row.value(QStringLiteral("server_serverGlobalID")).toByteArray(), QByteArray("G1"));
    for (const QVariant& value : row)
        EXPECT_FALSE(value.toString().contains(QStringLiteral("secret")));

    CTransferUrl klp;
    klp.setEncodedUrl("klp://:secret@home.example:37655");
    row = m_Model->getServerDataByUrl("G2", klp);
    EXPECT_EQ(row.value(QStringLiteral("server_port")).toInt(), 37655);
    EXPECT_FALSE(row.contains(QStringLiteral("server_serverDisplayURL")));
    EXPECT_TRUE(row.value(QStringLiteral("server_password")).toString().isEmpty());

    CLogCapture log;
    CTransferUrl cloud;
    cloud.setEncodedUrl("kl2s://c.example:443");
    EXPECT_TRUE(m_Model->getServerDataByUrl("G3", cloud).isEmpty());
    EXPECT_EQ(log.assertions(QStringLiteral("false")), 1);
}

// A WebDAV server served at its host's root is a valid server: the list and
// the row for an unlisted one show it without an assertion.
TEST_F(ServerListTest, webDAVServerAtTheRootAddressIsListed)
{
    CLogCapture log;
    ASSERT_TRUE(addServer(4, QStringLiteral("root"), QStringLiteral("dav://ann:pw@127.0.0.1:8080/")));
    m_World->reload();
    const CModelData row = rows().value(4);
    EXPECT_EQ(row.value(SL::Type).toInt(), int(SL::WebDAVServer));
    EXPECT_EQ(row.value(SL::ServerDisplayURL).toString(), QStringLiteral("http://127.0.0.1:8080/"));
    EXPECT_EQ(row.value(SL::ServerPath).toString(), QString());

    ASSERT_TRUE(showList());
    EXPECT_EQ(shownNames(), QStringList{QStringLiteral("root")});
    CTransferUrl dav;
    dav.setEncodedUrl("dav://ann:pw@127.0.0.1:8080/");
    const QVariantMap unlisted = m_Model->getServerDataByUrl("G4", dav);
    EXPECT_EQ(unlisted.value(QStringLiteral("server_serverDisplayURL")).toString(),
              QStringLiteral("http://127.0.0.1:8080/"));
    EXPECT_EQ(log.assertions(), 0);
}

// An address change of the logged-in user re-announces the permissions;
// another user's does not.
TEST_F(ServerListTest, ownAddressChangeAnnouncesPermissions)
{
    ASSERT_TRUE(CUserManager::instance()->loadAddressBook(1));
    ASSERT_TRUE(CTestSpaces::exec(
        QStringLiteral("INSERT INTO tbl_addressbook (ID, RegistrationID, UserRegName) VALUES (1001, 1, 'bob')")));
    ASSERT_TRUE(CUserManager::instance()->loadAddressBook(1));
    ASSERT_TRUE(showList());
    QSignalSpy settingsSignals(m_Model.get(), &CServerListModel::serverSettingsChanged);
    emit CSwitchBoard::instance()->doAddressUpdated(1001);
    QCoreApplication::processEvents();
    EXPECT_EQ(settingsSignals.count(), 0);
    emit CSwitchBoard::instance()->doAddressUpdated(1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(settingsSignals.count(), 1);
}
