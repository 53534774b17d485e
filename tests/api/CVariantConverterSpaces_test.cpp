// The Space object, the invitation entry, the status texts and the
// statistics object, built from Spaces the Space manager loaded from a real
// database.
#include "api/CVariantConverter.h"

#include "RegServerCom/CInvitation.h"
#include "core/CTask.h"
#include "core/CTrashStatusCache.h"
#include "platform/json/CJson.h"

#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"
#include "support/QtPrinters.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

class SpaceVariantTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_World.addHost(1, QStringLiteral("kl2s://zoda.example:443"), QStringLiteral("3.7.2")));
        ASSERT_TRUE(m_World.addSpace(3, {{QStringLiteral("URL"), QStringLiteral("kl2s://3@zoda.example:443/spaces")},
                                         {QStringLiteral("LocalUser"), 10},
                                         {QStringLiteral("LocalDevice"), 20}}));
        ASSERT_TRUE(m_World.addMember(3, 10, QStringLiteral("alice"), 0x7FF, 20, QStringLiteral("DEVALICE")));
        m_World.reload();
        ASSERT_TRUE(space());
        space()->setEnabled(true);
        CTrashStatusCache::instance()->onTrashContentChanged(3);
    }
    void TearDown() override { CTask::setApplicationState(CTask::AS_Running); }

    QSharedPointer<CSpace> space() const { return m_World.space(3); }
    QVariantMap object(bool withLocalDetails = true) const
    {
        return CVariantConverter::spaceToVariant(space(), withLocalDetails).toMap();
    }

    CTestSpaces m_World;
};

} // namespace

TEST_F(SpaceVariantTest, theSpaceObjectKeepsLocalDetailsFromTheWebPortal)
{
    const QVariantMap local = object(true);
    EXPECT_EQ(local.value(QStringLiteral("id")).toUInt(), 3u);
    EXPECT_EQ(local.value(QStringLiteral("name")).toString(), QStringLiteral("Space 3"));
    EXPECT_EQ(local.value(QStringLiteral("status")).toString(), QStringLiteral("active"));
    EXPECT_EQ(local.value(QStringLiteral("permissionLevel")).toString(), QStringLiteral("administrator"));
    EXPECT_TRUE(local.value(QStringLiteral("webAccessAllowed")).toBool());
    // The root folder has no file record yet: no "fileId" at all.
    EXPECT_FALSE(local.contains(QStringLiteral("fileId")));
    EXPECT_TRUE(local.contains(QStringLiteral("spaceRoot")));
    EXPECT_TRUE(local.contains(QStringLiteral("isOfflineAvailable")));

    QVariantMap web = object(false);
    EXPECT_FALSE(web.contains(QStringLiteral("spaceRoot")));
    EXPECT_FALSE(web.contains(QStringLiteral("isOfflineAvailable")));
    web.insert(QStringLiteral("spaceRoot"), local.value(QStringLiteral("spaceRoot")));
    web.insert(QStringLiteral("isOfflineAvailable"), local.value(QStringLiteral("isOfflineAvailable")));
    EXPECT_EQ(CJson::serialize(web), CJson::serialize(local));
}

TEST_F(SpaceVariantTest, snapshotsAndReadConfirmationsFollowTheHostVersion)
{
    struct Case
    {
        const char* version;
        bool snapshots;
        bool readConfirmations;
    };
    const Case cases[] = {
        {"3.6.9", false, false}, {"3.7.1", true, false}, {"3.7.2", true, true}, {"4.0.0", true, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_host SET ServerVersion = ?"),
                                      {QString::fromLatin1(c.version)}));
        m_World.reload();
        const QVariantMap map = object();
        EXPECT_EQ(map.value(QStringLiteral("supportsSnapshots")).toBool(), c.snapshots) << c.version;
        EXPECT_EQ(map.value(QStringLiteral("supportsReadConfirmations")).toBool(), c.readConfirmations) << c.version;
    }
}

