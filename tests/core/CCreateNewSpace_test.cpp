// Creating a new Space on the scripted host server, joining an invitation,
// importing a backup's Space, and what a failure leaves behind.
#include "CSpaceCreatorTestSupport.h"

#include "RegServerCom/CInvitation.h"
#include "core/CRemovedSpaceNotice.h"
#include "core/CSpacePhaseUtils.h"
#include "db/CDBLog.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

namespace {

class CCreateNewSpaceTest : public CSpaceCreatorTest
{
protected:
    void SetUp() override
    {
        CSpaceCreatorTest::SetUp();
        createAnswers(QStringLiteral("kl2s://7:%1@depot.example:443/base").arg(QString(32, QLatin1Char('a'))));
    }

    QSharedPointer<CInvitation> invitation(const QString& name, const QByteArray& globalID)
    {
        auto inv = QSharedPointer<CInvitation>::create();
        inv->setType(CInvitation::INV_TYPE_INVITE);
        inv->setSpaceUrl(QStringLiteral("kl2s://31:pw@depot.example:443/base"));
        inv->setSpaceKey(CreateSpaceData::createSpaceKey());
        inv->setRights(QStringLiteral("1345"));
        inv->setSpaceGlobalID(globalID);
        inv->setSpaceName(name);
        inv->setSpaceOrigName(name);
        inv->setCreatorUserName(QStringLiteral("bob"));
        inv->setCreatorRegServer(QStringLiteral("reg.example"));
        return inv;
    }
    static QString decryptedColumn(quint32 id, const QString& column)
    {
        QByteArray plain;
        CSpace::decryptDatabaseField(spaceColumn(id, column).toByteArray(), plain);
        return QString::fromUtf8(plain);
    }
    static bool writeFile(const CPath& file)
    {
        QFile f(file.absolutePathAndName());
        return f.open(QIODevice::WriteOnly) && f.write("content") == 7;
    }
};

TEST_F(CCreateNewSpaceTest, aNewSpaceIsMadeOnItsServerWithItsRowsAndFolder)
{
    serverVersion(QStringLiteral("3.7.5"));
    CCreateNewSpace creator;
    QSignalSpy added(&creator, &CCreateNewSpace::doSpaceAdded);
    quint32 id = 0;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(createNew(creator, QStringLiteral("Project"), id)) << creator.getErrorMsg().toStdString();
    EXPECT_TRUE(creator.getErrorMsg().isEmpty());
    ASSERT_NE(id, 0u);
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(added.value(0).value(0).toUInt(), id);

    const QList<CHostTransferDouble::Call> creates = m_Host.calls(QStringLiteral("create"));
    ASSERT_EQ(creates.size(), 1);
    EXPECT_EQ(creates[0].spaceName, QStringLiteral("Project"));
    EXPECT_EQ(creates[0].userName, QStringLiteral("alice"));
    EXPECT_EQ(creates[0].arguments.value(QStringLiteral("deviceID")).toULongLong(), 4711u);
    EXPECT_EQ(creates[0].arguments.value(QStringLiteral("regServerUserID")).toULongLong(), 815u);
    EXPECT_EQ(creates[0].progressFlags, CHostTransfer::ProgressFlags(3));

    EXPECT_EQ(spaceColumn(id, QStringLiteral("TransferEnabled")).toInt(), 1);
    EXPECT_EQ(spaceColumn(id, QStringLiteral("RestoreID")).toInt(), 1);
    EXPECT_EQ(spaceColumn(id, QStringLiteral("LogPosition")).toString(), QString());
    EXPECT_EQ(spaceColumn(id, QStringLiteral("Phase")).toUInt(), unsigned(CSpace::P_ACTIVE));
    EXPECT_EQ(spaceColumn(id, QStringLiteral("Mode")).toInt(), 0);
    EXPECT_EQ(spaceColumn(id, QStringLiteral("Flags")).toUInt() & 0xC0Cu, 0u);
    EXPECT_EQ(spaceColumn(id, QStringLiteral("OriginalName")).toString(), QStringLiteral("Project"));
    EXPECT_EQ(spaceColumn(id, QStringLiteral("ServerVersionCount")).toUInt(), 5u);
    EXPECT_EQ(spaceColumn(id, QStringLiteral("DepotGlobalID")).toByteArray(), QByteArray("SERVERGLOBALID0000000000000000AA"));
    const qint64 created = spaceColumn(id, QStringLiteral("CreationTime")).toLongLong();
    EXPECT_GE(created, before - 1000);
    EXPECT_LE(created, QDateTime::currentMSecsSinceEpoch() + 1000);
    EXPECT_EQ(decryptedColumn(id, QStringLiteral("URL")),
              QStringLiteral("kl2s://7:%1@depot.example:443/base").arg(QString(32, QLatin1Char('a'))));
    EXPECT_EQ(decryptedColumn(id, QStringLiteral("SpaceKey")).size(), 44);

    const CPath root = at(QStringLiteral("Spaces/Project"));
    EXPECT_EQ(spaceColumn(id, QStringLiteral("SpaceRoot")).toString(), root.absolutePathAndName());
    ASSERT_TRUE(QFileInfo(root.absolutePathAndName()).isDir());
    const QFileInfo folder(root.absolutePathAndName());
    const uint p = uint(folder.permissions()) & 0x7077u;
    const QVariant rootPermissions = CTestSpaces::scalar(
        QStringLiteral("SELECT Permissions FROM tbl_file WHERE SpaceID = ? AND Name = '/' AND Path = ''"), {id});
    EXPECT_EQ(rootPermissions.toUInt(), p | ((p & 0x7000u) >> 4));
    if ((uint(folder.permissions()) & 0x7777u) == 0x7755u)
        EXPECT_EQ(rootPermissions.toUInt(), 0x7755u);

    // Creator and local member with their device; the key goes to the
    // repository, which tells the other devices.
    const QSharedPointer<CSpace> space = m_World->space(id);
    ASSERT_TRUE(space);
    EXPECT_EQ(uint(space->getLocalUserRights(false)), 0x7FFu);
    EXPECT_NE(space->getLocalDeviceID(), 0u);
    EXPECT_NE(space->getSpaceCreator(), 0u);
    EXPECT_EQ(space->getLocalSpaceRootFileID(),
              CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_file WHERE SpaceID = ?"), {id}).toUInt());
    EXPECT_TRUE(space->isEnabled());
    EXPECT_TRUE(m_Calls.calls().contains(
        QStringLiteral("parcel %1 0 0 1").arg(QString::fromLatin1(space->getGlobalSpaceID()))));
    EXPECT_TRUE(m_Calls.calls().contains(QStringLiteral("backup")));

    // The own devices' invitation goes out with every new Space.
    ASSERT_EQ(m_Services->m_Messages.size(), 1);
    const QSharedPointer<CInvitationMessage> own = m_Services->m_Messages[0];
    EXPECT_TRUE(own->m_OwnInvitation);
    EXPECT_TRUE(own->m_IsNewSpace);
    EXPECT_FALSE(own->m_RegisteredDevices);
    EXPECT_TRUE(own->m_FutureDevices);
    EXPECT_EQ(own->m_UserRights, 0x7FFu);
    EXPECT_EQ(own->m_UserName, QStringLiteral("alice"));
    EXPECT_EQ(own->m_RegServerName, QStringLiteral("reg.example"));
    EXPECT_EQ(m_Services->m_SendScheduled, 1);
}

TEST_F(CCreateNewSpaceTest, theServerVersionGatesTheSettingsOfANewSpace)
{
    struct Case
    {
        const char* version;
        CSpace::WebAccess web;
        quint32 retention;
        bool autoTrash;
        CSpace::WebAccess expectedWeb;
        quint32 expectedExpiry;
        bool expectedAutoTrash;
    };
    const Case cases[] = {
        {"3.6.1", CSpace::WA_Enabled, 0, false, CSpace::WA_Default, 0, false},
        {"3.6.2", CSpace::WA_Enabled, 0, false, CSpace::WA_Enabled, 0, false},
        {"3.7.4", CSpace::WA_Default, 11, false, CSpace::WA_Default, 0, false},
        {"3.7.5", CSpace::WA_Default, 11, true, CSpace::WA_Default, 1, true},
        {"3.7.5", CSpace::WA_Default, 12, true, CSpace::WA_Default, 7, true},
        {"4.0.0", CSpace::WA_Disabled, 24, false, CSpace::WA_Disabled, 0, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " case " + std::to_string(n));
        CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_host"));
        serverVersion(QString::fromLatin1(c.version));
        createAnswers(QStringLiteral("kl2s://%1:pw@depot.example:443/base").arg(100 + n));
        CCreateNewSpace creator;
        quint32 id = 0;
        ASSERT_TRUE(createNew(creator, QStringLiteral("S%1").arg(n++), id, c.web, c.retention, c.autoTrash))
            << creator.getErrorMsg().toStdString();
        const QSharedPointer<CSpace> space = m_World->space(id);
        ASSERT_TRUE(space);
        EXPECT_EQ(space->getWebAccess(), c.expectedWeb);
        EXPECT_EQ(space->getDataRetentionPeriod(), c.retention);
        EXPECT_EQ(space->isDataRetentionAutoTrashEnabled(), c.expectedAutoTrash);
        EXPECT_EQ(space->getTrashExpiry(), c.expectedExpiry);
    }
}

// Only a host-service Space carries Space settings. A setting asked of a
// server that cannot keep it is refused in words before anything is made,
// here or on the server; what a server can keep is kept.
TEST_F(CCreateNewSpaceTest, aSettingTheServerCannotKeepIsRefusedAndNothingIsMade)
{
    struct Case
    {
        const char* name;
        const char* serverUrl;
        const char* version;
        quint32 retention;
        bool autoTrash;
        CSpace::DefaultJoinMode joinMode;
        const char* refusedKey;
    };
    const Case cases[] = {
        {"personal host server, retention", "davo://depot.example:443/", "3.7.5", 6, false, CSpace::JM_None,
         "dataRetentionPeriod"},
        {"personal host server, join mode", "davo://depot.example:443/", "3.7.5", 0, false,
         CSpace::JM_OfflineAvailable, "defaultJoinMode"},
        {"WebDAV, retention", "davs://depot.example:443/dav/", "3.7.5", 6, false, CSpace::JM_None,
         "dataRetentionPeriod"},
        {"WebDAV, join mode", "davs://depot.example:443/dav/", "3.7.5", 0, false, CSpace::JM_OfflineAvailable,
         "defaultJoinMode"},
        {"host service before 3.7.5, auto-trash", "kl2s://depot.example:443/", "3.7.4", 6, true, CSpace::JM_None,
         "dataRetentionAutoTrash"},
        {"host service, all kept", "kl2s://depot.example:443/", "3.7.5", 6, true, CSpace::JM_OfflineAvailable,
         nullptr},
        // The window's form asks for the default join mode on every server:
        // nothing to keep, so nothing refused.
        {"WebDAV, the default join mode", "davs://depot.example:443/dav/", "3.7.5", 0, false, CSpace::JM_Default,
         nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_server")));
        ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Depot"), QByteArray("SERVERGLOBALID0000000000000000AA"),
                                       QString::fromLatin1(c.serverUrl)));
        CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_host"));
        serverVersion(QString::fromLatin1(c.version));
        createAnswers(QStringLiteral("kl2s://%1:pw@depot.example:443/base").arg(200 + n));
        m_Host.clearCalls();
        const int spacesBefore = count(QStringLiteral("tbl_space"));
        const QString name = QStringLiteral("K%1").arg(n++);
        CCreateNewSpace creator;
        quint32 id = 0;
        const bool created =
            creator.createSpace(name, CPath(), 0, false, false, 5, CSpace::WA_Default, c.joinMode, c.retention,
                                c.autoTrash, false, COptional<bool>(), COptional<bool>(), id, nullptr);
        if (c.refusedKey) {
            EXPECT_FALSE(created);
            EXPECT_EQ(creator.getErrorMsg(),
                      QStringLiteral("The chosen server cannot keep the setting \"%1\"; the Space was not created.")
                          .arg(QLatin1String(c.refusedKey)));
            EXPECT_EQ(creator.getErrorReason(), creator.getErrorMsg());
            EXPECT_TRUE(m_Host.calls(QStringLiteral("create")).isEmpty());
            EXPECT_EQ(count(QStringLiteral("tbl_space")), spacesBefore);
            EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("Spaces/") + name).absolutePathAndName()));
            continue;
        }
        ASSERT_TRUE(created) << creator.getErrorMsg().toStdString();
        const QSharedPointer<CSpace> space = m_World->space(id);
        ASSERT_TRUE(space);
        EXPECT_EQ(space->getDataRetentionPeriod(), c.retention);
        EXPECT_EQ(space->isDataRetentionAutoTrashEnabled(), c.autoTrash);
        if (c.joinMode != CSpace::JM_Default)
            EXPECT_EQ(space->getDefaultJoinMode(), c.joinMode);
    }
}

