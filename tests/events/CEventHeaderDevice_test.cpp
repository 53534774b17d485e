// Which device wrote an event: the local device comes from real Spaces the
// Space manager loads from a real SQLite file, and the user manager names
// the device's user from the same Spaces and address book.
#include "CEventSamples.h"

#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "support/CTestSpaces.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>

using namespace events_test;

class EventHeaderDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_World.reset(new CTestSpaces());
        ASSERT_TRUE(m_World->isValid());
        // Space 1: alice on this device; bob elsewhere.
        ASSERT_TRUE(m_World->addSpace(1, {{QStringLiteral("LocalUser"), 10}, {QStringLiteral("LocalDevice"), 100}}));
        ASSERT_TRUE(m_World->addMember(1, 10, QStringLiteral("alice"), 0x7FF, 100, QStringLiteral("DEV-LOCAL")));
        ASSERT_TRUE(m_World->addMember(1, 11, QStringLiteral("bob"), 0x541, 101, QStringLiteral("DEV-BOB")));
        // Space 2: on this device a member known only by e-mail, without a
        // registration user name.
        ASSERT_TRUE(m_World->addSpace(2, {{QStringLiteral("LocalUser"), 20}, {QStringLiteral("LocalDevice"), 200}}));
        ASSERT_TRUE(m_World->addMember(2, 20, QString(), 0x541, 200, QStringLiteral("DEV-ORPHAN")));
        m_World->reload();
    }
    void TearDown() override
    {
        m_World.reset();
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

TEST_F(EventHeaderDevice, aMemberWithoutUserNameLeavesTheNameEmptyAndTheEventUnwritable)
{
    CLogCapture log(CLog::LL_Debug);
    CEvent event(CEventType::ET_CreateDirectory);
    event.m_Header.initHeader(2);
    EXPECT_EQ(assertions(log, "ok"), 0);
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
