#include "CTestSpaces.h"

#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "db/CDBQuery.h"
#include "transfer/CTransferUrl.h"

#include <QStringList>

CTestSpaces::CTestSpaces()
    : m_OwnDatabase(new CTestDatabase())
    , m_Database(m_OwnDatabase.get())
    , m_Account(std::make_shared<CTestLoginAccount>())
{
    setUp(true);
}

CTestSpaces::CTestSpaces(CTestDatabase& database)
    : m_Database(&database)
    , m_Account(std::make_shared<CTestLoginAccount>())
{
    setUp(false);
}

void CTestSpaces::setUp(bool createSchema)
{
    ALoginAccount::install(m_Account);
    m_Valid = (!createSchema || m_Database->createSchemaFromCopy()) &&
              exec(QStringLiteral("INSERT OR REPLACE INTO tbl_addressbook (ID, RegistrationID, UserRegName) VALUES "
                                  "(1000, 1, 'alice')"));
    reload();
}

CTestSpaces::~CTestSpaces()
{
    // The Spaces of this world go with it; the next world starts empty.
    if (CSpaceManager::exists()) {
        if (CTask::getApplicationState() == CTask::AS_Running) {
            CTestDatabase::exec(QStringLiteral("DELETE FROM tbl_space"));
            CTestDatabase::exec(QStringLiteral("DELETE FROM tbl_server"));
            CTestDatabase::exec(QStringLiteral("DELETE FROM tbl_host"));
            reload();
        } else {
            // After the application's stop the database takes no statement:
            // the rows stay, and the refreshes, reading none, only empty the
            // manager's Spaces and servers (the host list keeps its entries).
            CSpaceManager* manager = CSpaceManager::instance();
            bool hasVirtual = false;
            manager->refreshSpacesFromDB(hasVirtual);
            manager->refreshServersFromDB();
        }
    }
    ALoginAccount::install(nullptr);
}

bool CTestSpaces::exec(const QString& statement, const QVariantList& values)
{
    bool ok = false;
    CDBQuery query = CDBQuery::mkPrepared(statement, &ok);
    if (!ok)
        return false;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    return query.execute();
}

QVariant CTestSpaces::scalar(const QString& statement, const QVariantList& values)
{
    bool ok = false;
    CDBQuery query = CDBQuery::mkPrepared(statement, &ok);
    if (!ok)
        return QVariant();
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.execute() || !query.next())
        return QVariant();
    return query.value(0);
}

QByteArray CTestSpaces::encrypted(const QString& plain)
{
    QByteArray out;
    CSpace::encryptDatabaseField(plain.toUtf8(), out);
    return out;
}

bool CTestSpaces::addSpace(quint32 id, const QVariantHash& columns)
{
    QVariantHash row;
    row.insert(QStringLiteral("ID"), id);
    row.insert(QStringLiteral("RegistrationID"), 1);
    row.insert(QStringLiteral("Phase"), static_cast<unsigned int>(CSpace::P_ACTIVE));
    row.insert(QStringLiteral("Mode"), 0);
    row.insert(QStringLiteral("GlobalID"), QByteArray("space-") + QByteArray::number(id));
    row.insert(QStringLiteral("OriginalName"), QStringLiteral("Space %1").arg(id));
    row.insert(QStringLiteral("CreationTime"), 1.0e12);
    // A host-server address without a Space ID there: the Space needs no
    // server statistics.
    row.insert(QStringLiteral("URL"), QStringLiteral("kl2s://host.example:443/space"));
    row.insert(QStringLiteral("SpaceKey"), QStringLiteral("c3BhY2Uta2V5LW9mLXRoZS10ZXN0cy0zMi1ieXRlcyE="));
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        row.insert(it.key(), it.value());
    // The two secrets are stored as the program stores them.
    for (const QString& secret : {QStringLiteral("URL"), QStringLiteral("SpaceKey")}) {
        const QVariant value = row.value(secret);
        QByteArray stored = value.type() == QVariant::ByteArray ? value.toByteArray() : encrypted(value.toString());
        // The columns hold an empty value, never NULL.
        if (stored.isNull())
            stored = QByteArray("");
        row.insert(secret, stored);
    }
    QStringList names;
    QStringList marks;
    QVariantList values;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        names.append(it.key());
        marks.append(QStringLiteral("?"));
        values.append(it.value());
    }
    return exec(QStringLiteral("INSERT INTO tbl_space (%1) VALUES (%2)")
                    .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                values);
}