// A server that answers with an address of another kind keeps no settings
// for the Space either: refused, and no Space is made here.
TEST_F(CCreateNewSpaceTest, aSpaceAddressThatCannotKeepTheSettingsAskedForIsRefused)
{
    serverVersion(QStringLiteral("3.7.5"));
    createAnswers(QStringLiteral("klp://7:%1@depot.example:443/base").arg(QString(32, QLatin1Char('f'))));
    const int spacesBefore = count(QStringLiteral("tbl_space"));
    CCreateNewSpace creator;
    quint32 id = 0;
    EXPECT_FALSE(createNew(creator, QStringLiteral("Kept"), id, CSpace::WA_Default, 6));
    EXPECT_EQ(creator.getErrorMsg(),
              QStringLiteral("The chosen server cannot keep the setting \"dataRetentionPeriod\"; the Space was not "
                             "created."));
    EXPECT_EQ(count(QStringLiteral("tbl_space")), spacesBefore);
}

TEST_F(CCreateNewSpaceTest, aV3ServerSpaceIsReachedAtTheServersHostAndPort)
{
    serverVersion(QStringLiteral("3.7.5"));
    const QString remote = QString(32, QLatin1Char('f'));
    createAnswers(QStringLiteral("klp://7:%1@other:9/base").arg(remote));
    m_Host.clearCalls();
    CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_host"));
    m_World->reload();
    // A fresh host record is filled from the server and asks its version.
    m_Services->m_ServerVersion = QStringLiteral("3.7.1");
    CCreateNewSpace creator;
    quint32 id = 0;
    ASSERT_TRUE(createNew(creator, QStringLiteral("V3"), id)) << creator.getErrorMsg().toStdString();
    EXPECT_EQ(decryptedColumn(id, QStringLiteral("URL")), QStringLiteral("klp://7:%1@depot.example:443/base").arg(remote));
    EXPECT_GE(m_Services->m_VersionAsked, 1);
    EXPECT_EQ(count(QStringLiteral("tbl_host")), 2);
}

