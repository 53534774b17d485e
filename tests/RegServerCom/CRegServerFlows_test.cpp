// The account flows against the registration stand-in: registration,
// activation, login and its refusals, the e-mail address, the temporary
// password and the super-PIN test.
#include "CRegServerFlowsTest.h"

#include "IniFile/CIniFileSettings.h"
#include "RegServerCom/ALoginAccount.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using FlowsTest = RegServerFlowsTest;

CRegResult::Code logIn(const QString& user, const QString& password, CPhrase& phrase)
{
    QString url;
    return CKernel::sRegServer()->login(user, password, QString(), QString(), url, phrase, nullptr);
}

int registrationRows()
{
    int rows = 0;
    CDBQuery query = CDBAPI().getRegistration(0);
    while (query.next())
        ++rows;
    return rows;
}

// The registration row marked current, as the next start loads it.
unsigned int currentRow()
{
    CDBQuery query = CDBAPI().getRegistration(0);
    while (query.next()) {
        if (query.valueAsUInt(QStringLiteral("Current"), nullptr, true) & CLoginData::CF_Current)
            return query.valueAsUInt(QStringLiteral("ID"), nullptr, true);
    }
    return 0;
}

const QString c_HardwareKey = QStringLiteral("Installation/hardware-id");
const QString c_PlaceKey = QStringLiteral("Installation/hardware-place");

TEST_F(FlowsTest, anAccountRegistersIsActivatedAndLogsIn)
{
    CPhrase phrase;
    QString url;
    CRegServer* c = client();
    EXPECT_EQ(c->registerUser(QStringLiteral("anna"), QStringLiteral("password-A"), QStringLiteral("anna@example.org"),
                              QString(), url, phrase),
              CRegResult::eRegOK)
        << phrase.toString().toStdString();
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_NotActivated);
    EXPECT_NE(c->getRegistrationID(), 0u) << "saved as this device's registration";
    unsigned long long capability = 0;
    EXPECT_EQ(c->checkIfRegistrationActivated(phrase, capability, url), CRegResult::eRegNotActivated);
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_NotActivated);

    standIn().control("POST", QStringLiteral("activate"), {{QStringLiteral("username"), QStringLiteral("anna")}});
    EXPECT_EQ(c->checkIfRegistrationActivated(phrase, capability, url), CRegResult::eRegOK);
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_LoggedIn);
    EXPECT_FALSE(c->getShadowKey().isEmpty());

    // The stored hash is this client's, the secret the same on any device.
    const QJsonObject secrets = standIn().control("GET", QStringLiteral("secrets/anna"));
    EXPECT_EQ(secrets.value(QStringLiteral("md5password")).toString(), c->getMD6Hash(QStringLiteral("password-A")));
    EXPECT_TRUE(c->getUserSharedSecret().equals(CRegServer::sharedSecretFor(QStringLiteral("password-A"))));
    EXPECT_EQ(c->getRegEmail(), QStringLiteral("anna@example.org"));

    // A second account logs in on this device: a new registration row.
    makeAccount(standIn(), QStringLiteral("bert"), QStringLiteral("password-B"), QStringLiteral("bert@example.org"));
    const unsigned int first = c->getRegistrationID();
    EXPECT_EQ(c->login(QStringLiteral("bert"), QStringLiteral("password-B"), QString(), QString(), url, phrase, nullptr),
              CRegResult::eRegOK)
        << phrase.toString().toStdString();
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_LoggedIn);
    EXPECT_EQ(c->getRegUserName(), QStringLiteral("bert"));
    EXPECT_NE(c->getRegistrationID(), first);
    EXPECT_FALSE(c->getAuthenticationCode().isEmpty());
}

