// The key repository: the to-do list's merge rules and its stored form, and
// the repository task against the registration stand-in: the switch, the
// sealed "space-key" parcels and the parcels taken back, of which only
// those that open under the account's secret count.
#include "CRegServerSendersTest.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CRegRepository.h"
#include "RegServerCom/CRegistration.h"
#include "RegServerCom/CInvitation.h"
#include "core/ASpaceImporter.h"
#include "core/CCreateNewSpace.h"
#include "core/CUserManager.h"
#include "core/CBackup.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "support/CTestSpaces.h"

#include <QDomElement>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using Change = CRegRepository::SParcelChange;

// Records what the automatic import hands over.
class CRecordingImporter : public ASpaceImporter
{
public:
    bool importSpaces(const QList<QDomElement>& spaceElements, bool skipDeleted, int& count,
                      std::function<bool()>, QStringList*) override
    {
        count = 0;
        for (const QDomElement& element : spaceElements) {
            m_GlobalIDs.append(element.firstChildElement(QStringLiteral("GlobalSpaceID")).text());
            ++count;
        }
        m_SkipDeleted.append(skipDeleted);
        return true;
    }
    QStringList m_GlobalIDs;
    QList<bool> m_SkipDeleted;
};

// A repository that neither saves nor schedules: the rules alone.
class CBareRepository : public CRegRepository
{
public:
    int m_Saved = 0;
    int m_Scheduled = 0;

protected:
    bool saveRegRepoData(const QByteArray&) override
    {
        ++m_Saved;
        return true;
    }
    void scheduleTask() override { ++m_Scheduled; }
};

Change change(int action, int status, bool flag)
{
    Change c;
    c.action = action;
    c.status = status;
    c.flag = flag;
    return c;
}

TEST(RegRepositoryChanges, aLaterChangeReplacesTheActionKeepsAStatusAndAFlag)
{
    CBareRepository repository;
    const struct
    {
        CRegRepository::ParcelAction action;
        CRegRepository::ParcelStatus status;
        bool flag;
        Change expected;
    } steps[] = {
        {CRegRepository::PA_Add, CRegRepository::PS_Unchanged, true, change(0, 0, true)},
        {CRegRepository::PA_Update, CRegRepository::PS_Active, false, change(1, 1, true)},
        {CRegRepository::PA_Update, CRegRepository::PS_Unchanged, false, change(1, 1, true)},
        {CRegRepository::PA_Remove, CRegRepository::PS_Left, false, change(2, 3, true)},
    };
    for (const auto& step : steps) {
        repository.setParcelChange(QStringLiteral("G1"), step.action, step.status, step.flag);
        ASSERT_EQ(repository.pendingChanges().size(), 1);
        EXPECT_EQ(repository.pendingChanges().value(QStringLiteral("G1")), step.expected);
    }
    EXPECT_EQ(repository.m_Saved, 4);
    EXPECT_EQ(repository.m_Scheduled, 4);
    EXPECT_FALSE(repository.isRegRepoWorkDone());

    // The stored form brings the list back after a restart.
    CBareRepository restarted;
    restarted.regDataLoaded(repository.regRepoData());
    EXPECT_EQ(restarted.pendingChanges(), repository.pendingChanges());

    // A full synchronisation covers every Space: nothing more is recorded.
    repository.requestFullSync();
    EXPECT_TRUE(repository.pendingChanges().isEmpty());
    repository.setParcelChange(QStringLiteral("G2"), CRegRepository::PA_Add, CRegRepository::PS_Active, false);
    EXPECT_TRUE(repository.pendingChanges().isEmpty());
    restarted.regDataLoaded(repository.regRepoData());
    EXPECT_TRUE(restarted.isFullSyncPending());

    // An unreadable document restores nothing.
    for (const QByteArray& bad : {QByteArray("<other/>"), QByteArray("<regrepo><change"), QByteArray("garbage")}) {
        CBareRepository broken;
        broken.regDataLoaded(bad);
        EXPECT_TRUE(broken.isRegRepoWorkDone()) << bad.constData();
    }
}

TEST(RegRepositoryChanges, aPendingSwitchCountsAsTheState)
{
    CBareRepository repository;
    EXPECT_FALSE(repository.isRegRepoEnabled());
    repository.enabledRegRepo(true);
    EXPECT_TRUE(repository.isRegRepoEnabled());
    EXPECT_FALSE(repository.isRegRepoWorkDone());
    repository.enabledRegRepo(false);
    EXPECT_FALSE(repository.isRegRepoEnabled());
    EXPECT_TRUE(repository.isRegRepoWorkDone()) << "back to the known state: nothing to switch";
}