TEST_F(CCreateNewSpaceTest, aRefusalOfTheServerIsExplainedAndNothingIsMadeLocally)
{
    serverVersion(QStringLiteral("3.7.5"));
    CTestSpaces::exec(QStringLiteral("UPDATE tbl_server SET ServerOwnerName = '$ABCD-1234'"));
    m_World->reload();
    m_Host.clearCalls();
    m_Host.answer(QStringLiteral("create"), CHostTransferDouble::failure(ATransfer::eHostServerErrorInsifficientPrivileges));
    CCreateNewSpace creator;
    quint32 id = 0;
    bool network = true;
    EXPECT_FALSE(createNew(creator, QStringLiteral("Denied"), id, CSpace::WA_Default, 0, false, CPath(), false, &network));
    EXPECT_EQ(creator.getErrorMsg(),
              QStringLiteral("Failed to create Space on server: You are not permitted to create a Space on this Host "
                             "Server, contact your administrator to enable Space creation."));
    EXPECT_FALSE(network);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(count(QStringLiteral("tbl_space")), 0);
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("Spaces/Denied")).absolutePathAndName()));

    CHostTransferDouble::Answer offline;
    offline.ok = false;
    offline.result = ATransfer::makeNetworkError(
        true, ATransfer::eCreateSpace,
        CHTTPImpl::CStatus(QNetworkReply::HostNotFoundError, 0, QStringLiteral("POST"), {}, QStringLiteral("no host")));
    m_Host.answer(QStringLiteral("create"), offline);
    EXPECT_FALSE(createNew(creator, QStringLiteral("Offline"), id, CSpace::WA_Default, 0, false, CPath(), false, &network));
    EXPECT_TRUE(network);
    EXPECT_TRUE(creator.getErrorMsg().startsWith(QStringLiteral("Failed to create Space on server: ")));
}