TEST_F(FlowsTest, loginRefusalsCarryTheirCodeAndText)
{
    makeAccount(standIn(), QStringLiteral("carl"), QStringLiteral("password-C"), QStringLiteral("shared@example.org"));
    makeAccount(standIn(), QStringLiteral("cora"), QStringLiteral("password-D"), QStringLiteral("shared@example.org"));
    CRegServer* c = client();
    CPhrase phrase;
    QString url;
    QStringList users;
    EXPECT_EQ(c->login(QStringLiteral("carl"), QStringLiteral("wrong-pw"), QString(), QString(), url, phrase, &users),
              CRegResult::eRegPasswordIncorrect);
    EXPECT_EQ(phrase.toString(), QStringLiteral("Password incorrect."));
    EXPECT_EQ(c->login(QStringLiteral("nobody"), QStringLiteral("password-C"), QString(), QString(), url, phrase,
                       &users),
              CRegResult::eRegUnknownUser);
    EXPECT_EQ(phrase.toString(), QStringLiteral("Unknown user."));
    EXPECT_EQ(c->login(QStringLiteral("shared@example.org"), QStringLiteral("password-C"), QString(), QString(), url,
                       phrase, &users),
              CRegResult::eRegSelectUserByEmail);
    EXPECT_EQ(users, (QStringList{QStringLiteral("carl"), QStringLiteral("cora")}));
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_NotRegistered) << "no refusal stores an account";

    // A temporary password sets the typed one as the account's.
    EXPECT_EQ(c->requestTemporarPassword(QStringLiteral("carl"), url, phrase, nullptr), CRegResult::eRegOK);
    const QString temporary =
        standIn().control("GET", QStringLiteral("secrets/carl")).value(QStringLiteral("tmppassword")).toString();
    ASSERT_FALSE(temporary.isEmpty());
    EXPECT_EQ(c->login(QStringLiteral("carl"), QStringLiteral("password-new"), QString(), temporary, url, phrase,
                       nullptr),
              CRegResult::eRegOK)
        << phrase.toString().toStdString();
    EXPECT_EQ(standIn().control("GET", QStringLiteral("secrets/carl")).value(QStringLiteral("md5password")).toString(),
              c->getMD6Hash(QStringLiteral("password-new")));

    users.clear();
    EXPECT_EQ(c->testForSuperPin(QStringLiteral("shared@example.org"), url, phrase, &users),
              CRegResult::eRegSelectUserByEmail);
    EXPECT_EQ(users.size(), 2);
    EXPECT_EQ(c->testForSuperPin(QStringLiteral("cora"), url, phrase, nullptr), CRegResult::eRegOK);
    standIn().control("POST", QStringLiteral("account"),
                      {{QStringLiteral("username"), QStringLiteral("cora")}, {QStringLiteral("superpinhash"), QStringLiteral("~spin#~x")}});
    EXPECT_EQ(c->testForSuperPin(QStringLiteral("cora"), url, phrase, nullptr), CRegResult::eRegSuperPinRequired);
    EXPECT_EQ(phrase.toString(), QStringLiteral("Super PIN or recovery code required."));
}

TEST_F(FlowsTest, theEmailAddressChanges)
{
    makeAccount(standIn(), QStringLiteral("dora"), QStringLiteral("password-E"), QStringLiteral("dora@example.org"));
    CRegServer* c = client();
    CPhrase phrase;
    QString url;
    ASSERT_EQ(c->login(QStringLiteral("dora"), QStringLiteral("password-E"), QString(), QString(), url, phrase, nullptr),
              CRegResult::eRegOK);
    const int before = requestsTo(standIn(), QStringLiteral("service.htm")).size();
    EXPECT_EQ(c->sendNewEmail(QStringLiteral("dora@example.org"), QString(), phrase), CRegResult::eRegOK);
    EXPECT_EQ(requestsTo(standIn(), QStringLiteral("service.htm")).size(), before) << "no request for the same address";
    EXPECT_EQ(c->sendNewEmail(QString(), QString(), phrase), CRegResult::eRegEmailInUse);
    EXPECT_EQ(c->sendNewEmail(QStringLiteral("a@b"), QString(), phrase), CRegResult::eRegServerError);
    EXPECT_FALSE(phrase.isEmpty());

    EXPECT_EQ(c->sendNewEmail(QStringLiteral("dora@new.example.org"), QString(), phrase), CRegResult::eRegOK);
    QString confirmed;
    EXPECT_EQ(c->getRegEmail(&confirmed), QStringLiteral("dora@new.example.org"));
    EXPECT_EQ(confirmed, QStringLiteral("dora@example.org")) << "waits for confirmation";

    standIn().control("POST", QStringLiteral("set"), {{QStringLiteral("email_change_immediate"), true}});
    EXPECT_EQ(c->sendNewEmail(QStringLiteral("dora@other.example.org"), QString(), phrase),
              CRegResult::eRegUserNameInUse);
    c->getRegEmail(&confirmed);
    EXPECT_EQ(confirmed, QStringLiteral("dora@other.example.org")) << "changed at once";
}

