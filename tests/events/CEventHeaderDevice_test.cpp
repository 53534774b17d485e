// Which device wrote an event: the local device comes from real Spaces the
// Space manager loads from a real SQLite file; the user manager does not
// exist yet, so this file installs a user manager answering its one query from
// the same file (the device, its member and the member's address-book name).
#include "CEventSamples.h"

#include "core/AUserManager.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "support/CTestSpaces.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>

using namespace events_test;

// The user manager's answer, from the test's file.
class CFileUserManager : public CNoUserManager
{
public:
    bool getUserNameByGlobalDeviceID(quint32 spaceID, const QString& deviceGlobalID, QString& userName) override
    {
        const QVariant name = CTestSpaces::scalar(
            QStringLiteral("SELECT a.UserRegName FROM tbl_device d JOIN tbl_user u ON u.ID = d.DeviceUserID "
                           "JOIN tbl_addressbook a ON a.ID = u.AddressID WHERE u.UserSpaceID = ? AND "
                           "d.DeviceGlobalID = ?"),
            {spaceID, QString::fromLatin1(deviceGlobalID.toLatin1())});
        if (!name.isValid())
            return false;
        userName = name.toString();
        return true;
    }
};

class EventHeaderDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CUserManagerService::install(std::make_shared<CFileUserManager>());
        m_World.reset(new CTestSpaces());
        ASSERT_TRUE(m_World->isValid());
        // Space 1: alice on this device; bob elsewhere.
        ASSERT_TRUE(m_World->addSpace(1, {{QStringLiteral("LocalUser"), 10}, {QStringLiteral("LocalDevice"), 100}}));
        ASSERT_TRUE(m_World->addMember(1, 10, QStringLiteral("alice"), 0x7FF, 100, QStringLiteral("DEV-LOCAL")));
        ASSERT_TRUE(m_World->addMember(1, 11, QStringLiteral("bob"), 0x541, 101, QStringLiteral("DEV-BOB")));
        // Space 2: carol on this device, whose member row goes once the Space
        // is loaded.
        ASSERT_TRUE(m_World->addSpace(2, {{QStringLiteral("LocalUser"), 20}, {QStringLiteral("LocalDevice"), 200}}));
        ASSERT_TRUE(m_World->addMember(2, 20, QStringLiteral("carol"), 0x541, 200, QStringLiteral("DEV-ORPHAN")));
        m_World->reload();
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_user WHERE ID = 20")));
    }
    void TearDown() override
    {
        m_World.reset();
        CUserManagerService::install(nullptr);
    }

    std::unique_ptr<CTestSpaces> m_World;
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
