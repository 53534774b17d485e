#include "CRegServerTestWorld.h"

#include "core/CTask.h"
#include "cryptography/CSuperPIN.h"
#include "cryptography/dude/CDBVXPGCacheEntry.h"
#include "cryptography/dude/CDUDESecrets.h"
#include "cryptography/dude/DUDE.h"
#include "kernel/CSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QTemporaryDir>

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

// A private key block of a device key made in this program, with the row it
// was made at: the key code inside the block names that row, and a message
// to the key names it by that code.
struct SDeviceKey
{
    unsigned int code = 0;
    QByteArray block;
};

// By owner. They outlive the database they were made in.
QMap<QString, QList<SDeviceKey>>& deviceKeys()
{
    static QMap<QString, QList<SDeviceKey>> keys;
    return keys;
}

// Puts the blocks back at their own rows, as a key file does; false when
// one of those rows is not the owner's key then (a row of that number was
// taken already in this database).
bool restoreDeviceKey(const QString& owner, const QList<SDeviceKey>& keys)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    const QString path = folder.filePath(QStringLiteral("device.Keys"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const SDeviceKey& key : keys)
        file.write(QByteArray::number(key.code) + ';' + owner.toUtf8() + ";-;" + key.block.toBase64() + ";\n");
    file.close();
    if (!DUDE::loadKeyFile(path))
        return false;
    for (const SDeviceKey& key : keys) {
        if (CDBVXPGCacheEntry::getEntryByID(key.code).getDevice() != owner)
            return false;
    }
    return true;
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
    const QByteArray distributor = server.distributorLines();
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
    // The client tells the switchboard through queued connections: what a
    // test set off reaches its receivers in that test, while its database is
    // there, and never turns up in the next test's event loop.
    QCoreApplication::sendPostedEvents();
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
    auto& keys = deviceKeys();
    if (keys.contains(owner) && restoreDeviceKey(owner, keys.value(owner)))
        return;
    // A key at rows of other numbers would not open the messages naming it:
    // a new one, remembered for the next database.
    DUDE dude;
    ASSERT_TRUE(dude.deleteKey(owner));
    ASSERT_TRUE(dude.generateKey(CTask::isApplicationRunning, owner, CDUDESecrets::keyPassPhrase()))
        << dude.getError()->getMessage();
    QList<SDeviceKey> made;
    for (const CDBVXPGCacheEntry& entry :
         {CDBVXPGCacheEntry::getEntryByDevice(owner, 1000), CDBVXPGCacheEntry::getMaxEntryByDevice(owner)}) {
        ASSERT_FALSE(entry.isEmpty()) << owner.toStdString();
        made.append({entry.getID(), entry.getDecryptedData()});
    }
    keys.insert(owner, made);
}
