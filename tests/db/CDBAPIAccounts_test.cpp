#include "RecordTestSupport.h"
#include "core/CTask.h"
#include "cryptography/CStaticPasswordCrypter.h"
#include "db/CDBAPI.h"

namespace {

class CDBAPIAccountsTest : public CRecordTest
{
protected:
    static unsigned int addRegistration(const QString& name, const QString& email, unsigned int current = 0)
    {
        unsigned int id = 0;
        EXPECT_TRUE(CDBAPI().insertRegistration(id, name, email, CLoginData::CurrentFlags(current), "login",
                                                "servers", QByteArray()));
        return id;
    }
    static unsigned int currentOf(unsigned int id)
    {
        return scalar(QStringLiteral("SELECT Current FROM tbl_registration WHERE ID = %1").arg(id)).toUInt();
    }
    static int rowsOf(const QString& table, unsigned int registrationID)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE RegistrationID = %2").arg(table).arg(registrationID))
            .toInt();
    }
    // One row of every table that belongs to an account.
    static void fillAccount(unsigned int id)
    {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_addressbook (RegistrationID, UserRegName) VALUES (%1, 'u%1')")
                             .arg(id)));
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_invitation (RegistrationID, ServerMessageID, MessageText) "
                                        "VALUES (%1, 1, 'm')")
                             .arg(id)));
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_server (RegistrationID, ServerName, ServerGlobalID, "
                                        "ServerURL, CreationTime, RepositoryID, ServerFlags, LogPageSize) VALUES "
                                        "(%1, 's', 'G%1', x'01', 0.0, 1, 0, 0)")
                             .arg(id)));
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_space (RegistrationID, Phase, Mode, GlobalID, OriginalName, "
                                        "SpaceKey, URL, CreationTime) VALUES (%1, 5, 0, 'S%1', 's', x'00', x'00', "
                                        "0.0)")
                             .arg(id)));
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_host (RegistrationID, URL) VALUES (%1, x'01')").arg(id)));
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_regservermessage (RegistrationID, SpaceID, MessageType, "
                                        "MessageText) VALUES (%1, 1, 1, x'01')")
                             .arg(id)));
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_notificationmessage (RegistrationID, SpaceID, Type, "
                                        "Subject, Receivers) VALUES (%1, 1, 1, 's', 'r')")
                             .arg(id)));
        unsigned int cookie = 0;
        ASSERT_TRUE(CDBAPI().insertCookie(id, QByteArray("key") + QByteArray::number(id),
                                          QDateTime::currentDateTimeUtc(), cookie));
    }
};

} // namespace

TEST_F(CDBAPIAccountsTest, registrationsAreFoundByIDNameOrEmail)
{
    const unsigned int anna = addRegistration(QStringLiteral("anna"), QStringLiteral("anna@example.org"));
    addRegistration(QStringLiteral("bert"), QStringLiteral("bert@example.org"));
    CDBAPI api;
    CDBQuery all = api.getRegistration(0);
    EXPECT_EQ(all.getRows(), 2);
    CDBQuery one = api.getRegistration(anna);
    ASSERT_TRUE(one.next());
    EXPECT_EQ(one.valueAsString(QStringLiteral("UserRegName")), QStringLiteral("anna"));
    EXPECT_EQ(api.getRegistration(99).getRows(), 0);

    for (const QString& key : {QStringLiteral("anna"), QStringLiteral("anna@example.org")}) {
        CDBQuery query = api.getRegistrationByUserName(key);
        ASSERT_TRUE(query.next()) << key.toStdString();
        EXPECT_EQ(query.valueAsUInt(QStringLiteral("ID")), anna);
    }
}