// The Space manager's creation is the creator's, with the creator's message
// handed back as the error text.
TEST_F(CCreateNewSpaceTest, theSpaceManagerCreatesThroughTheCreatorAndHandsBackItsMessage)
{
    serverVersion(QStringLiteral("3.7.5"));
    setSetting(CSetting::DefaultServerVersionCount, QStringLiteral("7"));
    QString error = QStringLiteral("untouched");
    bool network = true;
    quint32 id = 99;
    ASSERT_TRUE(spaces()->createSpace(QStringLiteral("Managed"), CPath(), 0, false, true, 0, CSpace::WA_Default,
                                      CSpace::JM_None, 0, false, false, COptional<bool>(), COptional<bool>(), error,
                                      network, id));
    EXPECT_EQ(error, QStringLiteral("untouched"));
    EXPECT_FALSE(network);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(spaceColumn(id, QStringLiteral("ServerVersionCount")).toUInt(), 7u);
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("Spaces/Managed")).absolutePathAndName()).isDir());

    struct Case
    {
        const char* name;
        bool fromExisting;
        const char* error;
    };
    const Case cases[] = {
        // The path validator refuses names that are no single folder name.
        {"..", false, "Invalid Space name."},
        {"a/b", false, "Invalid Space name."},
        // An existing folder needs the folder that holds it.
        {"Docs", true, "An internal error occured."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        error.clear();
        id = 99;
        EXPECT_FALSE(spaces()->createSpace(QString::fromLatin1(c.name), CPath(), 0, c.fromExisting, true, 0,
                                           CSpace::WA_Default, CSpace::JM_None, 0, false, false, COptional<bool>(),
                                           COptional<bool>(), error, network, id));
        EXPECT_TRUE(error.endsWith(QString::fromLatin1(c.error))) << error.toStdString();
        EXPECT_EQ(id, 0u);
        EXPECT_EQ(count(QStringLiteral("tbl_space")), 1);
    }
    EXPECT_EQ(QDir(m_Base.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Spaces"});
    EXPECT_EQ(QDir(spacesFolder().absolutePathAndName()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"Managed"});

    // A refusal of the server comes back as its message, and a network
    // failure says so.
    m_Host.answer(QStringLiteral("create"), CHostTransferDouble::failure(ATransfer::eHostServerErrorInsifficientPrivileges));
    EXPECT_FALSE(spaces()->createSpace(QStringLiteral("Denied"), CPath(), 0, false, true, 0, CSpace::WA_Default,
                                       CSpace::JM_None, 0, false, false, COptional<bool>(), COptional<bool>(), error,
                                       network, id));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to create Space on server: "))) << error.toStdString();
    EXPECT_FALSE(network);
    CHostTransferDouble::Answer offline;
    offline.ok = false;
    offline.result = ATransfer::makeNetworkError(
        true, ATransfer::eCreateSpace,
        CHTTPImpl::CStatus(QNetworkReply::HostNotFoundError, 0, QStringLiteral("POST"), {}, QStringLiteral("no host")));
    m_Host.answer(QStringLiteral("create"), offline);
    EXPECT_FALSE(spaces()->createSpace(QStringLiteral("Offline"), CPath(), 0, false, true, 0, CSpace::WA_Default,
                                       CSpace::JM_None, 0, false, false, COptional<bool>(), COptional<bool>(), error,
                                       network, id));
    EXPECT_TRUE(network);
    EXPECT_EQ(id, 0u);
}

TEST_F(CCreateNewSpaceTest, aKnownSpaceIsNotJoinedAgain)
{
    const QSharedPointer<CSpace> existing =
        load(3, {{QStringLiteral("SpaceRoot"), at(QStringLiteral("Spaces/Known")).absolutePathAndName()}});
    ASSERT_TRUE(existing);
    QDir().mkpath(at(QStringLiteral("Spaces/Known")).absolutePathAndName());
    ASSERT_TRUE(writeFile(at(QStringLiteral("Spaces/Known/file.txt"))));
    const QVariant rootBefore = spaceColumn(3, QStringLiteral("SpaceRoot"));

    CCreateNewSpace creator;
    quint32 id = 0;
    EXPECT_FALSE(creator.acceptInvitationToSpace(invitation(QStringLiteral("Known"), existing->getGlobalSpaceID()),
                                                 QString(), CPath(), CPath(), COptional<bool>(), COptional<bool>(), id));
    EXPECT_EQ(creator.getErrorMsg(), QStringLiteral("Space already exists."));
    EXPECT_EQ(id, 3u);
    EXPECT_EQ(count(QStringLiteral("tbl_space")), 1);
    EXPECT_EQ(spaceColumn(3, QStringLiteral("SpaceRoot")), rootBefore);
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("Spaces/Known/file.txt")).absolutePathAndName()));
    EXPECT_TRUE(m_World->space(3));
}