// One installation, two accounts, taking turns: each login of a user who
// logged in here before takes her own registration row again (where her
// Spaces are stored), also after a restart, instead of a new one.
TEST_F(FlowsTest, aReturningUserTakesHerOwnRegistrationRowAgain)
{
    makeAccount(standIn(), QStringLiteral("alice"), QStringLiteral("password-A"), QStringLiteral("alice@example.org"));
    makeAccount(standIn(), QStringLiteral("bob"), QStringLiteral("password-B"), QStringLiteral("bob@example.org"));
    CRegServer* c = client();
    CPhrase phrase;
    ASSERT_EQ(logIn(QStringLiteral("alice"), QStringLiteral("password-A"), phrase), CRegResult::eRegOK)
        << phrase.toString().toStdString();
    const unsigned int alices = c->getRegistrationID();
    const quint64 aliceDevice = c->getRegServerDeviceID();
    ASSERT_NE(alices, 0u);
    ASSERT_EQ(logIn(QStringLiteral("bob"), QStringLiteral("password-B"), phrase), CRegResult::eRegOK);
    const unsigned int bobs = c->getRegistrationID();
    EXPECT_NE(bobs, alices);
    EXPECT_EQ(currentRow(), bobs);

    // Typed in another case, as the server does not mind.
    ASSERT_EQ(logIn(QStringLiteral("ALICE"), QStringLiteral("password-A"), phrase), CRegResult::eRegOK)
        << phrase.toString().toStdString();
    EXPECT_EQ(c->getRegistrationID(), alices);
    EXPECT_EQ(c->getRegUserName(), QStringLiteral("alice"));
    EXPECT_EQ(c->getRegServerDeviceID(), aliceDevice) << "the same installation is the same device";
    EXPECT_EQ(currentRow(), alices);
    EXPECT_EQ(registrationRows(), 2);

    // The next start loads her row.
    c->clearRecord();
    ASSERT_TRUE(c->loadRegistrationData(phrase)) << phrase.toString().toStdString();
    EXPECT_EQ(c->getRegistrationID(), alices);
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_LoggedIn);

    // The same user again keeps everything.
    ASSERT_EQ(logIn(QStringLiteral("alice"), QStringLiteral("password-A"), phrase), CRegResult::eRegOK);
    EXPECT_EQ(c->getRegistrationID(), alices);
    EXPECT_EQ(registrationRows(), 2);
}

