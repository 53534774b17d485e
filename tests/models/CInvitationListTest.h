// The world of the invitation list tests: the registration stand-in with
// two accounts, alice who invites and bob on this device, and invitations
// that reach bob through the real poll of his messages.
#pragma once

#include "RegServerCom/CRegServerFlowsTest.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegistration.h"
#include "cryptography/CStaticPasswordCrypter.h"
#include "models/CInvitationListModel.h"

#include "support/CRecordingPresenter.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestDataModels.h"

#include <QAbstractItemModelTester>
#include <QXmlStreamWriter>

#include <memory>

// What alice writes into one invitation; fields left empty are left out.
struct SInvitationFields
{
    QString spaceName = QStringLiteral("Plans");
    QString globalSpaceID = QStringLiteral("G-1");
    QString comment;
    QString owner;
    QString inviterDisplayName;
    QString totalSize;
    qint64 inviteTimeMs = 0;
    QString password; // set: a password invitation
    QString url = QStringLiteral("https://host.example.org/space/1");
    QString spaceKey = QStringLiteral("key-1");
};

class InvitationListTest : public RegServerFlowsTest
{
protected:
    void SetUp() override
    {
        RegServerFlowsTest::SetUp();
        makeAccount(standIn(), QStringLiteral("alice"), QStringLiteral("password-A"), QStringLiteral("a@example.org"));
        makeAccount(standIn(), QStringLiteral("bob"), QStringLiteral("password-B"), QStringLiteral("b@example.org"));
        m_Alice = makeDevice(standIn(), QStringLiteral("alice"), m_AliceShadow, false);
        m_Bob = makeDevice(standIn(), QStringLiteral("bob"), m_BobShadow, true);
        becomeBob();
        m_Presenter = CRecordingPresenter::install();
    }
    void TearDown() override
    {
        m_Tester.reset();
        m_Proxy.reset();
        m_Model.reset();
        drainFetch();
        CNativeDialogPresenterService::install(nullptr);
        CTask::setTasksMayStart(false);
        RegServerFlowsTest::TearDown();
    }

    static QString hexSealed(const QString& password, const QString& plain)
    {
        CStaticPasswordCrypter crypter(password);
        QByteArray out;
        EXPECT_TRUE(crypter.encrypt(CTask::isApplicationRunning, plain.toUtf8(), out));
        return QString::fromLatin1(out.toHex());
    }

    // The armoured invitation document alice sends.
    static QString document(const SInvitationFields& f)
    {
        QString xml;
        QXmlStreamWriter writer(&xml);
        const bool sealed = !f.password.isEmpty();
        const auto element = [&writer](const char* name, const QString& value) {
            if (!value.isEmpty())
                writer.writeTextElement(QLatin1String(name), value);
        };
        element("Command", sealed ? QStringLiteral("101") : QStringLiteral("100"));
        element("UserName", QStringLiteral("alice"));
        element("UserDisplayName", f.inviterDisplayName);
        element("RegServerName", QStringLiteral("TestReg"));
        element("GlobalSpaceID", f.globalSpaceID);
        element("SpaceName", f.spaceName);
        element("OriginalName", f.spaceName);
        element("Comment", f.comment);
        element("OwnerRegUserName", f.owner);
        element("TotalSize", f.totalSize);
        element("InviteTime", f.inviteTimeMs ? QString::number(f.inviteTimeMs) : QString());
        element("SpaceURL", sealed ? hexSealed(f.password, f.url) : f.url);
        element("SpaceKey", sealed ? hexSealed(f.password, f.spaceKey) : f.spaceKey);
        element("SpaceRights", sealed ? hexSealed(f.password, QStringLiteral("1345")) : QStringLiteral("1345"));
        return CRegServer::armourInvitation(xml);
    }

    // Alice sends the invitations; bob's device fetches them with one poll.
    void receive(const QList<SInvitationFields>& invitations)
    {
        client()->clearRecord();
        becomeDevice(standIn(), QStringLiteral("alice"), m_Alice, m_AliceShadow);
        for (const SInvitationFields& f : invitations) {
            CRegistration registration(static_cast<CRegistrationData*>(client()));
            QString version;
            ASSERT_EQ(registration.invite(QStringLiteral("bob"), document(f), QStringLiteral("hash"),
                                          QStringLiteral("invite-user"), version),
                      CRegResult::eRegOK);
        }
        becomeBob();
        ASSERT_TRUE(client()->pollRegServer());
        ASSERT_EQ(client()->getInvitationIds().size(), invitations.size());
    }
    void becomeBob()
    {
        client()->clearRecord();
        becomeDevice(standIn(), QStringLiteral("bob"), m_Bob, m_BobShadow);
    }

    // The pending invitation of that Space.
    static unsigned int idOf(const QString& spaceName)
    {
        for (unsigned int id : client()->getInvitationIds()) {
            const QSharedPointer<CInvitation> invitation = client()->getInvitationByID(id);
            if (invitation && invitation->getSpaceName() == spaceName)
                return id;
        }
        return 0;
    }

    // The model, tested throughout by Qt's item-model tester, after its
    // first full fetch.
    CInvitationListModel& model()
    {
        if (!m_Model) {
            m_Model = std::make_unique<CInvitationListModel>(false, CAbstractListModel::SSID_None,
                                                             QStringLiteral("invitation"));
            m_Proxy = std::make_unique<CRoleShiftProxy>();
            m_Proxy->setSourceModel(m_Model.get());
            m_Tester = std::make_unique<QAbstractItemModelTester>(
                m_Proxy.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        }
        return *m_Model;
    }
    // A full fetch, served and applied.
    bool fetched()
    {
        QSignalSpy fetchedSpy(&model(), &CAbstractListModel::dataFetched);
        model().refresh();
        return modelsWaitUntil([&] { return fetchedSpy.count() > 0; }) && drainFetch();
    }
    // The shown rows' Space names, in row order.
    QStringList names()
    {
        QStringList list;
        for (int row = 0; row < model().rowCount(); ++row)
            list.append(model().getModelData(row).value(CInvitationListModel::SpaceName).toString());
        return list;
    }
    CModelData row(const QString& spaceName)
    {
        return model().getModelDataByIDRole(QVariant(idOf(spaceName)));
    }

    CTestDataModels m_Started;
    std::shared_ptr<CRecordingPresenter> m_Presenter;
    std::unique_ptr<CInvitationListModel> m_Model;
    std::unique_ptr<CRoleShiftProxy> m_Proxy;
    std::unique_ptr<QAbstractItemModelTester> m_Tester;
    quint64 m_Alice = 0;
    quint64 m_Bob = 0;
    QString m_AliceShadow;
    QString m_BobShadow;
};