TEST_F(CDBAPIAccountsTest, currentLoginIsOnOneRowAtMost)
{
    const unsigned int first = addRegistration(QStringLiteral("a"), QString(), 1 | 4);
    const unsigned int second = addRegistration(QStringLiteral("b"), QString());
    CDBAPI api;
    api.setCurrentLogin(second);
    EXPECT_EQ(currentOf(first), 4u);
    EXPECT_EQ(currentOf(second), 1u);
    api.setCurrentLogin(0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_registration WHERE (Current & 1) != 0")).toInt(), 0);
}

TEST_F(CDBAPIAccountsTest, integrityCheckOfAHealthyDatabaseAsksForNoRecovery)
{
    EXPECT_FALSE(CDBAPI().shouldRecover());
}

TEST_F(CDBAPIAccountsTest, wipeOutKeepingSpacesLeavesNoSessionOrAddressBehind)
{
    const unsigned int wiped = addRegistration(QStringLiteral("a"), QString(), 1);
    const unsigned int other = addRegistration(QStringLiteral("b"), QString());
    fillAccount(wiped);
    fillAccount(other);

    ASSERT_TRUE(CDBAPI().wipeOutByRegistrationID(wiped, true));
    for (const char* table : {"tbl_addressbook", "tbl_invitation", "tbl_server", "tbl_cookie"})
        EXPECT_EQ(rowsOf(QLatin1String(table), wiped), 0) << table;
    for (const char* table : {"tbl_space", "tbl_host", "tbl_regservermessage", "tbl_notificationmessage"})
        EXPECT_EQ(rowsOf(QLatin1String(table), wiped), 1) << table;
    EXPECT_EQ(currentOf(wiped), 4u);

    ASSERT_TRUE(CDBAPI().wipeOutByRegistrationID(wiped, false));
    for (const char* table : {"tbl_addressbook", "tbl_invitation", "tbl_server", "tbl_cookie", "tbl_space",
                              "tbl_host", "tbl_regservermessage", "tbl_notificationmessage"}) {
        EXPECT_EQ(rowsOf(QLatin1String(table), wiped), 0) << table;
        EXPECT_EQ(rowsOf(QLatin1String(table), other), 1) << table;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_registration")).toInt(), 1);
}

TEST_F(CDBAPIAccountsTest, registrationServerMessagesAreReadOneAfterTheOther)
{
    CDBAPI api;
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(api.insertRegServerMessage(i == 2 ? 2 : 1, 7, CRegServerMessage::MessageType(i),
                                               QByteArray::number(i)));
    QList<QByteArray> texts;
    unsigned int last = 0;
    for (;;) {
        CDBQuery query = api.getNextRegServerMessage(1, last);
        if (!query.next())
            break;
        last = query.valueAsUInt(QStringLiteral("ID"));
        texts.append(query.valueAsByteArray(QStringLiteral("MessageText")));
    }
    EXPECT_EQ(texts, (QList<QByteArray>{"1", "3"}));
    ASSERT_TRUE(api.updateRegServerMessage(last, "new"));
    ASSERT_TRUE(api.deleteRegServerMessageByID(1));
    EXPECT_EQ(api.getAllRegServerMessages().getRows(), 2);
}

TEST_F(CDBAPIAccountsTest, cookiesStoreOnlyTheHashOfTheirKey)
{
    CDBAPI api;
    unsigned int id = 0;
    ASSERT_TRUE(api.insertCookie(1, "session-key", QDateTime::currentDateTimeUtc(), id));
    EXPECT_NE(id, 0u);
    const QString stored = scalar(QStringLiteral("SELECT Key FROM tbl_cookie")).toString();
    EXPECT_EQ(stored.toLatin1(), CDBAPI::cookieKeyHash("session-key"));
    EXPECT_EQ(stored.size(), 64);
    EXPECT_EQ(stored, stored.toLower());
    EXPECT_FALSE(stored.contains(QStringLiteral("session-key")));

    unsigned int again = 99;
    EXPECT_FALSE(api.insertCookie(2, "session-key", QDateTime::currentDateTimeUtc(), again));
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(api.getCookies(1).getRows(), 1);
    ASSERT_TRUE(api.removeCookie(id));
    EXPECT_EQ(count(QStringLiteral("tbl_cookie")), 0);
}

TEST_F(CDBAPIAccountsTest, keyRowsAreSelectedByDeviceAndVersion)
{
    for (const auto& row : QList<QPair<QString, int>>{{QStringLiteral("pc"), 1000},
                                                     {QStringLiteral("pc"), 2000},
                                                     {QStringLiteral("pc"), 2001},
                                                     {QStringLiteral("pc"), 1},
                                                     {QStringLiteral("tab"), 3000}}) {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_vxpgkey (Device, Version, Data) VALUES ('%1', %2, 'd')")
                             .arg(row.first)
                             .arg(row.second)));
    }
    auto versions = [](CDBQuery query) {
        QList<int> result;
        while (query.next())
            result.append(query.valueAsInt(QStringLiteral("Version")));
        std::sort(result.begin(), result.end());
        return result;
    };
    CDBAPI api;
    EXPECT_EQ(versions(api.getMaxDUDEEntryByDevice(QStringLiteral("pc"), 2000)), QList<int>{2001});
    EXPECT_EQ(versions(api.getMaxDUDEEntryByDevice(QStringLiteral("pc"), 5000)), QList<int>{1000});
    EXPECT_EQ(versions(api.getDUDEEntryByDevice(QStringLiteral("pc"), 2)), (QList<int>{1, 2000, 2001}));
    EXPECT_EQ(versions(api.getDUDEEntryByDevice(QStringLiteral("pc"), 1000)), QList<int>{1000});
    EXPECT_EQ(versions(api.getDUDEEntryByDevice(QStringLiteral("pc"), 0)).size(), 1);
    ASSERT_TRUE(api.deleteDUDEEntryByDevice(QStringLiteral("pc")));
    EXPECT_EQ(versions(api.getAllDUDEEntries()), QList<int>{3000});
}