// Once the start opened an account's data (its Spaces, address book and
// tasks), another account's login or registration is refused in words with
// what to do, and changes nothing; the same account logs in as before.
TEST_F(FlowsTest, anotherAccountIsRefusedWhileTheRunHoldsTheFirstOnesData)
{
    makeAccount(standIn(), QStringLiteral("alice"), QStringLiteral("password-A"), QStringLiteral("alice@example.org"));
    makeAccount(standIn(), QStringLiteral("bob"), QStringLiteral("password-B"), QStringLiteral("bob@example.org"));
    CRegServer* c = client();
    CPhrase phrase;
    ASSERT_EQ(logIn(QStringLiteral("alice"), QStringLiteral("password-A"), phrase), CRegResult::eRegOK);
    c->setCurrentLogin();
    const unsigned int alices = c->getRegistrationID();
    const QString shadowKey = c->getShadowKey();

    EXPECT_EQ(logIn(QStringLiteral("bob"), QStringLiteral("password-B"), phrase), CRegResult::eRegAccessDenied);
    EXPECT_EQ(phrase.toString(),
              QStringLiteral("Another account's Spaces are open in this program. To log in as bob, first log out of "
                             "that account (\"Log out of the account\" on the program's web page, or in its window "
                             "under Settings, Account; the program then ends), then start the program again."));
    QString url;
    EXPECT_EQ(c->registerUser(QStringLiteral("carol"), QStringLiteral("password-C"), QStringLiteral("c@example.org"),
                              QString(), url, phrase),
              CRegResult::eRegAccessDenied);
    EXPECT_FALSE(phrase.isEmpty());
    EXPECT_EQ(c->getRegUserName(), QStringLiteral("alice"));
    EXPECT_EQ(c->getRegistrationID(), alices);
    EXPECT_EQ(c->getShadowKey(), shadowKey);
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_LoggedIn);
    EXPECT_EQ(registrationRows(), 1);
    EXPECT_EQ(currentRow(), alices);
    EXPECT_FALSE(standIn().control("GET", QStringLiteral("accounts")).value(QStringLiteral("accounts"))
                     .toArray().contains(QStringLiteral("carol")));

    ASSERT_EQ(logIn(QStringLiteral("alice"), QStringLiteral("password-A"), phrase), CRegResult::eRegOK)
        << phrase.toString().toStdString();
    EXPECT_EQ(c->getRegistrationID(), alices);
}

// Each installation names itself with an identity kept in its settings
// file, so two machines of one host name are two devices of the account,
// and each keeps its own across logins.
TEST_F(FlowsTest, twoInstallationsOfOneHostNameAreTwoDevices)
{
    makeAccount(standIn(), QStringLiteral("alice"), QStringLiteral("password-A"), QStringLiteral("alice@example.org"));
    CRegServer* c = client();
    CIniFileSettings* saved = CSettings::instance()->saved();
    ASSERT_FALSE(saved->file().isEmpty());
    CPhrase phrase;
    ASSERT_EQ(logIn(QStringLiteral("alice"), QStringLiteral("password-A"), phrase), CRegResult::eRegOK);
    bool named = false;
    for (const QJsonObject& request : requestsTo(standIn(), QStringLiteral("service.htm"))) {
        if (request.value(QStringLiteral("command")).toString() == QLatin1String("connect"))
            named = elementNames(request).contains(QStringLiteral("hardwareid"));
    }
    EXPECT_TRUE(named) << "the login names the installation";
    const QString first = saved->readVariantValue(c_HardwareKey, QString()).toString();
    EXPECT_FALSE(first.isEmpty());
    const quint64 desk = c->getRegServerDeviceID();

    // Another installation on a machine of the same name.
    saved->writeVariantValue(c_HardwareKey, QStringLiteral("6f1c2a8e-0d4b-4c55-9a1e-3b2f7c9d8e01"));
    bind(standIn(), false);
    ASSERT_EQ(logIn(QStringLiteral("alice"), QStringLiteral("password-A"), phrase), CRegResult::eRegOK);
    const quint64 second = c->getRegServerDeviceID();
    EXPECT_NE(second, desk);

    // The first installation again: its own device, still there.
    saved->writeVariantValue(c_HardwareKey, first);
    bind(standIn(), false);
    ASSERT_EQ(logIn(QStringLiteral("alice"), QStringLiteral("password-A"), phrase), CRegResult::eRegOK);
    EXPECT_EQ(c->getRegServerDeviceID(), desk);
    int devices = 0;
    for (const QJsonValue& d : standIn().control("GET", QStringLiteral("dump")).value(QStringLiteral("devices")).toArray())
        devices += d.toObject().value(QStringLiteral("removed")).toInt() == 0 ? 1 : 0;
    EXPECT_EQ(devices, 2);
}