TEST_F(SpaceVariantTest, trashedFilesAreAssumedUntilTheTrashIsKnownEmpty)
{
    {
        // While stopping the cache does not read: not known.
        CTask::setApplicationState(CTask::AS_GuiQuitting);
        EXPECT_TRUE(object().value(QStringLiteral("hasTrashedFiles")).toBool());
        CTask::setApplicationState(CTask::AS_Running);
    }
    EXPECT_FALSE(object().value(QStringLiteral("hasTrashedFiles")).toBool());
}

TEST_F(SpaceVariantTest, statusTexts)
{
    struct Case
    {
        int code;
        const char* text;
    };
    const Case cases[] = {{0, "active"},      {7, "active"},      {15, "active"},     {16, "active"},
                          {1, "deleted"},     {2, "deleted"},     {3, "archived"},    {4, "activating"},
                          {5, "activating"},  {6, "activating"},  {8, "error"},       {14, "error"}};
    for (const Case& c : cases)
        EXPECT_EQ(CVariantConverter::spaceStatusToString(space(), CSpace::StatusCode(c.code)),
                  QLatin1String(c.text))
            << c.code;

    {
        CLogCapture log;
        EXPECT_EQ(CVariantConverter::spaceStatusToString(space(), CSpace::StatusCode(17)), QStringLiteral("unknown"));
        EXPECT_EQ(log.count(QStringLiteral("Unknown status code")), 1);
    }

    // Switched off: inactive, whatever the code; archived phases stay
    // archived.
    ASSERT_TRUE(space()->setTransferStateInDB(false));
    EXPECT_EQ(CVariantConverter::spaceStatusToString(space(), CSpace::SC_Ok), QStringLiteral("inactive"));
    bool changed = false;
    ASSERT_TRUE(space()->setPhase(CSpace::P_ARCHIVED, changed));
    EXPECT_EQ(CVariantConverter::spaceStatusToString(space(), CSpace::SC_Ok), QStringLiteral("archived"));
}

TEST_F(SpaceVariantTest, anInvitationEntry)
{
    CInvitation invitation;
    invitation.setID(7);
    invitation.setType(101);
    invitation.setSpaceName(QStringLiteral("Plans"));
    invitation.setCreatorUserName(QStringLiteral("carol"));
    invitation.setFlags(CInvitation::IF_WebAccess2);
    invitation.setDefaultJoinMode(-1);
    const QVariantMap map = invitationToVariant(invitation, true);
    EXPECT_EQ(map.value(QStringLiteral("id")).toUInt(), 0x80000007u);
    EXPECT_TRUE(map.value(QStringLiteral("isPasswordProtected")).toBool());
    EXPECT_FALSE(map.contains(QStringLiteral("text")));
    EXPECT_FALSE(map.contains(QStringLiteral("spaceRoot")));
    EXPECT_EQ(map.value(QStringLiteral("defaultJoinMode")).toString(), QString());
    EXPECT_EQ(map.value(QStringLiteral("status")).toString(), QStringLiteral("invited"));

    invitation.setType(100);
    const QVariantMap local = invitationToVariant(invitation, false);
    EXPECT_FALSE(local.contains(QStringLiteral("isPasswordProtected")));
    EXPECT_TRUE(local.value(QStringLiteral("spaceRoot")).toString().endsWith(QStringLiteral("/Plans")));

    EXPECT_EQ(CJson::serialize(invitationStatisticsToVariant(invitation)),
              QByteArray("{ \"totalFileCount\" : 0, \"totalSize\" : 0 }"));
}

TEST_F(SpaceVariantTest, statisticsNameTheServerWithoutTheAccount)
{
    // A host before snapshots: the counts come from the database alone.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_host SET ServerVersion = '3.6.9'")));
    m_World.reload();
    const QVariantMap local = spaceStatisticsToVariant(space(), false);
    EXPECT_EQ(local.value(QStringLiteral("serverUrl")).toString(), QStringLiteral("https://zoda.example:443/spaces"));
    EXPECT_EQ(local.value(QStringLiteral("idOnServer")).toString(), QStringLiteral("3"));
    EXPECT_TRUE(local.contains(QStringLiteral("localFileCount")));
    const QVariantMap web = spaceStatisticsToVariant(space(), true);
    EXPECT_FALSE(web.contains(QStringLiteral("localFileCount")));
    EXPECT_FALSE(web.contains(QStringLiteral("localSize")));
    EXPECT_EQ(web.value(QStringLiteral("totalFileCount")).toULongLong(), 0u);
}

