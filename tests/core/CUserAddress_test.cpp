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
