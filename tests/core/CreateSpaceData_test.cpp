// The creation record: its four sources, the flags and mode of a join, and
// the encrypted URL and key it hands to tbl_space.
#include "CSpaceCreatorTestSupport.h"

#include "RegServerCom/CInvitation.h"
#include "core/CreateSpaceData.h"

#include <QDomDocument>

namespace {

class CreateSpaceDataTest : public CSpaceCreatorTest
{
protected:
    static QDomElement element(QDomDocument& document, const QString& xml)
    {
        EXPECT_TRUE(document.setContent(xml));
        return document.documentElement();
    }
};

TEST_F(CreateSpaceDataTest, joinFlagsFollowTheDefaultJoinModeAndTheAccount)
{
    struct Case
    {
        const char* setting;
        CSpace::DefaultJoinMode mode;
        bool inbox;
        CSpace::SpaceFlags flags;
    };
    const Case cases[] = {
        {"non-offline-available", CSpace::JM_None, false, CSpace::SpaceFlags()},
        {"default", CSpace::JM_None, false, CSpace::SF_OfflineAvailable},
        {"default", CSpace::JM_None, true, CSpace::SpaceFlags()},
        {"offline-available", CSpace::JM_None, false, CSpace::SF_OfflineAvailable},
        // No virtual file system can be mounted here.
        {"default", CSpace::JM_Virtual, false, CSpace::SpaceFlags()},
        {"non-offline-available", CSpace::JM_OfflineAvailable, false, CSpace::SF_OfflineAvailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + std::to_string(c.mode) + (c.inbox ? " inbox" : ""));
        setSetting(CSetting::DefaultJoinMode, QString::fromLatin1(c.setting));
        m_World->account()->m_InboxUser = c.inbox;
        EXPECT_EQ(CCreateNewSpace::getFlagsByDefaultJoinMode(c.mode), c.flags);
    }
}

TEST_F(CreateSpaceDataTest, autoAcceptedInvitationsJoinAsTheSettingSays)
{
    struct Case
    {
        const char* setting;
        bool inbox;
        CSpace::Mode mode;
        CSpace::SpaceFlags flags;
    };
    const Case cases[] = {
        {"archived", false, CSpace::M_Archived, CSpace::SpaceFlags()},
        {"archived", true, CSpace::M_Normal, CSpace::SpaceFlags()},
        {"offline-available", false, CSpace::M_Normal, CSpace::SF_OfflineAvailable},
        {"offline-available", true, CSpace::M_Normal, CSpace::SpaceFlags()},
        {"non-offline-available", false, CSpace::M_Normal, CSpace::SpaceFlags()},
        {"virtual", false, CSpace::M_Normal, CSpace::SpaceFlags()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + (c.inbox ? " inbox" : ""));
        setSetting(CSetting::AutoAcceptInvitationMode, QString::fromLatin1(c.setting));
        m_World->account()->m_InboxUser = c.inbox;
        CSpace::Mode mode = CSpace::M_PointInTimeRecovery;
        CSpace::SpaceFlags flags = CSpace::SF_Favorite;
        getModeAndFlagsForAutoAccept(mode, flags);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(flags, c.flags);
    }
}

TEST_F(CreateSpaceDataTest, aNewSpaceGetsKeyIdentityRightsAndWebAccessFromTheSettings)
{
    struct Case
    {
        const char* setting;
        CSpace::WebAccess asked;
        CSpace::SpaceFlags web;
    };
    const Case cases[] = {
        {"false", CSpace::WA_Enabled, CSpace::SF_WebAccessDisabled},
        {"true", CSpace::WA_Disabled, CSpace::SF_WebAccessEnabled},
        {"user-default", CSpace::WA_Disabled, CSpace::SF_WebAccessDisabled},
        {"user-true", CSpace::WA_Enabled, CSpace::SF_WebAccessEnabled},
        {"user-false", CSpace::WA_Default, CSpace::SpaceFlags()},
    };
    const CSpace::SpaceFlags webBits = CSpace::SF_WebAccessEnabled | CSpace::SF_WebAccessDisabled;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        setSetting(CSetting::EnableSpaceWebaccess, QString::fromLatin1(c.setting));
        CreateSpaceData data;
        data.init(QStringLiteral("Plans"), CPath(), 3, false, true, 9, c.asked, CSpace::JM_Virtual, 0, false, false,
                  COptional<bool>(), COptional<bool>());
        EXPECT_EQ(data.spaceFlags & webBits, c.web);
    }