// A settings file that cannot be written keeps no identity of the
// installation: the run keeps the one it made, so that its logins stay one
// device, and says so; the file takes it once it can be written again.
TEST_F(FlowsTest, anIdentityTheSettingsFileCannotKeepStaysTheRunsOwn)
{
    makeAccount(standIn(), QStringLiteral("alice"), QStringLiteral("password-A"), QStringLiteral("alice@example.org"));
    CRegServer* c = client();
    CIniFileSettings* saved = CSettings::instance()->saved();
    const CPath kept = saved->file();
    ASSERT_FALSE(kept.isEmpty());
    // A folder that is a file: as root too, nothing can be written below it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    saved->setFile(CPath::fromNative(dir.filePath(QStringLiteral("not-a-folder/keldarine.ini"))));

    CLogCapture log;
    CPhrase phrase;
    ASSERT_EQ(logIn(QStringLiteral("alice"), QStringLiteral("password-A"), phrase), CRegResult::eRegOK);
    const quint64 device = c->getRegServerDeviceID();
    EXPECT_EQ(log.messages().filter(QStringLiteral("cannot be written")).size(), 1);
    bind(standIn(), false);
    ASSERT_EQ(logIn(QStringLiteral("alice"), QStringLiteral("password-A"), phrase), CRegResult::eRegOK);
    EXPECT_EQ(c->getRegServerDeviceID(), device) << "a second login of the run is the same device";
    int devices = 0;
    for (const QJsonValue& d : standIn().control("GET", QStringLiteral("dump")).value(QStringLiteral("devices")).toArray())
        devices += d.toObject().value(QStringLiteral("removed")).toInt() == 0 ? 1 : 0;
    EXPECT_EQ(devices, 1);

    // Writable again: the file takes the run's identity, the device stays.
    saved->setFile(kept);
    saved->remove(c_HardwareKey);
    bind(standIn(), false);
    ASSERT_EQ(logIn(QStringLiteral("alice"), QStringLiteral("password-A"), phrase), CRegResult::eRegOK);
    EXPECT_EQ(c->getRegServerDeviceID(), device);
    const QString id = saved->readVariantValue(c_HardwareKey, QString()).toString();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_TRUE(saved->fileHoldsText(id));
}