TEST_F(CCreateNewSpaceTest, aJoinTakesTheNextFreeNameAndTheSnapshotSettingDecidesItsPhase)
{
    QDir().mkpath(at(QStringLiteral("Spaces/Team")).absolutePathAndName());
    load(3, {{QStringLiteral("SpaceRoot"), at(QStringLiteral("Spaces/Team")).absolutePathAndName()}});

    CCreateNewSpace creator;
    quint32 id = 0;
    ASSERT_TRUE(creator.acceptInvitationToSpace(invitation(QStringLiteral("Team"), "GID000000000000000000000000000J1"),
                                                QString(), CPath(), CPath(), COptional<bool>(), COptional<bool>(), id))
        << creator.getErrorMsg().toStdString();
    EXPECT_EQ(spaceColumn(id, QStringLiteral("SpaceRoot")).toString(),
              at(QStringLiteral("Spaces/Team_1")).absolutePathAndName());
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("Spaces/Team_1")).absolutePathAndName()).isDir());
    EXPECT_EQ(spaceColumn(id, QStringLiteral("Phase")).toUInt(), unsigned(CSpace::P_JOINING_FROM_SNAPSHOT));
    EXPECT_EQ(m_Host.calls(QStringLiteral("create")).size(), 0);
    // A join sends no invitations and stores no settings.
    EXPECT_TRUE(m_Services->m_Messages.isEmpty());

    setSetting(CSetting::EnableLoadSnapshot, QStringLiteral("false"));
    ASSERT_TRUE(creator.acceptInvitationToSpace(invitation(QStringLiteral("Other"), "GID000000000000000000000000000J2"),
                                                QString(), CPath(), CPath(), COptional<bool>(), COptional<bool>(), id));
    EXPECT_EQ(spaceColumn(id, QStringLiteral("Phase")).toUInt(), unsigned(CSpace::P_JOINING));
    const QSharedPointer<CSpace> joined = m_World->space(id);
    ASSERT_TRUE(joined);
    EXPECT_EQ(uint(joined->getLocalUserRights(false)), 1345u);

    // A folder refused for another reason ends the join with its message.
    QDir().mkpath(at(QStringLiteral("Spaces/Full")).absolutePathAndName());
    ASSERT_TRUE(writeFile(at(QStringLiteral("Spaces/Full/other.txt"))));
    EXPECT_FALSE(creator.acceptInvitationToSpace(invitation(QStringLiteral("Full"), "GID000000000000000000000000000J3"),
                                                 QString(), CPath(), CPath(), COptional<bool>(), COptional<bool>(), id));
    EXPECT_FALSE(creator.getErrorMsg().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("Spaces/Full/other.txt")).absolutePathAndName()));
    EXPECT_EQ(count(QStringLiteral("tbl_space"), QStringLiteral("GlobalID = ?"), {"GID000000000000000000000000000J3"}), 0);
}

// A member removed from a Space and invited again: its removed entry goes
// with the join, and the notice of the folder that holds its unsent work
// goes on as an entry of the new Space's activities, naming the folder.
// Without a notice nothing is added.
TEST_F(CCreateNewSpaceTest, aMemberInvitedAgainIsToldWhereItsUnsentWorkIs)
{
    const QString kept = at(QStringLiteral("Spaces/Team_backup")).absolutePathAndName();
    const struct
    {
        const char* name;
        const char* globalID;
        bool notice;
        // Below the IDs the joins hand out.
        quint32 oldID;
    } cases[] = {{"removed with a notice", "GID000000000000000000000000000R1", true, 90},
                 {"left, no notice", "GID000000000000000000000000000R2", false, 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const quint32 oldID = c.oldID;
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_space (ID, RegistrationID, Phase, Mode, GlobalID, OriginalName, SpaceKey, "
                           "URL, CreationTime) VALUES (?, 1, ?, 0, ?, 'Team', x'00', '-', 0.0)"),
            {oldID, unsigned(CSpace::P_DELETED), QByteArray(c.globalID)}));
        if (c.notice)
            ASSERT_TRUE(removedSpaceNotice::leave(oldID, kept));
        const int logged = count(QStringLiteral("tbl_log"));
        CCreateNewSpace creator;
        quint32 id = 0;
        ASSERT_TRUE(creator.acceptInvitationToSpace(invitation(QStringLiteral("Team"), c.globalID), QString(),
                                                    CPath(), CPath(), COptional<bool>(), COptional<bool>(), id))
            << creator.getErrorMsg().toStdString();
        ASSERT_NE(id, 0u);
        // The removed entry and its notice are gone.
        EXPECT_EQ(count(QStringLiteral("tbl_space"), QStringLiteral("ID = ?"), {oldID}), 0);
        QString folder;
        EXPECT_FALSE(removedSpaceNotice::read(oldID, folder));
        if (!c.notice) {
            EXPECT_EQ(count(QStringLiteral("tbl_log")), logged);
            continue;
        }
        EXPECT_EQ(count(QStringLiteral("tbl_log")), logged + 1);
        const unsigned int entryID =
            CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_log WHERE SpaceID = ? AND Type = ?"),
                                {id, int(CDBLogType::LT_TemporaryError)})
                .toUInt();
        ASSERT_NE(entryID, 0u);
        EXPECT_EQ(CDBLog::getEntryByID(entryID, true).getDetail(0).getDetail(),
                  QStringLiteral("Files not yet sent when you were removed from this Space are kept in %1").arg(kept));
    }
}