    setSetting(CSetting::DefaultServerVersionCount, QStringLiteral("12"));
    setSetting(CSetting::DefaultTrashExpiry, QStringLiteral("30"));
    CreateSpaceData data;
    data.init(QStringLiteral("Plans"), CPath(), 3, false, true, 0, CSpace::WA_Default, CSpace::JM_Virtual, 24, true,
              true, COptional<bool>(false), COptional<bool>());
    EXPECT_EQ(data.kind, CreateSpaceData::K_New);
    EXPECT_EQ(data.spaceName, QStringLiteral("Plans"));
    EXPECT_EQ(data.originalName, QStringLiteral("Plans"));
    EXPECT_EQ(data.path, spacesFolder());
    EXPECT_EQ(data.serverID, 3u);
    EXPECT_EQ(data.globalSpaceID.size(), 32);
    EXPECT_EQ(data.spaceKey.size(), 44);
    EXPECT_EQ(QByteArray::fromBase64(data.spaceKey.toLatin1()).size(), 32);
    EXPECT_NE(data.spaceKey, CreateSpaceData::createSpaceKey());
    EXPECT_EQ(data.versionCount, 12u);
    EXPECT_EQ(data.trashExpiry, 30u);
    EXPECT_EQ(data.dataRetentionType, CSpace::DR_Legal);
    EXPECT_EQ(data.dataRetentionPeriod, 24u);
    EXPECT_FALSE(data.spaceFlags.testFlag(CSpace::SF_OfflineAvailable));
    EXPECT_TRUE(data.spaceFlags.testFlag(CSpace::SF_RetentionAutoTrash));
    EXPECT_TRUE(data.spaceFlags.testFlag(CSpace::SF_RetentionDeleteGuard));
    EXPECT_EQ(data.defaultJoinMode, CSpace::JM_Virtual);
    EXPECT_TRUE(data.inviteRegisteredDevices);
    EXPECT_TRUE(data.inviteFutureDevices);
    EXPECT_EQ(data.creatorUserName, QStringLiteral("alice"));
    EXPECT_EQ(data.creatorRegServer, QStringLiteral("reg.example"));
    EXPECT_LE(qAbs(data.creationTime.msecsTo(QDateTime::currentDateTimeUtc())), 60000);
    EXPECT_EQ(data.creationTime.timeSpec(), Qt::UTC);

    // The creator named in "master-user" holds the Master-User rights.
    EXPECT_EQ(uint(data.spaceRights), 0x7FFu);
    setSetting(CSetting::MasterUser, QStringLiteral("alice"));
    CreateSpaceData master;
    master.init(QStringLiteral("Plans"), at(QStringLiteral("mine")), 0, true, false, 1, CSpace::WA_Default,
                CSpace::JM_None, 0, false, false, COptional<bool>(), COptional<bool>());
    EXPECT_EQ(uint(master.spaceRights), 0xFFFu);
    EXPECT_EQ(master.kind, CreateSpaceData::K_FromExistingFolder);
    EXPECT_EQ(master.path, at(QStringLiteral("mine")));
    EXPECT_EQ(master.dataRetentionType, CSpace::DR_None);
}

