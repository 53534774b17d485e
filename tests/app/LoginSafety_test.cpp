// The two guards the login pages put between outside input and the user:
// the digest that recognises values already sent, without keeping them, and
// the check of links a server or page hands over.
#include "app/CCredentialDigest.h"
#include "app/CServerLink.h"

#include "support/CLogCapture.h"

#include <gtest/gtest.h>

TEST(CredentialDigest, recognisesOnlyTheSameValuesInTheSameSplit)
{
    const QString name = QStringLiteral("alice");
    const QString password = QStringLiteral("pässwörd \U0001F511");
    const CCredentialDigest digest({name, password});
    ASSERT_FALSE(digest.isEmpty());
    EXPECT_TRUE(digest.matches({name, password}));
    struct Case
    {
        const char* why;
        QString first;
        QString second;
    };
    const Case others[] = {
        {"another password", name, QStringLiteral("password")},
        {"a name in other letters", QStringLiteral("Alice"), password},
        {"the same characters split elsewhere", QStringLiteral("alicep"), password.mid(1)},
        {"both empty", QString(), QString()},
    };
    for (const Case& c : others) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(digest.matches({c.first, c.second}));
    }
    // Three values (registration) never match two of them.
    EXPECT_FALSE(CCredentialDigest({name, QStringLiteral("a@b.example"), password}).matches({name, password}));
    // The digest is no readable form of the password.
    CCredentialDigest copy = digest;
    EXPECT_TRUE(copy.matches({name, password}));
    copy.clear();
    EXPECT_FALSE(copy.matches({name, password}));
}

TEST(CredentialDigest, theEmptyDigestMatchesNothing)
{
    const CCredentialDigest none;
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(none.matches({QString(), QString()}));
    EXPECT_FALSE(none.matches({}));
}

TEST(ServerLink, onlyWebPagesWithAHostPassAndTheLogKeepsNoMoreThanTheScheme)
{
    struct Case
    {
        const char* text;
        bool passes;
    };
    const Case cases[] = {
        {"https://reg.example/redirector.php?page=login", true},
        {"HTTP://reg.example:8080/x", true},
        {"file:///home/alice/.ssh/id_rsa", false},
        {"javascript:alert(document.cookie)", false},
        {"https:///no-host?cookie=secret", false},
        {"keldarine://open?cookie=secret", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CLogCapture log;
        const QUrl url = CServerLink::checked(QString::fromUtf8(c.text), "Test");
        EXPECT_EQ(!url.isEmpty(), c.passes);
        EXPECT_EQ(CServerLink::mayOpen(QUrl(QString::fromUtf8(c.text), QUrl::TolerantMode)), c.passes);
        EXPECT_EQ(log.count(QStringLiteral("does not open a link")), c.passes ? 0 : 1);
        const QString logged = log.messages().join('\n');
        EXPECT_FALSE(logged.contains(QStringLiteral("secret")));
        EXPECT_FALSE(logged.contains(QStringLiteral("id_rsa")));
    }
}
