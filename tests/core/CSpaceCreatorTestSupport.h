// The world of the Space creator's tests: the Space world of the other
// Space tests, a temporary Spaces folder, a host server "Depot" whose
// host record has the version a test picks, the scripted host server, and
// a double of the creator's neighbours. The double keeps the address book,
// members and devices as rows of the test database, written with the
// program's own statements through the Space (in the creator's
// transaction), answers look-ups from a table of known names, and records
// every queued invitation.
#pragma once

#include "CSpaceTestSupport.h"

#include "RegServerCom/CInvitationMessage.h"
#include "core/ASpaceCreatorServices.h"
#include "core/CCreateNewSpace.h"
#include "db/CDBAPI.h"
#include "support/CHostTransferDouble.h"
#include "support/CTestSettings.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

class CCreatorServicesDouble : public ASpaceCreatorServices
{
public:
    // Registration user names the "registration server" knows, with their
    // servers and e-mail addresses.
    QMap<QString, QPair<QString, QString>> m_Known;
    // Names whose invitation the sender refuses to queue.
    QSet<QString> m_RefuseInvitation;
    QStringList m_LookUps;
    QList<QSharedPointer<CInvitationMessage>> m_Messages;
    int m_SendScheduled = 0;
    bool m_CreatorFails = false;
    bool m_LocalUserFails = false;
    // The program starts to stop while the users are looked up, and runs
    // again once a host's version is asked.
    bool m_StopOnLookUp = false;
    // The version updateServerVersionNumber reports.
    QString m_ServerVersion = QStringLiteral("3.7.5");
    int m_VersionAsked = 0;

    bool lookUpUser(const QString& userName, quint32& addressID) override
    {
        m_LookUps.append(userName);
        addressID = 0;
        if (m_StopOnLookUp)
            CTask::s_AppState.store(CTask::AS_Stopping);
        if (!m_Known.contains(userName))
            return false;
        addressID = addressFor(userName);
        return addressID != 0;
    }
    CUserAddress getAddress(quint32 addressID) override
    {
        CUserAddress address;
        const auto text = [&](const char* column) {
            return CTestSpaces::scalar(QStringLiteral("SELECT IFNULL(%1, '') FROM tbl_addressbook WHERE ID = ?")
                                           .arg(QLatin1String(column)),
                                       {addressID})
                .toString();
        };
        address.setAddressDetails(addressID, text("UserRegName"), text("RegServerName"), text("RegEmail"), QString(),
                                  nullptr);
        return address;
    }
    bool addCreatorUser(quint32 spaceID, const QDateTime& joinTime, const QString& userName, const QString&,
                        quint32& userID) override
    {
        userID = 0;
        const QSharedPointer<CSpace> space = spaceOf(spaceID);
        if (m_CreatorFails || !space)
            return false;
        const quint32 address = addressFor(userName);
        return address && space->addUser(address, userName, CSpaceUser::U_ACTIVE, joinTime, CRightMap::ERightFlags(),
                                         userID, false) &&
               space->setSpaceCreatorInDB(userID);
    }
    bool addLocalUser(quint32 spaceID, const QDateTime& joinTime, CRightMap::ERightFlags rights, bool,
                      quint32& userID) override
    {
        userID = 0;
        const QSharedPointer<CSpace> space = spaceOf(spaceID);
        if (m_LocalUserFails || !space)
            return false;
        const QString self = ALoginAccount::current()->getRegUserName();
        const quint32 address = addressFor(self);
        quint32 deviceID = 0;
        return address &&
               space->addUser(address, self, CSpaceUser::U_ACTIVE, joinTime, rights, userID, false) &&
               space->addDevice(userID, QStringLiteral("LOCALDEVICE%1").arg(spaceID), 4711, CUserDevice::D_ACTIVE,
                                joinTime, 1, QStringLiteral("test"), QStringLiteral("linux"), deviceID) &&
               space->setSpaceLocalUserInDB(userID, deviceID);
    }
    bool addLocalUserInactive(quint32 spaceID, const QDateTime& joinTime, CRightMap::ERightFlags rights,
                              quint32& userID) override
    {
        userID = 0;
        const QSharedPointer<CSpace> space = spaceOf(spaceID);
        if (m_LocalUserFails || !space)
            return false;
        const QString self = ALoginAccount::current()->getRegUserName();
        const quint32 address = addressFor(self);
        return address &&
               space->addUser(address, self, CSpaceUser::U_INACTIVE, joinTime, rights, userID, false) &&
               space->setSpaceLocalUserInDB(userID, 0);
    }
    bool addInvitationJob(QSharedPointer<CRegServerMessage> message, bool) override
    {
        const QSharedPointer<CInvitationMessage> invitation = message.dynamicCast<CInvitationMessage>();
        if (!invitation || m_RefuseInvitation.contains(invitation->m_UserName))
            return false;
        m_Messages.append(invitation);
        return true;
    }
    void scheduleSendInvitationAsap() override { ++m_SendScheduled; }
    bool updateServerVersionNumber(CDBHost& record, bool& changed) override
    {
        ++m_VersionAsked;
        if (m_StopOnLookUp)
            CTask::s_AppState.store(CTask::AS_Running);
        record.setServerVersion(m_ServerVersion);
        changed = true;
        return true;
    }