TEST_F(SpaceVariantTest, membersShowTheirEffectiveLevel)
{
    // Space 3's owner is alice (10, the account's own address 1000):
    // administrator whatever is stored.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET SpaceOwner = 10 WHERE ID = 3")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = 1 WHERE ID = 10")));
    ASSERT_TRUE(m_World.addMember(3, 11, QStringLiteral("bob"), 0x123, 21, QStringLiteral("DEVBOB")));
    ASSERT_TRUE(m_World.addMember(3, 12, QStringLiteral("carol"), 0x541, 22, QStringLiteral("DEVCAROL")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserStatus = 5 WHERE ID = 12")));
    m_World.reload();
    const QSharedPointer<CSpace> s = space();
    ASSERT_TRUE(s && s->getUser(10) && s->getUser(11) && s->getUser(12));

    EXPECT_EQ(CJson::serialize(CVariantConverter::memberToVariant(s, s->getUser(10))),
              QByteArray("{ \"addressId\" : 1000, \"permissionLevel\" : \"administrator\", \"spaceId\" : 3, "
                         "\"status\" : \"active\", \"status_message\" : \"Joined Space\" }"));
    {
        // A mask of no level has no word (the right map reports it).
        CLogCapture log;
        EXPECT_EQ(CVariantConverter::memberToVariant(s, s->getUser(11)).value(QStringLiteral("permissionLevel")),
                  QVariant(QString()));
    }
    const QVariantMap kicked = CVariantConverter::memberToVariant(s, s->getUser(12));
    EXPECT_EQ(kicked.value(QStringLiteral("status")).toString(), QStringLiteral("kicked"));
    EXPECT_EQ(kicked.value(QStringLiteral("permissionLevel")).toString(), QStringLiteral("readWrite"));

    struct Case
    {
        int status;
        const char* word;
    };
    const Case cases[] = {{0, "active"}, {1, "not_registered"}, {2, "invited"}, {4, "inactive"},
                          {5, "kicked"}, {6, "not_in_space"},   {3, "unknown error"}, {99, "unknown error"}};
    for (const Case& c : cases)
        EXPECT_EQ(userStatusToString(c.status), QLatin1String(c.word)) << c.status;
}

TEST_F(SpaceVariantTest, permissionLevelsFormAChain)
{
    const QVariantList levels = permissionLevelsToVariant();
    QStringList words;
    for (const QVariant& level : levels)
        words.append(level.toMap().value(QStringLiteral("id")).toString());
    EXPECT_EQ(words, QStringList({QStringLiteral("none"), QStringLiteral("read"), QStringLiteral("readWrite"),
                                  QStringLiteral("superuser"), QStringLiteral("administrator"),
                                  QStringLiteral("masterUser")}));
    EXPECT_EQ(CJson::serialize(rightFlagsToVariant(CRightMap::ERightFlags(0x541))),
              QByteArray("{ \"fileChange\" : true, \"fileDeleteOnServer\" : false, \"filePublish\" : true, "
                         "\"fileRename\" : true, \"fileRestoreFromTrash\" : false, \"memberInvite\" : false, "
                         "\"memberKick\" : false, \"memberSetRights\" : false, \"spaceDeleteOnServer\" : false, "
                         "\"spaceRename\" : false }"));
    EXPECT_EQ(CJson::serialize(levels.value(1).toMap().value(QStringLiteral("rights"))),
              CJson::serialize(rightFlagsToVariant(CRightMap::ERightFlags())));
    const QVariantMap master = levels.value(5).toMap().value(QStringLiteral("rights")).toMap();
    for (auto it = master.cbegin(); it != master.cend(); ++it)
        EXPECT_TRUE(it.value().toBool()) << it.key().toStdString();
}
