#include "api/CWebSocketServer.h"

#include "kernel/CSettings.h"

#include <gtest/gtest.h>

namespace {

class WebSocketPortTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        CSettings::instance()->setSetting(CSetting::HttpApiPort, QString());
        CSettings::instance()->setSetting(CSetting::HttpWebsocketPort, 0);
    }
};

TEST_F(WebSocketPortTest, followsTheApiPortUnlessSetOfItsOwn)
{
    struct Case
    {
        const char* apiPort;
        int webSocketPort;
        quint16 expected;
    };
    const Case cases[] = {
        {"45455", 0, 45456},       {"127.0.0.1:45455", 0, 45456}, {"127.0.0.1:8080", 0, 8081},
        {"[::1]:8080", 0, 8081},   {"", 0, 45456},                {"127.0.0.1:8080", 9000, 9000},
        {"", 9000, 9000},
    };
    for (const Case& c : cases) {
        CSettings::instance()->setSetting(CSetting::HttpApiPort, QString::fromLatin1(c.apiPort));
        CSettings::instance()->setSetting(CSetting::HttpWebsocketPort, c.webSocketPort);
        EXPECT_EQ(CWebSocketServer::getPort(), c.expected) << c.apiPort << " " << c.webSocketPort;
    }
}

} // namespace
