#include "CRegServerTestWorld.h"

#include "core/CTask.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/dude/CDUDESecrets.h"
#include "cryptography/dude/DUDE.h"
#include "kernel/CSettings.h"

#include <QJsonArray>
#include <QMap>

namespace {

CRegStandIn* s_StandIn = nullptr;
CRegStandIn* s_Other = nullptr;

CRegStandIn& started(CRegStandIn*& server, const QString& name)
{
    if (!server) {
        server = new CRegStandIn;
        CRegStandIn::COptions options;
        options.name = name;
        if (!server->start(options))
            ADD_FAILURE() << server->errorString().toStdString();
    }
    return *server;
}

// Private key blocks of the device keys made in this program, by owner.
QMap<QString, std::pair<QByteArray, QByteArray>>& deviceKeys()
{
    static QMap<QString, std::pair<QByteArray, QByteArray>> keys;
    return keys;
}

} // namespace

void CRegServerTestWorld::TearDownTestSuite()
{
    delete s_StandIn;
    s_StandIn = nullptr;
    delete s_Other;
    s_Other = nullptr;
}

CRegStandIn& CRegServerTestWorld::standIn()
{
    return started(s_StandIn, QStringLiteral("TestReg"));
}

CRegStandIn& CRegServerTestWorld::otherStandIn()
{
    return started(s_Other, QStringLiteral("Other"));
}

void CRegServerTestWorld::SetUp()
{
    CRegStandIn& server = standIn();
    ASSERT_TRUE(server.isRunning());
    int status = 0;
    server.control("POST", QStringLiteral("reset"), {}, &status);
    ASSERT_EQ(status, 200);
    const QByteArray distributor = "code=acme\nreg-server-name=TestReg\nreg-server-url=" +
                                   server.regServerUrl().toString().toUtf8() + "\nping-url=" +
                                   server.pingUrl().toString().toUtf8() + "\n";
    ASSERT_TRUE(m_World.writeDistributor(distributor));
    ASSERT_NE(m_World.load(), nullptr);
    m_Database = std::make_unique<CTestDatabase>();
    ASSERT_TRUE(m_Database->createSchemaFromCopy());
    ASSERT_TRUE(DUDE::importDUDEKeyFromFile(CDUDESecrets::storePassPhrase(),
                                            m_Database->folder() + QStringLiteral("/none.Keys")));
    m_Pin = std::make_unique<CTestSuperPin>();
    CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Off);
}

void CRegServerTestWorld::TearDown()
{
    CRegServerAccess::setPlainRequestObserver(nullptr);
    m_Pin.reset();
    m_Database.reset();
}

QUrl CRegServerTestWorld::serverUrl(const CRegStandIn& server) const
{
    return server.regServerUrl();
}

void CRegServerTestWorld::setUpAccess(CRegServerAccess& access, const CRegStandIn& server) const
{
    CTransferUrl url;
    url.setUrl(server.regServerUrl());
    access.setup(server.name(), QStringLiteral("regserver::") + server.name(), url,
                 QString::fromUtf8(CDUDESecrets::keyPassPhrase()));
}

QList<QJsonObject> CRegServerTestWorld::requestsTo(const CRegStandIn& server, const QString& pathSuffix)
{
    QList<QJsonObject> found;
    const QList<QJsonObject> all = server.requestLog();
    for (const QJsonObject& line : all) {
        if (line.value(QStringLiteral("path")).toString().endsWith(pathSuffix))
            found.append(line);
    }
    return found;
}

QStringList CRegServerTestWorld::elementNames(const QJsonObject& request)
{
    QStringList names;
    const QJsonArray elements = request.value(QStringLiteral("elements")).toArray();
    for (const QJsonValue& element : elements)
        names.append(element.toArray().at(0).toString());
    return names;
}

void CRegServerTestWorld::installDeviceKey(quint64 device, const QString& server)
{
    const QString owner = QStringLiteral("%1::%2").arg(device).arg(server);
    DUDE dude;
    auto& keys = deviceKeys();
    if (!keys.contains(owner)) {
        ASSERT_TRUE(dude.generateKey(CTask::isApplicationRunning, owner, CDUDESecrets::keyPassPhrase()))
            << dude.getError()->getMessage();
        QByteArray first, second;
        ASSERT_TRUE(dude.exportPrivateKey(owner, first, second));
        keys.insert(owner, {first, second});
        return;
    }
    for (const QByteArray& block : {keys.value(owner).first, keys.value(owner).second}) {
        if (!block.isEmpty())
            ASSERT_FALSE(dude.importPrivateKey(CTask::isApplicationRunning, block, CDUDESecrets::keyPassPhrase())
                             .isEmpty())
                << dude.getError()->getMessage();
    }
}