TEST_F(CCreateNewSpaceTest, anArchivedImportIsOnlyARowWithAnInactiveUser)
{
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral(
        "<Space><GlobalSpaceID>GID0000000000000000000000000IMP</GlobalSpaceID><SpaceName>Saved</SpaceName>"
        "<OriginalName>Saved</OriginalName><SpaceURL>kl2s://40:pw@depot.example:443/base</SpaceURL>"
        "<SpaceKey>S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2U=</SpaceKey><SpaceRights>2047</SpaceRights>"
        "<CreatorUserName>bob</CreatorUserName></Space>")));
    CreateSpaceData data;
    data.init(document.documentElement());
    CCreateNewSpace creator;
    quint32 id = 0;
    ASSERT_TRUE(creator.createSpace(data, id, nullptr)) << creator.getErrorMsg().toStdString();
    EXPECT_EQ(spaceColumn(id, QStringLiteral("Phase")).toUInt(), unsigned(CSpace::P_ARCHIVED));
    EXPECT_EQ(spaceColumn(id, QStringLiteral("Mode")).toInt(), int(CSpace::M_Archived));
    EXPECT_EQ(spaceColumn(id, QStringLiteral("Flags")).toUInt(), unsigned(CSpace::SF_Unread));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("Spaces/Saved")).absolutePathAndName()));
    EXPECT_EQ(count(QStringLiteral("tbl_file"), QStringLiteral("SpaceID = ?"), {id}), 0);
    EXPECT_EQ(count(QStringLiteral("tbl_user"), QStringLiteral("UserSpaceID = ? AND UserStatus = 4"), {id}), 1);
    EXPECT_TRUE(m_Calls.calls().contains(QStringLiteral("parcel GID0000000000000000000000000IMP 0 0 0")));
    EXPECT_FALSE(m_Calls.calls().contains(QStringLiteral("backup")));
    EXPECT_EQ(m_Host.calls(QStringLiteral("create")).size(), 0);
    const QSharedPointer<CSpace> space = m_World->space(id);
    ASSERT_TRUE(space);
    EXPECT_FALSE(space->isEnabled());
}

TEST_F(CCreateNewSpaceTest, namesFromOthersMustBeOneValidName)
{
    for (const char* name : {"../escape", "a/b", "CON", ""}) {
        SCOPED_TRACE(name);
        QDomDocument document;
        ASSERT_TRUE(document.setContent(
            QStringLiteral("<Space><GlobalSpaceID>GID00000000000000000000000000BAD</GlobalSpaceID>"
                           "<SpaceURL>kl2s://41:pw@depot.example:443/base</SpaceURL><SpaceKey>K=</SpaceKey></Space>")));
        CreateSpaceData data;
        data.init(document.documentElement());
        data.spaceName = QString::fromLatin1(name);
        CCreateNewSpace creator;
        quint32 id = 0;
        EXPECT_FALSE(creator.createSpace(data, id, nullptr));
        EXPECT_FALSE(creator.getErrorMsg().isEmpty());
        EXPECT_EQ(count(QStringLiteral("tbl_space")), 0);
    }
    // The same for a join accepted as archived.
    setSetting(CSetting::AutoAcceptInvitation, QStringLiteral("true"));
    CCreateNewSpace creator;
    quint32 id = 0;
    EXPECT_FALSE(creator.acceptInvitationToSpace(invitation(QStringLiteral(".."), "GID00000000000000000000000000DOT"),
                                                 QString(), CPath(), CPath(), COptional<bool>(), COptional<bool>(), id));
    EXPECT_TRUE(creator.getErrorMsg().endsWith(QStringLiteral("Invalid Space name."))) << creator.getErrorMsg().toStdString();
    EXPECT_EQ(count(QStringLiteral("tbl_space")), 0);
}

