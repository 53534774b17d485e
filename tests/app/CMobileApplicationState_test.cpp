// The application's state as the toolkit's state changes give it.
#include "app/CMobileApplicationState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(MobileApplicationState, toolkitStatesMapToActiveOrBackgroundAndEachChangeIsToldOnce)
{
    CMobileApplicationState* state = CMobileApplicationState::instance();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(CMobileApplicationState::exists());
    EXPECT_FALSE(state->shouldHideWindowContents());
    QSignalSpy spy(state, &CMobileApplicationState::appStateChanged);
    state->setAppState(CMobileApplicationState::NotRunning);
    struct Case
    {
        Qt::ApplicationState toolkit;
        CMobileApplicationState::AppState state;
        int told;
    };
    const Case cases[] = {
        {Qt::ApplicationHidden, CMobileApplicationState::Background, 1},
        {Qt::ApplicationInactive, CMobileApplicationState::Background, 1},
        {Qt::ApplicationSuspended, CMobileApplicationState::Background, 1},
        {Qt::ApplicationActive, CMobileApplicationState::Active, 2},
        {Qt::ApplicationActive, CMobileApplicationState::Active, 2},
        {Qt::ApplicationInactive, CMobileApplicationState::Background, 3},
    };
    spy.clear();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.toolkit));
        state->setAppState(CMobileApplicationState::appStateOf(c.toolkit));
        EXPECT_EQ(state->appState(), c.state);
        ASSERT_EQ(spy.size(), c.told);
        EXPECT_EQ(spy.last().first().value<CMobileApplicationState::AppState>(), c.state);
    }
    // Queued connections carry the state: its meta type is known by name.
    EXPECT_NE(QMetaType::type("CMobileApplicationState::AppState"), int(QMetaType::UnknownType));
    EXPECT_EQ(state->property("appState").toInt(), int(CMobileApplicationState::Background));
}

} // namespace