// A home copied to another machine or folder carries the settings file's
// identity along: the copy notices at its start, takes an identity of its
// own, stops as a removed device does (polling nothing in the other's name)
// and says why, also after a restart; its login makes it a second device of
// the account, while the installation it came from keeps its own.
TEST_F(FlowsTest, aCopiedHomeSaysSoAndItsLoginIsADeviceOfItsOwn)
{
    makeAccount(standIn(), QStringLiteral("alice"), QStringLiteral("password-A"), QStringLiteral("alice@example.org"));
    CRegServer* c = client();
    CIniFileSettings* saved = CSettings::instance()->saved();
    const auto setting = [saved](const QString& key) { return saved->readVariantValue(key, QString()).toString(); };
    const auto liveDevices = []() {
        int devices = 0;
        for (const QJsonValue& d :
             standIn().control("GET", QStringLiteral("dump")).value(QStringLiteral("devices")).toArray())
            devices += d.toObject().value(QStringLiteral("removed")).toInt() == 0 ? 1 : 0;
        return devices;
    };
    CPhrase phrase;
    ASSERT_EQ(logIn(QStringLiteral("alice"), QStringLiteral("password-A"), phrase), CRegResult::eRegOK);
    const QString original = setting(c_HardwareKey);
    const QString place = setting(c_PlaceKey);
    ASSERT_FALSE(place.isEmpty());
    EXPECT_FALSE(saved->fileHoldsText(CSettings::instance()->getDataPath().absolutePathAndName()))
        << "the place is kept as a digest";
    const quint64 desk = c->getRegServerDeviceID();
    const unsigned int row = c->getRegistrationID();
    // The device's key pair, copied with the home.
    const auto keyOf = [c](quint64 device) {
        const QString owner = QStringLiteral("%1::%2").arg(device).arg(c->getRegServerName());
        DUDE dude;
        QByteArray first;
        QByteArray second;
        if (!dude.exportPublicKey(CTask::isApplicationRunning, owner, CDUDESecrets::keyPassPhrase(), first, second))
            return QByteArray();
        return first + second;
    };
    CRegServerTestWorld::installDeviceKey(desk, c->getRegServerName());
    const QByteArray deskKey = keyOf(desk);
    ASSERT_FALSE(deskKey.isEmpty());

    // Started again where it was made, or from before places were kept:
    // nothing to notice, and the identity stays.
    EXPECT_FALSE(c->noticeCopiedInstallation());
    saved->remove(c_PlaceKey);
    EXPECT_FALSE(c->noticeCopiedInstallation());
    EXPECT_EQ(setting(c_HardwareKey), original);
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_LoggedIn);

    // The program's own move of its data folder is no copy: the place goes
    // along; a folder it was not made in moves nothing.
    {
        saved->writeVariantValue(c_PlaceKey, place);
        CSettings* settings = CSettings::instance();
        const CPath data = settings->getDataPath();
        QTemporaryDir moved;
        ASSERT_TRUE(moved.isValid());
        ASSERT_TRUE(settings->setSetting(CSetting::DataPath, moved.path()));
        CRegServer::keepInstallationPlace(CPath(moved.path() + QStringLiteral("/elsewhere")));
        EXPECT_EQ(setting(c_PlaceKey), place) << "a move from a folder it was not made in";
        CRegServer::keepInstallationPlace(data);
        EXPECT_NE(setting(c_PlaceKey), place);
        EXPECT_FALSE(CRegServer::isCopiedInstallation());
        EXPECT_FALSE(c->noticeCopiedInstallation());
        EXPECT_EQ(setting(c_HardwareKey), original);
        ASSERT_TRUE(settings->setSetting(CSetting::DataPath, data.absolutePathAndName()));
        CRegServer::keepInstallationPlace(CPath(moved.path()));
        EXPECT_EQ(setting(c_PlaceKey), place);
    }

    // The same files where another machine's place is named.
    saved->writeVariantValue(c_PlaceKey, QString(64, QLatin1Char('e')));
    CLogCapture log;
    QSignalSpy status(c, &CRegServer::doRegistrationStatusChanged);
    EXPECT_TRUE(CRegServer::isCopiedInstallation());
    EXPECT_TRUE(c->noticeCopiedInstallation());
    EXPECT_FALSE(CRegServer::isCopiedInstallation()) << "its new identity is its own";
    EXPECT_GE(status.count(), 1);
    EXPECT_EQ(log.messages().filter(QStringLiteral("copied")).size(), 2);
    const QString copy = setting(c_HardwareKey);
    EXPECT_NE(copy, original);
    EXPECT_EQ(setting(c_PlaceKey), place);
    EXPECT_TRUE(c->isInstallationCopied());
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_PasswordWrong);
    EXPECT_TRUE(ALoginAccount::currentDeviceRemoved());
    const int polls = requestsTo(standIn(), QStringLiteral("service.htm")).size();
    EXPECT_FALSE(c->pollRegServer());
    EXPECT_EQ(requestsTo(standIn(), QStringLiteral("service.htm")).size(), polls) << "polled as the other device";
    EXPECT_EQ(CPhrase(260).toString(),
              QStringLiteral("This program's data was copied from another computer or folder. Log in to make this "
                             "copy a device of its own; the other one goes on as it was. Until then its Spaces send "
                             "nothing; after the login each of them is joined again as this device, its folder set "
                             "aside first, and the files that match the Space come back from there."));
    c->clearRecord();
    ASSERT_TRUE(c->loadRegistrationData(phrase));
    EXPECT_TRUE(c->isInstallationCopied()) << "a restart still says so";
    EXPECT_FALSE(c->noticeCopiedInstallation()) << "its new identity is its own";

    bind(standIn(), false);
    ASSERT_EQ(logIn(QStringLiteral("alice"), QStringLiteral("password-A"), phrase), CRegResult::eRegOK)
        << phrase.toString().toStdString();
    EXPECT_NE(c->getRegServerDeviceID(), desk);
    EXPECT_EQ(c->getRegistrationID(), row);
    EXPECT_FALSE(c->isInstallationCopied());
    EXPECT_FALSE(c->isDeviceRemoved());
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_LoggedIn);
    EXPECT_EQ(setting(c_HardwareKey), copy);
    EXPECT_EQ(liveDevices(), 2);
    // The original's key pair is not the copy's to keep; the copy's own is
    // another.
    EXPECT_TRUE(keyOf(desk).isEmpty()) << "the copy keeps the original device's key pair";
    CRegServerTestWorld::installDeviceKey(c->getRegServerDeviceID(), c->getRegServerName());
    EXPECT_FALSE(keyOf(c->getRegServerDeviceID()).isEmpty());
    EXPECT_NE(keyOf(c->getRegServerDeviceID()), deskKey);

    // The installation it was copied from, with its identity where it was
    // made, is still its own device.
    saved->writeVariantValue(c_HardwareKey, original);
    EXPECT_FALSE(c->noticeCopiedInstallation());
    bind(standIn(), false);
    ASSERT_EQ(logIn(QStringLiteral("alice"), QStringLiteral("password-A"), phrase), CRegResult::eRegOK);
    EXPECT_EQ(c->getRegServerDeviceID(), desk);
    EXPECT_EQ(liveDevices(), 2);
}