TEST_F(CreateSpaceDataTest, aBackupElementIsImportedArchivedAndUnread)
{
    QDomDocument document;
    const QDomElement space = element(document, QStringLiteral(
        "<Space><GlobalSpaceID>GID0000000000000000000000000001</GlobalSpaceID><OriginalName>Orig</OriginalName>"
        "<SpaceName>Local</SpaceName><SpaceURL>kl2s://9:key@h.example:443/s</SpaceURL><SpaceKey>KEY=</SpaceKey>"
        "<VersionCount>7</VersionCount><VersionCount>8</VersionCount><OwnerRegUserName>olga</OwnerRegUserName>"
        "<GlobalServerID>SRV</GlobalServerID><LogPageSize>abc</LogPageSize><SpaceRights>1345</SpaceRights>"
        "<CreatorUserName>carl</CreatorUserName><CreatorUserDisplayName>Carl C</CreatorUserDisplayName>"
        "<CreatorRegServer>reg.other</CreatorRegServer><SpaceServerFlags>6</SpaceServerFlags><Unknown>1</Unknown>"
        "</Space>"));
    CreateSpaceData data;
    data.init(space);
    EXPECT_EQ(data.kind, CreateSpaceData::K_Import);
    EXPECT_EQ(data.mode, CSpace::M_Archived);
    EXPECT_EQ(data.spaceFlags, CSpace::SpaceFlags(CSpace::SF_Unread));
    EXPECT_EQ(data.path, spacesFolder());
    EXPECT_EQ(data.globalSpaceID, QByteArray("GID0000000000000000000000000001"));
    EXPECT_EQ(data.originalName, QStringLiteral("Orig"));
    EXPECT_EQ(data.spaceName, QStringLiteral("Local"));
    EXPECT_EQ(data.spaceUrl.getHost(), QStringLiteral("h.example"));
    EXPECT_EQ(data.spaceUrl.getType(), CTransferUrl::eKL2);
    EXPECT_EQ(data.spaceKey, QStringLiteral("KEY="));
    EXPECT_EQ(data.versionCount, 8u); // a repeated tag overwrites
    EXPECT_EQ(data.ownerRegUserName, QStringLiteral("olga"));
    EXPECT_EQ(data.logPageSize, 0u);  // not a number
    EXPECT_EQ(uint(data.spaceRights), 1345u);
    EXPECT_EQ(data.creatorUserDisplayName, QStringLiteral("Carl C"));
    EXPECT_EQ(uint(data.serverFlags), 6u);
    EXPECT_FALSE(data.creationTime.isValid());

    for (const char* value : {"0", "1700000000123"}) {
        QDomDocument timed;
        CreateSpaceData withTime;
        withTime.init(element(timed, QStringLiteral("<Space><CreationTime>%1</CreationTime></Space>")
                                         .arg(QLatin1String(value))));
        EXPECT_EQ(withTime.creationTime.isValid(), QByteArray(value) != "0") << value;
        if (withTime.creationTime.isValid())
            EXPECT_EQ(withTime.creationTime.toMSecsSinceEpoch(), 1700000000123LL);
    }
}

TEST_F(CreateSpaceDataTest, anInvitationIsJoinedWithItsOwnMetadata)
{
    auto invitation = QSharedPointer<CInvitation>::create();
    invitation->setType(CInvitation::INV_TYPE_INVITE);
    invitation->setDefaultJoinMode(CSpace::JM_NonOfflineAvailable);
    invitation->setFlags(CInvitation::InvitationFlags(CInvitation::s_WebAccessDisabled));
    invitation->setSpaceUrl(QStringLiteral("kl2s://12:pw@h.example:443/s"));
    invitation->setSpaceKey(QStringLiteral("SECRET=="));
    invitation->setRights(QStringLiteral("1345"));
    invitation->setSpaceGlobalID("GID0000000000000000000000000002");
    invitation->setSpaceName(QStringLiteral("Theirs"));
    invitation->setSpaceOrigName(QStringLiteral("Original"));
    invitation->setVersionCount(4);
    invitation->setLogPageSize(500);
    invitation->setCreatorUserName(QStringLiteral("bob"));

    CreateSpaceData data;
    data.init(invitation, QString(), CPath(), CPath(), COptional<bool>(), COptional<bool>());
    EXPECT_EQ(data.kind, CreateSpaceData::K_Join);
    EXPECT_EQ(data.mode, CSpace::M_Normal);
    EXPECT_FALSE(data.autoAccepted);
    EXPECT_EQ(data.spaceFlags, CSpace::SpaceFlags(CSpace::SF_WebAccessDisabled));
    EXPECT_EQ(data.spaceName, QStringLiteral("Theirs"));
    EXPECT_EQ(data.originalName, QStringLiteral("Original"));
    EXPECT_EQ(data.spaceKey, QStringLiteral("SECRET=="));
    EXPECT_EQ(uint(data.spaceRights), 1345u);
    EXPECT_EQ(data.spaceUrl.getPassword(), QStringLiteral("pw"));
    EXPECT_EQ(data.versionCount, 4u);
    EXPECT_EQ(data.logPageSize, 500u);
    EXPECT_EQ(data.path, spacesFolder());

    // A folder of the user's choice is never virtual and keeps its files.
    CreateSpaceData chosen;
    chosen.init(invitation, QStringLiteral("Mine"), at(QStringLiteral("elsewhere")), CPath(), COptional<bool>(),
                COptional<bool>(true));
    EXPECT_EQ(chosen.spaceFlags & (CSpace::SF_Virtual | CSpace::SF_OfflineAvailable),
              CSpace::SpaceFlags(CSpace::SF_OfflineAvailable));
    EXPECT_EQ(chosen.spaceName, QStringLiteral("Mine"));
    EXPECT_EQ(chosen.path, at(QStringLiteral("elsewhere")));

    // Accepted without asking: the auto-accept mode decides.
    setSetting(CSetting::AutoAcceptInvitation, QStringLiteral("true"));
    setSetting(CSetting::AutoAcceptInvitationMode, QStringLiteral("archived"));
    CreateSpaceData automatic;
    automatic.init(invitation, QString(), CPath(), CPath(), COptional<bool>(), COptional<bool>());
    EXPECT_TRUE(automatic.autoAccepted);
    EXPECT_EQ(automatic.mode, CSpace::M_Archived);
}