TEST_F(CCreateNewSpaceTest, aFailureRemovesOnlyTheFolderThisAttemptMade)
{
    serverVersion(QStringLiteral("3.7.5"));
    m_Services->m_LocalUserFails = true;

    // A new folder made by the attempt goes with it.
    CCreateNewSpace creator;
    quint32 id = 0;
    EXPECT_FALSE(createNew(creator, QStringLiteral("Fresh"), id));
    EXPECT_EQ(creator.getErrorMsg(), QStringLiteral("Failed to create local user and device."));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("Spaces/Fresh")).absolutePathAndName()));
    EXPECT_EQ(count(QStringLiteral("tbl_space")), 0);
    EXPECT_TRUE(CSpaceManager::instance()->getAllSpaceIDs().isEmpty());

    // The user's own folder, turned into a Space, keeps its files.
    const CPath mine = at(QStringLiteral("mine/Docs"));
    QDir().mkpath(mine.absolutePathAndName());
    ASSERT_TRUE(writeFile(at(QStringLiteral("mine/Docs/thesis.txt"))));
    createAnswers(QStringLiteral("kl2s://8:pw@depot.example:443/base"));
    EXPECT_FALSE(createNew(creator, QStringLiteral("Docs"), id, CSpace::WA_Default, 0, false, at(QStringLiteral("mine")),
                           true));
    EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("mine/Docs/thesis.txt")).absolutePathAndName()));
    EXPECT_EQ(count(QStringLiteral("tbl_space")), 0);
    EXPECT_TRUE(CSpaceManager::instance()->getAllSpaceIDs().isEmpty());

    // It becomes a Space once nothing fails.
    m_Services->m_LocalUserFails = false;
    createAnswers(QStringLiteral("kl2s://9:pw@depot.example:443/base"));
    ASSERT_TRUE(createNew(creator, QStringLiteral("Docs"), id, CSpace::WA_Default, 0, false, at(QStringLiteral("mine")),
                          true))
        << creator.getErrorMsg().toStdString();
    EXPECT_EQ(spaceColumn(id, QStringLiteral("Phase")).toUInt(), unsigned(CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS));
    EXPECT_EQ(spaceColumn(id, QStringLiteral("SpaceRoot")).toString(), mine.absolutePathAndName());
}

TEST_F(CCreateNewSpaceTest, aKeyThatCannotBeEncryptedIsNotStoredEmpty)
{
    serverVersion(QStringLiteral("3.7.5"));
    setSetting(CSetting::AutoInviteUsers, QStringLiteral("bob"));
    // The local crypter gives up while the program stops: it starts to stop
    // while the users to invite are looked up (right before the URL and key
    // are encrypted) and runs again when the version of the Space's host is
    // asked (before any row would be written).
    createAnswers(QStringLiteral("kl2s://7:pw@storage.example:443/base"));
    m_Services->m_StopOnLookUp = true;
    CCreateNewSpace creator;
    quint32 id = 0;
    const bool created = createNew(creator, QStringLiteral("Locked"), id);
    CTask::s_AppState.store(CTask::AS_Running);
    EXPECT_FALSE(created);
    EXPECT_EQ(m_Services->m_LookUps, QStringList({QStringLiteral("bob")}));
    // Stopped right there: no folder, no host record, no row.
    EXPECT_EQ(m_Services->m_VersionAsked, 0);
    EXPECT_EQ(creator.getErrorMsg(), QStringLiteral("An internal error occured."));
    EXPECT_EQ(count(QStringLiteral("tbl_space")), 0);
    EXPECT_TRUE(m_Calls.calls().filter(QStringLiteral("parcel")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("Spaces/Locked")).absolutePathAndName()));
}