// A device the server removed says so, stops every task but the wipe-out
// and asks for a login, also after a restart; nothing local goes. The next
// login makes it a device again.
TEST_F(FlowsTest, aRemovedDeviceSaysSoTakesInNothingAndAsksForALogin)
{
    makeAccount(standIn(), QStringLiteral("alice"), QStringLiteral("password-A"), QStringLiteral("alice@example.org"));
    CRegServer* c = client();
    CPhrase phrase;
    ASSERT_EQ(logIn(QStringLiteral("alice"), QStringLiteral("password-A"), phrase), CRegResult::eRegOK);
    const quint64 removed = c->getRegServerDeviceID();
    const unsigned int row = c->getRegistrationID();
    ASSERT_FALSE(ALoginAccount::currentDeviceRemoved());
    standIn().control("POST", QStringLiteral("device"),
                      {{QStringLiteral("deviceid"), qint64(removed)}, {QStringLiteral("removed"), true}});

    QSignalSpy status(c, &CRegServer::doRegistrationStatusChanged);
    EXPECT_FALSE(c->pollRegServer());
    EXPECT_TRUE(c->isDeviceRemoved());
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_PasswordWrong);
    EXPECT_TRUE(c->isLoginRequired(false));
    // The gate every task but the poller and the wipe-out passes.
    EXPECT_TRUE(ALoginAccount::currentDeviceRemoved());
    EXPECT_GE(status.count(), 1);
    EXPECT_EQ(CRegServer::translateServerStatus(CRegResult::eRegDeviceRemoved, QString(), CRegServer::PT_Password)
                  .toString(),
              QStringLiteral("Your device has been removed."));

    c->clearRecord();
    ASSERT_TRUE(c->loadRegistrationData(phrase));
    EXPECT_EQ(c->getRegistrationID(), row);
    EXPECT_TRUE(c->isDeviceRemoved()) << "a restart still asks for the login";
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_PasswordWrong);

    ASSERT_EQ(logIn(QStringLiteral("alice"), QStringLiteral("password-A"), phrase), CRegResult::eRegOK)
        << phrase.toString().toStdString();
    EXPECT_NE(c->getRegServerDeviceID(), removed);
    EXPECT_EQ(c->getRegistrationID(), row);
    EXPECT_FALSE(c->isDeviceRemoved());
    EXPECT_FALSE(ALoginAccount::currentDeviceRemoved());
    EXPECT_EQ(c->getRegistrationStatus(), CRegServer::S_LoggedIn);
}

} // namespace
