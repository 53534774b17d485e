#include "core/CUserAddress.h"
#include "support/CLogCapture.h"

#include <gtest/gtest.h>

namespace {

CUserAddress entryWithProfile()
{
    CUserAddress entry;
    entry.setAddressDetails(4, QStringLiteral("anna"), QString(), QStringLiteral("anna@example.org"),
                            QStringLiteral("4.6.8"), nullptr);
    entry.loadUserProfileFromDB(QStringLiteral("<?xml version=\"1.0\"?><Profile><UserID>12</UserID><PrivMod>3</PrivMod>"
                                               "<PubDataSecret>s&amp;t</PubDataSecret><PubMod>0</PubMod><Initials>AB"
                                               "</Initials><ProfilePic>p1</ProfilePic><FullName>Anna B</FullName>"
                                               "<ProfileEmail>a@b.c</ProfileEmail><Phone>1</Phone><Mobile>2</Mobile>"
                                               "</Profile>"));
    return entry;
}

} // namespace

TEST(CUserAddressTest, storedProfileRoundTrips)
{
    const CUserAddress entry = entryWithProfile();
    EXPECT_EQ(entry.getUserID(), 12u);
    EXPECT_EQ(entry.getSecretCount(), 3u);
    EXPECT_EQ(entry.getPublicDataSecret(), QStringLiteral("s&t"));
    EXPECT_EQ(entry.getFullName(), QStringLiteral("Anna B"));
    EXPECT_EQ(entry.getMobile(), QStringLiteral("2"));

    const QString packed = entry.packUserProfileForDB();
    EXPECT_TRUE(packed.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Profile><UserID>12</UserID>")))
        << packed.toStdString();
    CUserAddress copy;
    copy.loadUserProfileFromDB(packed);
    EXPECT_EQ(copy.packUserProfileForDB(), packed);
}

TEST(CUserAddressTest, aProfileThatIsNoXmlLeavesTheProfileEmpty)
{
    CUserAddress entry = entryWithProfile();
    CLogCapture log(CLog::LL_Debug);
    entry.loadUserProfileFromDB(QStringLiteral("<Profile><FullName>x"));
    EXPECT_TRUE(entry.getFullName().isEmpty());
    EXPECT_EQ(entry.getUserID(), 0u);
    EXPECT_FALSE(log.containing(QStringLiteral("Cannot load user profile data.")).isEmpty());

    entry.loadUserProfileFromDB(QStringLiteral("<Profile><FullName>Only</FullName></Profile>"));
    EXPECT_EQ(entry.getFullName(), QStringLiteral("Only"));
    EXPECT_EQ(entry.getPubModCount(), 0u);
    EXPECT_TRUE(entry.getPhone().isEmpty());
}

TEST(CUserAddressTest, detailsFillTheServerNameAndKeepAVersionForEmptyText)
{
    CUserAddress entry;
    entry.setAddressDetails(1, QStringLiteral("anna"), QString(), QString(), QStringLiteral("4.6.8"), nullptr);
    EXPECT_EQ(entry.getRegServerName(), QStringLiteral("KeldarineMaster"));
    const CVersionNumber version = entry.getMinimumClientVersionNumber();
    entry.setAddressDetails(1, QString(), QString(), QStringLiteral("x@y.z"), QString(), nullptr);
    EXPECT_TRUE(entry.getRegServerName().isEmpty());
    EXPECT_EQ(entry.getMinimumClientVersionNumber(), version);
}

TEST(CUserAddressTest, aProfileIsCopiedInOnlyUntilTheUserPublishedOne)
{
    const CUserProfile profile(QStringLiteral("New Name"), QStringLiteral("n@e.w"), QStringLiteral("3"),
                               QStringLiteral("4"), QStringLiteral("notes"));
    const CUserAddress copied(entryWithProfile(), profile);
    EXPECT_EQ(copied.getFullName(), QStringLiteral("New Name"));
    EXPECT_EQ(copied.getProfileEmail(), QStringLiteral("n@e.w"));
    EXPECT_EQ(copied.getPhone(), QStringLiteral("3"));
    EXPECT_EQ(copied.getMobile(), QStringLiteral("4"));

    CUserAddress published = entryWithProfile();
    published.setPubModCount(2);
    CLogCapture log(CLog::LL_Debug);
    const CUserAddress kept(published, profile);
    EXPECT_EQ(kept.getFullName(), QStringLiteral("Anna B"));
    EXPECT_FALSE(log.containing(QStringLiteral("!m_PubModCount")).isEmpty());
}

// ---- Names, secrets and policies ------------------------------------------------------------

TEST(CUserAddressTest, placeholderNames)
{
    const struct
    {
        const char* name;
        bool placeholder;
    } cases[] = {
        {"$AB12-1234", true},  {"$ABCDEF-123456", true}, {"$ab12-1234", false}, {"$AB1-1234", false},
        {"$AB12-123", false},  {"$AB12-12a4", false},    {"AB12-1234", false},  {"$AB121234", false},
        {"$AB12-1234 ", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CUserAddress::isMagicName(QString::fromLatin1(c.name)), c.placeholder) << c.name;
}

TEST(CUserAddressTest, qualifiedNamesAndEmailAddresses)
{
    const struct
    {
        const char* name;
        const char* email;
        const char* qualified;
    } cases[] = {
        {"x1", "", "x1"},
        {"", "a@b.c", "a@b.c"},
        {"A@B.c", "a@b.C", "a@b.C"},
        {"$AB12-1234", "e@x.y", "e@x.y"},
        {"x1", "a@b.c", "x1 <a@b.c>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CUserAddress::getQualifiedName(QString::fromLatin1(c.name), QString::fromLatin1(c.email)),
                  QString::fromLatin1(c.qualified))
            << c.name << " " << c.email;
    EXPECT_TRUE(CUserAddress::isEmailAddress(QStringLiteral("a@b.c")));
    EXPECT_FALSE(CUserAddress::isEmailAddress(QStringLiteral("a@bc")));
    EXPECT_FALSE(CUserAddress::isEmailAddress(QStringLiteral("ab.c")));
}

TEST(CUserAddressTest, placeholderEntriesShowTheirEmail)
{
    CUserAddress entry;
    entry.setAddressDetails(9, QStringLiteral("$AB12-1234"), QString(), QStringLiteral("e@x.y"), QString(), nullptr);
    bool placeholder = false;
    EXPECT_EQ(entry.getDisplayName(&placeholder), QStringLiteral("e@x.y"));
    EXPECT_TRUE(placeholder);
    EXPECT_EQ(entry.getQualifiedName(), QStringLiteral("e@x.y"));

    const CUserAddress::AFlags dup(CUserAddress::A_DupEmail);
    entry.setAddressDetails(9, QStringLiteral("$AB12-1234"), QString(), QStringLiteral("e@x.y"), QString(), &dup);
    placeholder = false;
    EXPECT_EQ(entry.getDisplayName(&placeholder), QStringLiteral("AB12 <e@x.y>"));
    EXPECT_TRUE(placeholder);

    entry.setAddressDetails(9, QStringLiteral("bob"), QString(), QStringLiteral("b@x.y"), QString(), nullptr);
    EXPECT_EQ(entry.getDisplayName(&placeholder), QStringLiteral("bob"));
    EXPECT_FALSE(placeholder);
    EXPECT_EQ(entry.getQualifiedName(), QStringLiteral("bob <b@x.y>"));

    entry.setAddressDetails(9, QString(), QString(), QStringLiteral("only@x.y"), QString(), nullptr);
    EXPECT_EQ(entry.getIcon(), CUserAddress::I_EmailOnly);
}

TEST(CUserAddressTest, publicSecrets)
{
    EXPECT_EQ(CUserAddress::packUserPublicSecret(3, 7, QStringLiteral("s")), QStringLiteral("3:7:s"));
    EXPECT_TRUE(CUserAddress::packUserPublicSecret(0, 7, QStringLiteral("s")).isEmpty());
    EXPECT_TRUE(CUserAddress::packUserPublicSecret(3, 7, QString()).isEmpty());

    const struct
    {
        const char* text;
        bool changed;
        unsigned long long userID;
        unsigned long long count;
        const char* secret;
    } cases[] = {
        // The entry starts with count 5, user 12 and secret "old".
        {"2:99:new", true, 99, 5, "old"},
        {"6:12:new", true, 12, 6, "new"},
        {"6:0:new", true, 12, 6, "new"},
        {"5:12:new", false, 12, 5, "old"},
        {"6:12:", false, 12, 5, "old"},
        {"no colon", false, 12, 5, "old"},
        {"7:12:a:b", true, 12, 7, "a:b"},
    };
    for (const auto& c : cases) {
        CUserAddress entry;
        entry.loadUserProfileFromDB(QStringLiteral("<Profile><UserID>12</UserID><PrivMod>5</PrivMod>"
                                                   "<PubDataSecret>old</PubDataSecret></Profile>"));
        EXPECT_EQ(entry.setUserPublicSecret(QString::fromLatin1(c.text)), c.changed) << c.text;
        EXPECT_EQ(entry.getUserID(), c.userID) << c.text;
        EXPECT_EQ(entry.getSecretCount(), c.count) << c.text;
        EXPECT_EQ(entry.getPublicDataSecret(), QString::fromLatin1(c.secret)) << c.text;
    }
}

TEST(CUserAddressTest, visibilityPolicies)
{
    using A = CUserAddress;
    const A::AFlags visible(A::A_DupEmail);
    const A::AFlags hidden = visible | A::A_Invisible;
    const struct
    {
        int policy;
        bool exists;
        A::AFlags from;
        A::AFlags to;
    } cases[] = {
        {A::V_Visible, true, hidden, visible},         {A::V_Invisible, true, visible, hidden},
        {A::V_VisibleIfNew, false, hidden, visible},   {A::V_VisibleIfNew, true, hidden, hidden},
        {A::V_InvisibleIfNew, false, visible, hidden}, {A::V_InvisibleIfNew, true, visible, visible},
        {7, false, visible, visible},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uint(A::applyPolicy(c.from, c.policy, c.exists)), uint(c.to)) << c.policy << c.exists;
}

TEST(CUserAddressTest, aPictureIDThatIsNoPlainFileNameIsNoPicture)
{
    for (const char* id : {"../../.bashrc", "a/b", ".."}) {
        CUserAddress entry;
        entry.setAddressDetails(3, QStringLiteral("bob"), QString(), QString(), QString(), nullptr);
        entry.loadUserProfileFromDB(QStringLiteral("<Profile><UserID>4</UserID><PrivMod>1</PrivMod><PubDataSecret>s"
                                                   "</PubDataSecret><ProfilePic>%1</ProfilePic></Profile>")
                                        .arg(QString::fromLatin1(id).toHtmlEscaped()));
        EXPECT_TRUE(entry.getProfilePictureUrl().isEmpty()) << id;
        EXPECT_TRUE(entry.getProfilePicture().isEmpty()) << id;
        EXPECT_FALSE(entry.downloadProfilePicture()) << id;
        EXPECT_EQ(entry.getPublicDataSecret(), QStringLiteral("s"));
    }
}

TEST(CUserAddressTest, secretsAreLoggedOnlyAsLengthAndHash)
{
    const QString fingerprint = CUserAddress::secretFingerprint(QStringLiteral("abcdefghijkl"));
    EXPECT_TRUE(fingerprint.startsWith(QStringLiteral("len=12 sha256:"))) << fingerprint.toStdString();
    EXPECT_FALSE(fingerprint.contains(QStringLiteral("abcd")));
    EXPECT_FALSE(fingerprint.contains(QStringLiteral("ijkl")));
    EXPECT_NE(fingerprint, CUserAddress::secretFingerprint(QStringLiteral("abcdefghijkm")));
}