TEST_F(CCreateNewSpaceTest, configuredUsersAreInvitedAndAnUnknownMasterUserStopsTheCreation)
{
    serverVersion(QStringLiteral("3.7.5"));
    setSetting(CSetting::MasterUser, QStringLiteral("boss"));
    setSetting(CSetting::AutoInviteUsers, QStringLiteral("bob;;bob; ;alice;ghost"));
    CCreateNewSpace creator;
    quint32 id = 0;
    ASSERT_TRUE(creator.createSpace(QStringLiteral("Shared"), CPath(), 0, false, true, 5, CSpace::WA_Default,
                                    CSpace::JM_None, 0, false, false, COptional<bool>(), COptional<bool>(), id, nullptr))
        << creator.getErrorMsg().toStdString();
    // Once each, never the creator; an unknown other user is left out.
    EXPECT_EQ(m_Services->m_LookUps, QStringList({QStringLiteral("boss"), QStringLiteral("bob"), QStringLiteral("ghost")}));
    ASSERT_EQ(m_Services->m_Messages.size(), 3);
    const QSharedPointer<CInvitationMessage> master = m_Services->m_Messages[0];
    EXPECT_EQ(master->m_UserName, QStringLiteral("boss"));
    EXPECT_EQ(master->m_UserRights, 0xFFFu);
    EXPECT_EQ(master->m_Message, QStringLiteral("User: alice has created a new Space: Shared\n\nThis is an "
                                                "automatically generated invitation."));
    EXPECT_TRUE(master->m_HideLocalSpaceName);
    EXPECT_TRUE(master->m_RegisteredDevices);
    EXPECT_FALSE(master->m_OwnInvitation);
    const QSharedPointer<CInvitationMessage> bob = m_Services->m_Messages[1];
    EXPECT_EQ(bob->m_UserName, QStringLiteral("bob"));
    EXPECT_EQ(bob->m_UserEMail, QStringLiteral("bob@example.com"));
    EXPECT_EQ(bob->m_UserRights,
              uint(CSettings::instance()->getSettingAsInt(CSetting::DefaultInvitationRights)));
    EXPECT_EQ(bob->m_Message, QStringLiteral("User: alice has invited you to Space: Shared"));
    EXPECT_TRUE(m_Services->m_Messages[2]->m_OwnInvitation);
    EXPECT_TRUE(m_Services->m_Messages[2]->m_RegisteredDevices);

    // A display name other than the user name is shown with it.
    m_World->account()->m_DisplayName = QStringLiteral("Alice A");
    m_Services->m_Messages.clear();
    createAnswers(QStringLiteral("kl2s://60:pw@depot.example:443/base"));
    ASSERT_TRUE(createNew(creator, QStringLiteral("Named"), id));
    ASSERT_FALSE(m_Services->m_Messages.isEmpty());
    EXPECT_TRUE(m_Services->m_Messages[0]->m_Message.startsWith(
        QStringLiteral("User: Alice A (alice) has created a new Space: Named")));

    // The master user's invitation must be queued.
    m_Services->m_RefuseInvitation.insert(QStringLiteral("boss"));
    createAnswers(QStringLiteral("kl2s://61:pw@depot.example:443/base"));
    const int rows = count(QStringLiteral("tbl_space"));
    EXPECT_FALSE(createNew(creator, QStringLiteral("Refused"), id));
    EXPECT_EQ(creator.getErrorMsg(), QStringLiteral("Failed to lookup Master-User: boss"));
    EXPECT_EQ(count(QStringLiteral("tbl_space")), rows);
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("Spaces/Refused")).absolutePathAndName()));

    // A master user nobody knows stops the creation before any row.
    setSetting(CSetting::MasterUser, QStringLiteral("nobody"));
    createAnswers(QStringLiteral("kl2s://62:pw@depot.example:443/base"));
    EXPECT_FALSE(createNew(creator, QStringLiteral("Lost"), id));
    EXPECT_EQ(creator.getErrorMsg(), QStringLiteral("Failed to lookup Master-User: nobody"));
    EXPECT_EQ(count(QStringLiteral("tbl_space")), rows);
}

TEST_F(CCreateNewSpaceTest, noConfiguredUsersMeansNoLookUp)
{
    setSetting(CSetting::AutoInviteUsers, QStringLiteral("alice;"));
    CCreateNewSpace creator;
    QList<quint32> ids;
    EXPECT_TRUE(creator.lookUpUsersForAutoInvite(ids));
    EXPECT_TRUE(ids.isEmpty());
    EXPECT_TRUE(m_Services->m_LookUps.isEmpty());
    const QSharedPointer<CSpace> space = load(2);
    EXPECT_TRUE(creator.autoInviteUsers(space, ids, false, false));
    EXPECT_TRUE(m_Services->m_Messages.isEmpty());
    EXPECT_FALSE(creator.autoInviteUsers(QSharedPointer<CSpace>(), ids, true, true));
}

TEST_F(CCreateNewSpaceTest, autoInvitedUsersMayBeConfiguredOnlyWhereTheMasterUserMayBe)
{
    for (const CSetting::Origin origin : {CSetting::ProgramArgs, CSetting::SettingsFile, CSetting::PreLoginSettings,
                                          CSetting::IniFile, CSetting::DistributorFile, CSetting::RegistrationServer}) {
        SCOPED_TRACE(static_cast<int>(origin));
        EXPECT_EQ(CSettings::isOriginAllowed(CSetting::AutoInviteUsers, origin),
                  CSettings::isOriginAllowed(CSetting::MasterUser, origin));
    }
    EXPECT_FALSE(CSettings::isOriginAllowed(CSetting::AutoInviteUsers, CSetting::SettingsFile));
    EXPECT_TRUE(CSettings::isOriginAllowed(CSetting::AutoInviteUsers, CSetting::DistributorFile));
}

TEST_F(CCreateNewSpaceTest, aRecursiveRemovalStaysInsideAFolderOfItsOwn)
{
    QDir().mkpath(at(QStringLiteral("made/Space")).absolutePathAndName());
    QFile::link(at(QStringLiteral("made")).absolutePathAndName(), at(QStringLiteral("link")).absolutePathAndName());
    QFile::link(at(QStringLiteral("made/Space")).absolutePathAndName(),
                at(QStringLiteral("spaceLink")).absolutePathAndName());
    struct Case
    {
        const char* what;
        CPath folder;
        bool safe;
    };
    const Case cases[] = {
        {"a folder of its own", at(QStringLiteral("made/Space")), true},
        {"empty", CPath(), false},
        {"a bare root", CPath(QStringLiteral("/")), false},
        {"the Spaces folder", spacesFolder(), false},
        {"a link", at(QStringLiteral("spaceLink")), false},
        {"reached through a link", at(QStringLiteral("link/Space")), false},
        {"missing", at(QStringLiteral("made/None")), false},
        {"the home folder", CPath(QDir::homePath()), false},
        {"the data folder", CSettings::instance()->getDataPath(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CSpacePhaseUtils::isSafeToDeleteSpaceFolder(c.folder), c.safe);
    }
}

} // namespace