TEST_F(CreateSpaceDataTest, restoringAnArchivedSpaceTakesItsDefaultJoinModeNotItsFlags)
{
    setSetting(CSetting::DefaultJoinMode, QStringLiteral("offline-available"));
    const QSharedPointer<CSpace> archived =
        load(4, {{QStringLiteral("Phase"), unsigned(CSpace::P_ARCHIVED)},
                 {QStringLiteral("Flags"), unsigned(CSpace::SF_Favorite | CSpace::SF_Unread)},
                 {QStringLiteral("SpaceRoot"), at(QStringLiteral("old/Four")).absolutePathAndName()}});
    ASSERT_TRUE(archived);
    CreateSpaceData data;
    data.init(archived, QString(), CPath(), CPath(), COptional<bool>(), COptional<bool>(), true, 0, true);
    EXPECT_EQ(data.kind, CreateSpaceData::K_Restore);
    EXPECT_EQ(data.spaceID, 4u);
    EXPECT_EQ(data.spaceFlags, CSpace::SpaceFlags(CSpace::SF_OfflineAvailable));
    EXPECT_EQ(data.path, spacesFolder());
    EXPECT_EQ(data.spaceName, QStringLiteral("Four"));
    EXPECT_EQ(data.mode, CSpace::M_Normal);
    EXPECT_TRUE(data.skipLoadSnapshot);
    EXPECT_TRUE(data.forceCreateSnapshot);
    EXPECT_TRUE(data.forExport);

    const QSharedPointer<CSpace> active =
        load(5, {{QStringLiteral("Flags"), unsigned(CSpace::SF_Favorite)},
                 {QStringLiteral("SpaceRoot"), at(QStringLiteral("here/Five")).absolutePathAndName()}});
    CreateSpaceData again;
    again.init(active, QStringLiteral("Renamed"), CPath(), CPath(), COptional<bool>(true), COptional<bool>(), false,
               77, false);
    EXPECT_EQ(again.spaceFlags, CSpace::SF_Favorite | CSpace::SF_OfflineAvailable);
    EXPECT_EQ(again.path, at(QStringLiteral("here")));
    EXPECT_EQ(again.spaceName, QStringLiteral("Renamed"));
    EXPECT_EQ(again.mode, CSpace::M_PointInTimeRecovery);
    EXPECT_EQ(again.pointInTimeRecoverySnapshotID, 77u);
}

TEST_F(CreateSpaceDataTest, urlAndKeyAreStoredEncryptedAndReadBack)
{
    CreateSpaceData data;
    data.spaceUrl = CTransferUrl::fromEncoded("kl2s://9:pw@h.example:443/space%20x?P1RID=2");
    data.spaceKey = CreateSpaceData::createSpaceKey();
    QByteArray url, key;
    ASSERT_TRUE(data.getEncryptedSpaceUrlAndKey(url, key));
    EXPECT_FALSE(url.contains("h.example"));
    EXPECT_FALSE(key.contains(data.spaceKey.toLatin1()));
    QByteArray plainUrl, plainKey;
    ASSERT_TRUE(CSpace::decryptDatabaseField(url, plainUrl));
    ASSERT_TRUE(CSpace::decryptDatabaseField(key, plainKey));
    EXPECT_EQ(QString::fromUtf8(plainUrl), QStringLiteral("kl2s://9:pw@h.example:443/space%20x?P1RID=2"));
    EXPECT_EQ(QString::fromLatin1(plainKey), data.spaceKey);
}

} // namespace