TEST_F(CDBAPIAccountsTest, keyRowExistenceFollowsTheSelector)
{
    // Only a first-version key: the selector "all but 1000" must not find it.
    for (const auto& row : QList<QPair<QString, int>>{{QStringLiteral("pc"), 2000},
                                                     {QStringLiteral("pc"), 2100},
                                                     {QStringLiteral("old"), 1000}}) {
        ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_vxpgkey (Device, Version, Data) VALUES ('%1', %2, 'd')")
                             .arg(row.first)
                             .arg(row.second)));
    }
    struct Case
    {
        const char* device;
        unsigned int selector;
        bool exists;
    };
    const Case cases[] = {
        {"pc", 0, true},     {"pc", 2, true},      {"pc", 2100, true},  {"pc", 1000, false},
        {"PC", 2000, true},  {"old", 0, true},     {"old", 2, false},   {"old", 1000, true},
        {"nobody", 0, false}, {"p%", 0, false},    {"pc' OR '1'='1", 0, false},
    };
    CDBAPI api;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << " " << c.selector);
        bool ok = false;
        EXPECT_EQ(api.existsDUDEEntryByDevice(QString::fromLatin1(c.device), c.selector, &ok), c.exists);
        EXPECT_TRUE(ok);
    }

    // A failing statement answers false and says so.
    ASSERT_TRUE(exec(QStringLiteral("DROP TABLE tbl_vxpgkey")));
    CLogCapture log;
    bool ok = true;
    EXPECT_FALSE(api.existsDUDEEntryByDevice(QStringLiteral("pc"), 0, &ok));
    EXPECT_FALSE(ok);
}

namespace {
qint64 endOfMarch() { return QDateTime(QDate(2021, 3, 31), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch(); }
} // namespace

TEST_F(CDBAPIAccountsTest, cookiesOlderThanOneCalendarMonthAreRemoved)
{
    const CDBAPI::Clock previous = CDBAPI::setClock(&endOfMarch);
    CDBAPI api;
    const QList<QPair<QByteArray, QDateTime>> cookies{
        {"old", QDateTime(QDate(2021, 2, 27), QTime(23, 0), Qt::UTC)},
        {"just-old", QDateTime(QDate(2021, 2, 28), QTime(11, 59), Qt::UTC)},
        {"month", QDateTime(QDate(2021, 2, 28), QTime(12, 0), Qt::UTC)},
        {"new", QDateTime(QDate(2021, 3, 1), QTime(0, 0), Qt::UTC)}};
    for (const auto& cookie : cookies) {
        unsigned int id = 0;
        ASSERT_TRUE(api.insertCookie(1, cookie.first, cookie.second, id));
    }
    ASSERT_TRUE(api.removeInvalidCookies());
    CDBAPI::setClock(previous);
    QSet<QByteArray> left;
    CDBQuery query = api.getCookies(1);
    while (query.next())
        left.insert(query.valueAsByteArray(QStringLiteral("Key")));
    EXPECT_EQ(left, (QSet<QByteArray>{CDBAPI::cookieKeyHash("month"), CDBAPI::cookieKeyHash("new")}));
}

TEST_F(CDBAPIAccountsTest, superPinDataStayReadableWithTheProductsFixedPassword)
{
    const unsigned int id = addRegistration(QStringLiteral("anna"), QString());
    CDBAPI api;
    ASSERT_TRUE(api.updateSuperPinData(id, "pin data"));
    const QByteArray stored =
        scalar(QStringLiteral("SELECT SuperPinData FROM tbl_registration WHERE ID = %1").arg(id)).toByteArray();
    EXPECT_NE(stored, QByteArray("pin data"));
    // Rows written before the password became a setting decrypt as before.
    CStaticPasswordCrypter crypter(QStringLiteral("Pw7%Lk2;Xr9@Mb4!Tq6#Vn1&Hc8*Zs3^"));
    QByteArray plain;
    ASSERT_TRUE(crypter.decrypt(CTask::isApplicationRunning, stored, plain));
    EXPECT_EQ(plain, QByteArray("pin data"));

    ASSERT_TRUE(api.updateSuperPinData(id, QByteArray()));
    EXPECT_TRUE(scalar(QStringLiteral("SELECT SuperPinData FROM tbl_registration WHERE ID = %1").arg(id)).isNull());
}