class RegRepositoryTest : public SendersTest
{
protected:
    void SetUp() override
    {
        SendersTest::SetUp();
        client()->setAccountActive(true);
        client()->setUserSharedSecret(CRegServer::sharedSecretFor(QStringLiteral("pw")));
        ASSERT_TRUE(client()->saveRegistrationData(false));
        m_ClientAccount = ALoginAccount::current();
        m_Spaces = std::make_unique<CTestSpaces>(*m_Database);
        ASSERT_TRUE(m_Spaces->isValid());
        m_Spaces->account()->m_UserName = QStringLiteral("alice");
        m_Spaces->account()->m_RegistrationID = client()->getRegistrationID();
        ASSERT_TRUE(m_Spaces->addSpace(3, {{QStringLiteral("GlobalID"), QByteArray(c_Space)},
                                           {QStringLiteral("RegistrationID"), client()->getRegistrationID()}}));
        m_Spaces->reload();
        repository()->regDataLoaded(QByteArray());
    }
    void TearDown() override
    {
        repository()->regDataLoaded(QByteArray());
        m_Spaces.reset();
        ALoginAccount::install(m_ClientAccount);
        SendersTest::TearDown();
    }

    static CRegRepository* repository() { return client()->repository(); }
    static int capability()
    {
        return standIn()
            .control("GET", QStringLiteral("secrets/alice"))
            .value(QStringLiteral("capability"))
            .toInt();
    }
    // The parcels as the server holds them, contents as sent.
    static CParcelList stored()
    {
        CRegistration registration(static_cast<CRegistrationData*>(client()));
        CXMLReader reader;
        EXPECT_EQ(registration.getParcels(CRegRepository::parcelQuery(QString(), {}, {}), &reader), CRegResult::eRegOK);
        return CRegRepository::readParcels(reader);
    }

    static constexpr const char* c_Space = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::shared_ptr<ALoginAccount> m_ClientAccount;
    std::unique_ptr<CTestSpaces> m_Spaces;
};

TEST_F(RegRepositoryTest, withoutTheRepositoryTheServerSaysSo)
{
    CParcelList parcels;
    bool disabled = false;
    EXPECT_FALSE(repository()->getSpaceParcels(CTask::isApplicationRunning, parcels, disabled,
                                               {CRegRepository::PS_Active, CRegRepository::PS_Kept,
                                                CRegRepository::PS_Left}));
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(parcels.isEmpty());
}

