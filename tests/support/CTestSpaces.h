// The world of tests that need real Spaces: a schema-51 database file, an
// account whose answers the test chooses, and the Space manager emptied and
// reloaded from that file. Rows are written with the statements a test
// names; the encrypted columns take plain text and are stored encrypted as
// the program stores them.
//
//   CTestSpaces world;
//   ASSERT_TRUE(world.isValid());
//   world.addSpace(3, {{"Phase", 5}, {"URL", "kl2s://12@host.example:443/space"}});
//   QSharedPointer<CSpace> space = world.space(3);
#pragma once

#include "RegServerCom/ALoginAccount.h"
#include "core/CSpace.h"
#include "support/CTestDatabase.h"

#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QVariantHash>

#include <atomic>
#include <memory>

// A gate answer of a test account: assigning it tells the account's users
// (ALoginAccount::gatesChanged), as the real account does on a change.
class CTestGateFlag
{
public:
    CTestGateFlag& operator=(bool value)
    {
        m_Value.store(value);
        ALoginAccount::gatesChanged();
        return *this;
    }
    bool load() const { return m_Value.load(); }
    operator bool() const { return load(); }

private:
    std::atomic<bool> m_Value{false};
};

// The account's gates and identity as fields.
class CTestLoginAccount : public ALoginAccount
{
public:
    bool isUserDisabled() const override { return m_UserDisabled.load(); }
    bool isDeviceWipedOut() const override { return m_DeviceWipedOut.load(); }
    bool iAmInboxUser() const override { return m_InboxUser.load(); }
    quint32 getRegistrationID() const override { return m_RegistrationID.load(); }
    QString getRegUserName() const override { return m_UserName; }
    quint64 getRegServerDeviceID() const override { return m_DeviceID; }
    QString getRegServerName() const override { return m_RegServerName; }
    QString getDisplayName(bool) const override { return m_DisplayName.isEmpty() ? m_UserName : m_DisplayName; }
    quint64 getRegServerUserID() const override { return m_RegServerUserID; }
    QString getRegEmail() const override { return m_Email; }

    CTestGateFlag m_UserDisabled;
    CTestGateFlag m_DeviceWipedOut;
    std::atomic<bool> m_InboxUser{false};
    std::atomic<quint32> m_RegistrationID{1};
    QString m_UserName = QStringLiteral("alice");
    quint64 m_DeviceID = 4711;
    QString m_RegServerName = QStringLiteral("reg.example");
    QString m_DisplayName;
    quint64 m_RegServerUserID = 815;
    QString m_Email = QStringLiteral("alice@example.com");
};

class CTestSpaces
{
public:
    // With its own database file, or on the schema-51 database a test made.
    CTestSpaces();
    explicit CTestSpaces(CTestDatabase& database);
    ~CTestSpaces();
    CTestSpaces(const CTestSpaces&) = delete;
    CTestSpaces& operator=(const CTestSpaces&) = delete;

    bool isValid() const { return m_Valid; }
    CTestDatabase& database() { return *m_Database; }
    std::shared_ptr<CTestLoginAccount> account() const { return m_Account; }

    // A tbl_space row of the account: ID, registration 1, phase P_ACTIVE,
    // mode normal, a global ID and name from the ID, unless the columns say
    // otherwise. "URL" and "SpaceKey" are given as plain text.
    bool addSpace(quint32 id, const QVariantHash& columns = QVariantHash());
    // A member with the address-book entry of the user name and one device;
    // the IDs are the given ones.
    bool addMember(quint32 spaceID, quint32 userID, const QString& userName, quint32 rights, quint32 deviceID,
                   const QString& deviceGlobalID);
    // This installation's own member of the Space: the member with a device
    // of its own, named in the Space row as its local user and device, as
    // the events this installation writes into the Space are signed.
    bool addLocalMember(quint32 spaceID, quint32 userID, const QString& userName, quint32 rights);
    // A tbl_host row whose URL is stored encrypted for the account.
    bool addHost(quint32 id, const QString& url, const QString& version);
    // A tbl_server row whose URL is stored encrypted for the account.
    bool addServer(quint32 id, const QString& name, const QByteArray& globalID, const QString& url);

    // Empties the manager's maps and loads hosts, Spaces and servers again.
    void reload();
    // The Space from the manager, not locked.
    QSharedPointer<CSpace> space(quint32 id) const;

    // A statement with bound values on this thread's connection.
    static bool exec(const QString& statement, const QVariantList& values = QVariantList());
    static QVariant scalar(const QString& statement, const QVariantList& values = QVariantList());
    static QByteArray encrypted(const QString& plain);

private:
    void setUp(bool createSchema);

    std::unique_ptr<CTestDatabase> m_OwnDatabase;
    CTestDatabase* m_Database;
    std::shared_ptr<CTestLoginAccount> m_Account;
    bool m_Valid = false;
};
