#include "app/KLProgramArguments.h"

#include "support/CLogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ParsedCase
{
    const char* name;
    std::vector<const char*> args;
    quint32 flags;
    quint32 startDelay;
    int viewOption;
    const char* message;
};

void parse(KLProgramArguments& parsed, const std::vector<const char*>& args)
{
    std::vector<char*> argv;
    std::vector<QByteArray> storage;
    storage.reserve(args.size() + 1);
    storage.emplace_back("keldarine");
    for (const char* arg : args)
        storage.emplace_back(arg);
    for (QByteArray& arg : storage)
        argv.push_back(arg.data());
    parsed.parse(static_cast<int>(argv.size()), argv.data());
}

} // namespace

TEST(KLProgramArguments, recognisesExactlyTheProgramsOwnArguments)
{
    using A = KLProgramArguments;
    const ParsedCase cases[] = {
        {"nothing", {}, 0, 0, A::Default, "WAKE_UP"},
        {"autostart", {"autostart"}, A::F_Autostart, 0, A::Default, "WAKE_UP"},
        {"capitalised autostart", {"Autostart"}, 0, 0, A::Default, "WAKE_UP"},
        {"shutdown and webgui", {"shutdown", "webgui"}, A::F_Shutdown | A::F_WebGui, 0, A::Default, "WAKE_UP"},
        {"restart", {"restart"}, A::F_Restart, 0, A::Default, "WAKE_UP"},
        {"software context", {"--device=softwarecontext"}, A::F_SoftwareContext, 0, A::Default, "WAKE_UP"},
        {"software context in capitals", {"--device=SOFTWARECONTEXT"}, 0, 0, A::Default, "WAKE_UP"},
        {"start delay", {"startDelay=5000"}, 0, 5000, A::Default, "WAKE_UP"},
        {"start delay with letters", {"startDelay=abc"}, 0, 0, A::Default, "WAKE_UP"},
        {"start delay with trailing letters", {"startDelay=12ms"}, 0, 0, A::Default, "WAKE_UP"},
        {"start delay alone", {"startDelay="}, 0, 0, A::Default, "WAKE_UP"},
        {"start delay in other case", {"StartDelay=5"}, 0, 0, A::Default, "WAKE_UP"},
        {"activities", {"showActivities"}, 0, 0, A::Activities, "SHOW_ACTIVITIES"},
        {"address book", {"showAddressBook"}, 0, 0, A::AddressBook, "SHOW_ADDRESSBOOK"},
        {"invitations", {"showInvitations"}, 0, 0, A::Invitations, "SHOW_INVITATIONS"},
        {"settings", {"showSettings"}, 0, 0, A::Settings, "SHOW_SETTINGS"},
        {"settings then activities", {"showSettings", "showActivities"}, 0, 0, A::Activities, "SHOW_ACTIVITIES"},
        {"a setting", {"--log-level=debug"}, 0, 0, A::Default, "WAKE_UP"},
    };
    for (const ParsedCase& c : cases) {
        SCOPED_TRACE(c.name);
        KLProgramArguments parsed;
        parse(parsed, c.args);
        EXPECT_EQ(parsed.m_Flags, c.flags);
        EXPECT_EQ(parsed.m_StartDelay, c.startDelay);
        EXPECT_EQ(parsed.m_ViewOption, c.viewOption);
        EXPECT_EQ(parsed.messageForRunningInstance(), QString::fromLatin1(c.message));
        // Every entry, the program's name included, is in the vector.
        ASSERT_EQ(parsed.argc(), static_cast<int>(c.args.size()) + 1);
        EXPECT_STREQ(parsed.argv()[0], "keldarine");
        for (size_t i = 0; i < c.args.size(); ++i)
            EXPECT_STREQ(parsed.argv()[i + 1], c.args[i]);
        EXPECT_EQ(parsed.argv()[parsed.argc()], nullptr);
    }
}

TEST(KLProgramArguments, aSecondViewOptionIsReportedOnce)
{
    CLogCapture log(CLog::LL_Debug);
    KLProgramArguments parsed;
    parse(parsed, {"showSettings", "showActivities"});
    const auto asserts = log.containing(QStringLiteral("(vo != Default) && (m_ViewOption == Default)"));
    EXPECT_EQ(asserts.size(), 1);
}

TEST(KLProgramArguments, appendedOptionsFollowTheCommandLine)
{
    KLProgramArguments parsed;
    parse(parsed, {"--device=softwarecontext"});
    parsed.append("--single-process");
    parsed.append("--disable-gpu");
    EXPECT_EQ(parsed.arguments(), (QStringList{"keldarine", "--device=softwarecontext", "--single-process", "--disable-gpu"}));
    EXPECT_EQ(parsed.argv()[parsed.argc()], nullptr);
}

TEST(KLProgramArguments, nothingIsParsedWithoutArguments)
{
    KLProgramArguments parsed;
    parsed.parse(0, nullptr);
    EXPECT_EQ(parsed.argc(), 0);
    EXPECT_TRUE(parsed.arguments().isEmpty());
}

TEST(KLProgramArguments, secretsAreMaskedForTheLog)
{
    const QStringList masked = KLProgramArguments::maskedForLog(
        {"keldarine", "--http-api-password=hunter2", "--screen-lock-pin=1234", "--proxy-credentials=a:b",
         "--log-level=debug", "--data-path=/tmp/password", "password=plain", "--http-api-password"});
    EXPECT_EQ(masked, (QStringList{"keldarine", "--http-api-password=***", "--screen-lock-pin=***",
                                   "--proxy-credentials=***", "--log-level=debug", "--data-path=/tmp/password",
                                   "password=plain", "--http-api-password"}));
}