TEST_F(RegRepositoryTest, switchedOnTheSpacesGoUpSealedAndComeBackOpened)
{
    QSignalSpy done(client(), &CRegServer::regRepoWorkDone);
    repository()->enabledRegRepo(true);
    ASSERT_TRUE(repository()->runRepositoryTask(CTask::isApplicationRunning));
    EXPECT_EQ(capability() & 1, 1);
    EXPECT_TRUE(repository()->isRegRepoWorkDone());
    EXPECT_EQ(done.count(), 1);

    // The full synchronisation took the Space up: its content is no XML
    // but opens under the account's secret to one Space element.
    CParcelList raw = stored();
    ASSERT_EQ(raw.size(), 1);
    EXPECT_EQ(raw.first().getGlobalID(), QString::fromLatin1(c_Space));
    EXPECT_EQ(raw.first().getType(), QStringLiteral("space-key"));
    EXPECT_EQ(raw.first().getStatus(), 1);
    EXPECT_FALSE(raw.first().getContents().contains("<Space"));
    QByteArray plain;
    ASSERT_TRUE(CRegRepository::openContents(raw.first().getContents(), client()->getUserSharedSecret(), plain));
    EXPECT_TRUE(plain.startsWith("<Space>"));

    // A plain parcel another hand put there is never read as a Space.
    {
        CRegistration registration(static_cast<CRegistrationData*>(client()));
        QByteArray body = "<parcels><parcel><globalid>ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ</globalid><type>space-key</type>"
                          "<pstatus>1</pstatus><contents>" +
                          QByteArray("<Space><URL>x</URL></Space>").toBase64() + "</contents></parcel></parcels>";
        CXMLReader reply;
        ASSERT_EQ(registration.setParcels(body, &reply), CRegResult::eRegOK);
    }
    CParcelList parcels;
    bool disabled = true;
    ASSERT_TRUE(repository()->getSpaceParcels(CTask::isApplicationRunning, parcels, disabled,
                                              {CRegRepository::PS_Active}));
    EXPECT_FALSE(disabled);
    ASSERT_EQ(parcels.size(), 1);
    EXPECT_EQ(parcels.first().getGlobalID(), QString::fromLatin1(c_Space));
    EXPECT_EQ(parcels.first().getContents(), plain);

    // The Space is left: the status changes, the sealed content stays.
    repository()->setParcelChange(QString::fromLatin1(c_Space), CRegRepository::PA_Update, CRegRepository::PS_Left,
                                  false);
    repository()->setParcelChange(QStringLiteral("not-a-global-id"), CRegRepository::PA_Remove,
                                  CRegRepository::PS_Unchanged, false);
    ASSERT_TRUE(repository()->runRepositoryTask(CTask::isApplicationRunning));
    EXPECT_TRUE(repository()->isRegRepoWorkDone()) << "an ID of another form is dropped, never sent";
    ASSERT_TRUE(repository()->getSpaceParcels(CTask::isApplicationRunning, parcels, disabled,
                                              {CRegRepository::PS_Left}));
    ASSERT_EQ(parcels.size(), 1);
    EXPECT_EQ(parcels.first().getStatus(), 3);

    // A failed upload keeps its entry and reports no work done.
    ASSERT_TRUE(fault({{"command", "setparcels"}, {"action", "http"}, {"status", 500}}));
    repository()->setParcelChange(QString::fromLatin1(c_Space), CRegRepository::PA_Remove,
                                  CRegRepository::PS_Unchanged, false);
    done.clear();
    EXPECT_FALSE(repository()->runRepositoryTask(CTask::isApplicationRunning));
    EXPECT_FALSE(repository()->isRegRepoWorkDone());
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(repository()->pendingChanges().size(), 1);
}

TEST_F(RegRepositoryTest, switchedOffTheParcelsSpacesGoIntoABackupFirst)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::BackupPath, folder.path()));
    repository()->enabledRegRepo(true);
    ASSERT_TRUE(repository()->runRepositoryTask(CTask::isApplicationRunning));
    const CPath before = CBackup::lastBackup();

    repository()->enabledRegRepo(false);
    EXPECT_FALSE(repository()->isRegRepoEnabled()) << "at once";
    ASSERT_TRUE(repository()->runRepositoryTask(CTask::isApplicationRunning));
    EXPECT_EQ(capability() & 1, 0);
    EXPECT_TRUE(repository()->isRegRepoWorkDone());
    const CPath written = CBackup::lastBackup();
    ASSERT_NE(written, before);
    QList<QDomElement> servers, spaces, users;
    ASSERT_TRUE(CBackup().getServerSpacesUserListsFromFile(written, servers, spaces, users));
    QStringList ids;
    for (const QDomElement& space : spaces)
        ids.append(space.firstChildElement(QStringLiteral("GlobalSpaceID")).text());
    EXPECT_TRUE(ids.contains(QString::fromLatin1(c_Space))) << ids.join(QLatin1Char(',')).toStdString();
}

TEST_F(RegRepositoryTest, thePendingWorkIsStoredWithTheRegistration)
{
    repository()->setParcelChange(QString::fromLatin1(c_Space), CRegRepository::PA_UpdateSpaceData,
                                  CRegRepository::PS_Unchanged, true);
    const QByteArray stored = scalar(QStringLiteral("SELECT RegRepoData FROM tbl_registration WHERE ID = ?"),
                                     {int(client()->getRegistrationID())})
                                  .toByteArray();
    EXPECT_EQ(stored, repository()->regRepoData());
    repository()->regDataLoaded(QByteArray());
    CDBAPI().setCurrentLogin(client()->getRegistrationID());
    CPhrase phrase;
    ASSERT_TRUE(client()->loadRegistrationData(phrase));
    EXPECT_EQ(repository()->pendingChanges().value(QString::fromLatin1(c_Space)), change(3, 0, true));
}