    // The address-book entry of the name, made when missing.
    static quint32 addressFor(const QString& userName)
    {
        const quint32 id =
            CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_addressbook WHERE UserRegName = ?"), {userName})
                .toUInt();
        if (id)
            return id;
        unsigned int made = 0;
        if (!CDBAPI().insertAddress(1, userName, QStringLiteral("reg.example"),
                                    QStringLiteral("%1@example.com").arg(userName), QString(), CUserAddress::A_None,
                                    QString(), made))
            return 0;
        return made;
    }

private:
    static QSharedPointer<CSpace> spaceOf(quint32 spaceID)
    {
        return CKernel::sSpaceManager()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
    }
};

class CSpaceCreatorTest : public CSpaceTest
{
protected:
    void SetUp() override
    {
        m_Settings.load();
        CSpaceTest::SetUp();
        ASSERT_TRUE(m_Base.isValid());
        QDir().mkpath(m_Base.filePath(QStringLiteral("Spaces")));
        setSetting(CSetting::SpacesPath, spacesFolder().absolutePathAndName(true));
        m_Services = std::make_shared<CCreatorServicesDouble>();
        m_Services->m_Known.insert(QStringLiteral("bob"), {QStringLiteral("reg.example"), QStringLiteral("bob@x")});
        m_Services->m_Known.insert(QStringLiteral("boss"), {QStringLiteral("reg.example"), QStringLiteral("b@x")});
        CSpaceCreatorServices::install(m_Services);
        ASSERT_TRUE(m_World->addServer(1, QStringLiteral("Depot"), QByteArray("SERVERGLOBALID0000000000000000AA"),
                                       QStringLiteral("kl2s://depot.example:443/")));
        m_World->reload();
    }
    void TearDown() override
    {
        CSpaceCreatorServices::install(nullptr);
        CSpaceTest::TearDown();
    }

    // The host record of the server with this version.
    void serverVersion(const QString& version)
    {
        ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://depot.example:443"), version));
        m_World->reload();
    }
    CPath spacesFolder() const { return CPath(m_Base.filePath(QStringLiteral("Spaces"))); }
    CPath at(const QString& relative) const { return CPath(m_Base.filePath(relative)); }
    // The host server answers "create" with this Space URL from now on.
    void createAnswers(const QString& url)
    {
        CHostTransferDouble::Answer answer;
        answer.newSpaceUrl = CTransferUrl::fromEncoded(url.toUtf8());
        m_Host.setStandingAnswer(QStringLiteral("create"), answer);
    }
    static QVariant spaceColumn(quint32 id, const QString& column)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT %1 FROM tbl_space WHERE ID = ?").arg(column), {id});
    }
    static int count(const QString& table, const QString& where = QStringLiteral("1"),
                     const QVariantList& values = QVariantList())
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where), values)
            .toInt();
    }
    // A new Space with everything at its defaults.
    bool createNew(CCreateNewSpace& creator, const QString& name, quint32& spaceID,
                   CSpace::WebAccess webAccess = CSpace::WA_Default, quint32 retention = 0, bool autoTrash = false,
                   const CPath& path = CPath(), bool fromExisting = false, bool* networkError = nullptr)
    {
        return creator.createSpace(name, path, 0, fromExisting, false, 5, webAccess, CSpace::JM_None, retention,
                                   autoTrash, false, COptional<bool>(), COptional<bool>(), spaceID, networkError);
    }

    CTestSettings m_Settings;
    QTemporaryDir m_Base;
    CHostTransferDouble m_Host;
    std::shared_ptr<CCreatorServicesDouble> m_Services;
};
