// Which device wrote an event. The Space and user managers do not exist yet:
// this file supplies the two queries the event header asks them, answered
// from a real SQLite file with the rows they read (the Space's local device,
// its devices, their users and the users' address-book names).
#include "CEventSamples.h"

#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "support/QtPrinters.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace events_test;

namespace {
const char* const kConnection = "event-header-devices";

QSqlQuery prepared(const char* sql)
{
    QSqlQuery query(QSqlDatabase::database(QLatin1String(kConnection)));
    query.prepare(QLatin1String(sql));
    return query;
}
} // namespace

CSpaceManager* CSpaceManager::instance()
{
    static CSpaceManager manager;
    return &manager;
}

QString CSpaceManager::getLocalDeviceGlobalID(unsigned int spaceID)
{
    QSqlQuery query = prepared("SELECT d.DeviceGlobalID FROM tbl_space s JOIN tbl_device d ON d.ID = s.LocalDeviceID "
                               "WHERE s.ID = ?");
    query.addBindValue(spaceID);
    return query.exec() && query.next() ? query.value(0).toString() : QString();
}

CUserManager* CUserManager::instance()
{
    static CUserManager manager;
    return &manager;
}

bool CUserManager::getUserNameByGlobalDeviceID(unsigned int spaceID, const QString& deviceGlobalID, QString& userName)
{
    QSqlQuery query = prepared("SELECT a.UserRegName FROM tbl_device d JOIN tbl_user u ON u.ID = d.DeviceUserID "
                               "JOIN tbl_addressbook a ON a.ID = u.AddressID "
                               "WHERE u.UserSpaceID = ? AND d.DeviceGlobalID = ?");
    query.addBindValue(spaceID);
    query.addBindValue(QString::fromLatin1(deviceGlobalID.toLatin1()));
    if (!query.exec() || !query.next())
        return false;
    userName = query.value(0).toString();
    return true;
}

class EventHeaderDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Folder.isValid());
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kConnection));
        db.setDatabaseName(m_Folder.filePath(QStringLiteral("client.db")));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        const char* const statements[] = {
            "CREATE TABLE tbl_space (ID INTEGER PRIMARY KEY, LocalDeviceID INTEGER)",
            "CREATE TABLE tbl_addressbook (ID INTEGER PRIMARY KEY, UserRegName TEXT)",
            "CREATE TABLE tbl_user (ID INTEGER PRIMARY KEY, UserSpaceID INTEGER, AddressID INTEGER)",
            "CREATE TABLE tbl_device (ID INTEGER PRIMARY KEY, DeviceUserID INTEGER, DeviceGlobalID TEXT)",
            "INSERT INTO tbl_addressbook VALUES (1, 'alice'), (2, 'bob')",
            // Space 1: alice on this device; bob elsewhere.
            "INSERT INTO tbl_user VALUES (10, 1, 1), (11, 1, 2)",
            "INSERT INTO tbl_device VALUES (100, 10, 'DEV-LOCAL'), (101, 11, 'DEV-BOB')",
            "INSERT INTO tbl_space VALUES (1, 100)",
            // Space 2: the local device row has lost its user.
            "INSERT INTO tbl_device VALUES (200, 99, 'DEV-ORPHAN')",
            "INSERT INTO tbl_space VALUES (2, 200)",
        };
        for (const char* sql : statements) {
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(QLatin1String(sql))) << sql << ": " << query.lastError().text().toStdString();
        }
    }

    void TearDown() override
    {
        QSqlDatabase::database(QLatin1String(kConnection)).close();
        QSqlDatabase::removeDatabase(QLatin1String(kConnection));
    }

    QTemporaryDir m_Folder;
};

TEST_F(EventHeaderDevice, initHeaderNamesTheLocalDeviceItsUserAndTheTime)
{
    CEvent event(CEventType::ET_CreateDirectory);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    event.m_Header.initHeader(1);
    const QDateTime after = QDateTime::currentDateTimeUtc();

    EXPECT_EQ(event.getUserGlobalID(), QByteArray("DEV-LOCAL"));
    EXPECT_EQ(event.getUserName(), QString("alice"));
    EXPECT_GE(event.getEventTimeStamp(), before);
    EXPECT_LE(event.getEventTimeStamp(), after);
    EXPECT_FALSE(event.storeForDB().isNull());
}

TEST_F(EventHeaderDevice, aDeviceWithoutUserLeavesTheNameEmptyAndTheEventUnwritable)
{
    CLogCapture log(CLog::LL_Debug);
    CEvent event(CEventType::ET_CreateDirectory);
    event.m_Header.initHeader(2);
    EXPECT_EQ(assertions(log, "ok"), 1);
    EXPECT_EQ(event.getUserGlobalID(), QByteArray("DEV-ORPHAN"));
    EXPECT_TRUE(event.getUserName().isEmpty());
    EXPECT_TRUE(event.storeForDB().isNull());
    EXPECT_EQ(assertions(log, "!m_UserName.isEmpty()"), 1);
}

TEST_F(EventHeaderDevice, anUnknownSpaceGivesNoCreator)
{
    CLogCapture log(CLog::LL_Debug);
    CEvent event(CEventType::ET_CreateDirectory);
    event.m_Header.initHeader(7);
    EXPECT_TRUE(event.getUserGlobalID().isEmpty());
    EXPECT_EQ(assertions(log, "ok"), 1);
}

TEST_F(EventHeaderDevice, ownAndReadBackEvents)
{
    struct Case {
        const char* creator;
        int origin;
        unsigned int space;
        bool own, readBack;
    };
    const Case cases[] = {
        {"DEV-LOCAL", CEventType::EO_Gui, 1, true, false},
        {"DEV-LOCAL", CEventType::EO_Log, 1, true, true},
        {"DEV-LOCAL", 0, 1, true, false},
        {"DEV-BOB", CEventType::EO_Log, 1, false, false},
        {"dev-local", CEventType::EO_Log, 1, false, false},
        {"DEV-LOCAL", CEventType::EO_Log, 2, false, false},
        // Without a known Space only an event without creator would match;
        // such an event never comes from another member.
        {"", CEventType::EO_Log, 7, true, true},
        {"DEV-LOCAL", CEventType::EO_Log, 7, false, false},
    };
    for (const Case& c : cases) {
        CEvent event = headedEvent(CEventType::ET_SetFileData);
        event.setUserGlobalID(c.creator);
        if (c.origin)
            event.m_Header.setEventOrigin(static_cast<CEventType::EventOrigin>(c.origin));
        EXPECT_EQ(event.m_Header.isOwnEvent(c.space), c.own) << c.creator << " " << c.space;
        EXPECT_EQ(event.m_Header.isOwnReadBackEvent(c.space), c.readBack) << c.creator << " " << c.space;
    }
}