TEST_F(RegRepositoryTest, activeParcelsOfSpacesThisDeviceLacksAreImported)
{
    repository()->enabledRegRepo(true);
    ASSERT_TRUE(repository()->runRepositoryTask(CTask::isApplicationRunning));

    // Another device of the account put up two more Spaces: one active,
    // one kept as an archive.
    const CKeyAES secret = client()->getUserSharedSecret();
    const auto parcel = [&secret](const char* id, int status) {
        const QByteArray element = QByteArray("<Space><GlobalSpaceID>") + id + "</GlobalSpaceID></Space>";
        return QByteArray("<parcel><globalid>") + id + "</globalid><type>space-key</type><pstatus>" +
               QByteArray::number(status) + "</pstatus><contents>" +
               CRegRepository::sealContents(element, secret).toBase64() + "</contents></parcel>";
    };
    {
        CRegistration registration(static_cast<CRegistrationData*>(client()));
        CXMLReader reply;
        ASSERT_EQ(registration.setParcels("<parcels>" + parcel("ACTIVEACTIVEACTIVEACTIVEACTIVE22", 1) +
                                              parcel("KEPTKEPTKEPTKEPTKEPTKEPTKEPTKEPT", 2) + "</parcels>",
                                          &reply),
                  CRegResult::eRegOK);
    }
    auto importer = std::make_shared<CRecordingImporter>();
    CSpaceImporterService::install(importer);
    QSignalSpy done(client(), &CRegServer::regRepoWorkDone);
    const bool ran = repository()->runRepositoryTask(CTask::isApplicationRunning);
    CSpaceImporterService::install(nullptr);
    ASSERT_TRUE(ran);
    // The Space this device has and the archived one stay out.
    EXPECT_EQ(importer->m_GlobalIDs, QStringList({QStringLiteral("ACTIVEACTIVEACTIVEACTIVEACTIVE22")}));
    EXPECT_EQ(importer->m_SkipDeleted, QList<bool>({true}));
    EXPECT_EQ(done.count(), 1);
}

TEST_F(RegRepositoryTest, anImportedSpaceSpendsItsPendingInvitation)
{
    const QByteArray global = "IMPORTEDIMPORTEDIMPORTEDIMPORTED";
    const QString xml = QStringLiteral("<invitation><Command>100</Command><UserName>bob</UserName>"
                                       "<RegServerName>TestReg</RegServerName><GlobalSpaceID>%1</GlobalSpaceID>"
                                       "<SpaceURL>u</SpaceURL><SpaceKey>k</SpaceKey><SpaceRights>3</SpaceRights>"
                                       "</invitation>")
                            .arg(QString::fromLatin1(global));
    unsigned int invitationID = 0;
    ASSERT_TRUE(CDBAPI().insertInvitation(client()->getRegistrationID(), 5,
                                          QString::fromLatin1(CRegServer::sealStoredText(xml)), 0, invitationID));
    QSharedPointer<CInvitation> pending;
    ASSERT_TRUE(client()->getInvitationBySpaceID(global, pending));

    QDomDocument document;
    ASSERT_TRUE(document.setContent(
        QStringLiteral("<Space><GlobalSpaceID>%1</GlobalSpaceID><SpaceName>Imported</SpaceName>"
                       "<OriginalName>Imported</OriginalName><SpaceURL>kl2s://40:pw@depot.example:443/base</SpaceURL>"
                       "<SpaceKey>S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2U=</SpaceKey>"
                       "<SpaceRights>2047</SpaceRights><CreatorUserName>bob</CreatorUserName></Space>")
            .arg(QString::fromLatin1(global))));
    // The creator adds the account as an inactive member from the address
    // book it knows.
    ASSERT_TRUE(CUserManager::instance()->loadAddressBook(client()->getRegistrationID()));
    QSignalSpy deleted(CSwitchBoard::instance(), &CSwitchBoard::doInvitationDeleted);
    CCreateNewSpace creator;
    quint32 spaceID = 0;
    ASSERT_TRUE(creator.importSpace(document.documentElement(), false, spaceID)) << creator.getErrorMsg().toStdString();
    EXPECT_NE(spaceID, 0u);
    EXPECT_FALSE(client()->getInvitationBySpaceID(global, pending)) << "the invitation is spent";
    EXPECT_TRUE(client()->getInvitationByID(invitationID).isNull());
    // The invitation list shown to the user loses it.
    EXPECT_TRUE(deliverUntil([&] { return deleted.count() == 1; }));
    CUserManager::instance()->clearAddressBook();
}

} // namespace