bool CTestSpaces::addMember(quint32 spaceID, quint32 userID, const QString& userName, quint32 rights,
                            quint32 deviceID, const QString& deviceGlobalID)
{
    const QVariant address = scalar(QStringLiteral("SELECT ID FROM tbl_addressbook WHERE UserRegName = ?"), {userName});
    quint32 addressID = address.toUInt();
    if (!address.isValid()) {
        addressID = 2000 + userID;
        if (!exec(QStringLiteral("INSERT INTO tbl_addressbook (ID, RegistrationID, UserRegName, RegServerName) "
                                 "VALUES (?, 1, ?, 'reg1')"),
                  {addressID, userName}))
            return false;
    }
    return exec(QStringLiteral("INSERT INTO tbl_user (ID, UserSpaceID, AddressID, UserStatus, UserRights, "
                               "LastActiveTime) VALUES (?, ?, ?, 0, ?, 1.0e12)"),
                {userID, spaceID, addressID, rights}) &&
           (deviceID == 0 ||
            exec(QStringLiteral("INSERT INTO tbl_device (ID, DeviceUserID, DeviceGlobalID, DeviceStatus, "
                                "RegServerDeviceID, DeviceCatagory, DeviceName) VALUES (?, ?, ?, 0, 7, 3, 'laptop')"),
                 {deviceID, userID, deviceGlobalID}));
}

bool CTestSpaces::addLocalMember(quint32 spaceID, quint32 userID, const QString& userName, quint32 rights)
{
    const quint32 deviceID = 5000 + userID;
    return addMember(spaceID, userID, userName, rights, deviceID, QStringLiteral("LOCALDEVICE%1").arg(userID)) &&
           exec(QStringLiteral("UPDATE tbl_space SET LocalUser = ?, LocalDevice = ? WHERE ID = ?"),
                {userID, deviceID, spaceID});
}

bool CTestSpaces::addHost(quint32 id, const QString& url, const QString& version)
{
    CTransferUrl transferUrl;
    transferUrl.setEncodedUrl(url.toUtf8());
    return exec(QStringLiteral("INSERT INTO tbl_host (ID, RegistrationID, HostName, URL, ServerVersion, PollFrequency, "
                               "Flags) VALUES (?, 1, ?, ?, ?, 60000, 0)"),
                {id, transferUrl.getHost(), CTransferUrl::toLocalEncrypted(transferUrl, m_Account->m_UserName),
                 version});
}

bool CTestSpaces::addServer(quint32 id, const QString& name, const QByteArray& globalID, const QString& url)
{
    CTransferUrl transferUrl;
    transferUrl.setEncodedUrl(url.toUtf8());
    return exec(QStringLiteral("INSERT INTO tbl_server (ID, RegistrationID, ServerName, ServerGlobalID, ServerURL, "
                               "CreationTime, RepositoryID, ServerFlags, LogPageSize) VALUES (?, 1, ?, ?, ?, 1.0e12, 9, "
                               "0, 0)"),
                {id, name, globalID, CTransferUrl::toLocalEncrypted(transferUrl, m_Account->m_UserName)});
}

void CTestSpaces::reload()
{
    CSpaceManager* manager = CSpaceManager::instance();
    manager->refreshHostInfosFromDB();
    bool hasVirtual = false;
    manager->refreshSpacesFromDB(hasVirtual);
    manager->refreshServersFromDB();
}

QSharedPointer<CSpace> CTestSpaces::space(quint32 id) const
{
    return CSpaceManager::instance()->debug_getSpace(id, CSpace::LK_None, __FILE__, __LINE__);
}
