#include "events/CEventType.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(EventType, namesOfTypesFlagsAndOrigins)
{
    struct Case {
        int type;
        const char* name;
    };
    const Case types[] = {
        {1, "ET_JoinSpace"},
        {28, "ET_SetDefaultJoinMode"},
        {10001, "ET_ImportFileVersion"},
        {10007, "ET_TaskSynchronization"},
        {64535, "ET_InternalBegin"},
        {64536, "ET_EndOfStream"},
        {64539, "ET_Corrupted"},
        {0, "Unknown Type - (CEventType::EventType) 0"},
        {29, "Unknown Type - (CEventType::EventType) 29"},
        {10000, "Unknown Type - (CEventType::EventType) 10000"},
        {64540, "Unknown Type - (CEventType::EventType) 64540"},
        {-5, "Unknown Type - (CEventType::EventType) -5"},
    };
    for (const Case& c : types)
        EXPECT_EQ(CEventType::eventTypeToString(c.type), QString(c.name)) << c.type;

    EXPECT_EQ(CEventType::eventFlagToString(CEventType::EF_MayIgnore), QString("EF_MayIgnore"));
    EXPECT_EQ(CEventType::eventFlagToString(6), QString("6"));
    EXPECT_EQ(CEventType::eventOriginToString(CEventType::EO_Gui), QString("EO_Gui"));
    EXPECT_EQ(CEventType::eventOriginToString(0), QString("0"));
}

TEST(EventType, rangesOfTheClasses)
{
    for (int type = -1; type < 70000; ++type) {
        const bool global = type >= 1 && type <= 28;
        const bool local = type >= 10001 && type <= 10007;
        const bool internal = type >= 64535 && type <= 64539;
        ASSERT_EQ(CEventType::isGlobalEventType(type), global) << type;
        ASSERT_EQ(CEventType::isLocalEventType(type), local) << type;
        ASSERT_EQ(CEventType::isKnownEventType(type), global || local) << type;
        ASSERT_EQ(CEventType::isInternalEventType(type), internal) << type;
    }
}
