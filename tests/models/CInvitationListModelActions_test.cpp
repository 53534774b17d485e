// Joining and declining invitations from the list: the questions asked, the
// password prompt of a protected invitation, the joins the registration
// client makes, and what the rows show afterwards.
#include "CInvitationListTest.h"

#include "core/CNetworkState.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "db/CDBAPI.h"
#include "events/CEvent.h"
#include "kernel/CSettings.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CMessageBuilder.h"
#include "transfer/CMessageCrypter.h"

#include <QDir>
#include <QFileInfo>

#include "support/CApacheDav.h"
#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"

namespace {

using IL = CInvitationListModel;
using Buttons = QList<QPair<int, QString>>;

// The task a joined Space's message is built for, run on the test thread.
class CInvitationJoinTask : public CTask
{
public:
    void performTask() override {}
    void schedule(quint64) override {}
    bool isRunnable(bool, bool) override { return true; }

protected:
    CInvitationJoinTask() : CTask(T_MessageBuilder, QStringLiteral("InvitationJoinTask"), QString(), -1) {}
};

class CInvitationJoinBuilder : public CMessageBuilder
{
public:
    using CMessageBuilder::CMessageBuilder;
    bool isRunnable() override { return true; }
};

bool invitationJoinVolumeFree(qint64& freeBytes)
{
    freeBytes = 100LL * 1024 * 1024 * 1024;
    return true;
}

class InvitationActionsTest : public InvitationListTest
{
protected:
    void SetUp() override
    {
        InvitationListTest::SetUp();
        if (HasFatalFailure())
            return;
        m_Spaces = std::make_unique<CTestSpaces>(*m_Database);
        ASSERT_TRUE(m_Spaces->isValid());
        m_Spaces->account()->m_UserName = QStringLiteral("bob");
        m_Spaces->account()->m_RegServerName = QStringLiteral("TestReg");
        m_Spaces->account()->m_RegistrationID = client()->getRegistrationID();
    }
    void TearDown() override
    {
        // The list first, then the Spaces joined, then the registration world.
        m_Tester.reset();
        m_Proxy.reset();
        m_Model.reset();
        drainFetch();
        m_Spaces.reset();
        InvitationListTest::TearDown();
    }

    static SInvitationFields named(const QString& name, const QString& password = QString())
    {
        SInvitationFields f;
        f.spaceName = name;
        f.globalSpaceID = QStringLiteral("GID00000000000000000000000000") + name.left(3).toUpper();
        f.password = password;
        f.url = QStringLiteral("kl2s://31:pw@depot.example:443/") + name.toLower();
        return f;
    }
    static bool pending(const QString& spaceName) { return idOf(spaceName) != 0; }
    static int spaceCount() { return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_space")).toInt(); }

    int state(unsigned int id) { return model().getModelDataByIDRole(QVariant(id)).value(IL::State).toInt(); }
    // The choice on screen, answered with that button.
    void answer(int buttonID) { m_Presenter->answerChoice(buttonID); }
    // "Join" on the row, confirmed, and the password prompt answered with
    // Ok and that password.
    void joinWithPassword(const CModelData& item, const QString& password)
    {
        const int alerts = m_Presenter->alerts().size();
        const int asked = m_Presenter->choices().size();
        model().acceptInvitation(item);
        ASSERT_TRUE(m_Presenter->waitForChoices(asked + 1));
        answer(IL::ChoiceAcceptConfirmed);
        ASSERT_TRUE(m_Presenter->waitForAlerts(alerts + 1));
        m_Presenter->answerAlert(CNativeButtonDialog::Ok, {{CNativeAlertDialog::Password, password}});
        ASSERT_TRUE(drainFetch());
    }

    std::unique_ptr<CTestSpaces> m_Spaces;
};

TEST_F(InvitationActionsTest, joiningSeveralAsksOnlyForTheProtectedOnesPassword)
{
    receive({named(QStringLiteral("Alpha")), named(QStringLiteral("Beta"), QStringLiteral("pw")),
             named(QStringLiteral("Gamma"))});
    ASSERT_TRUE(fetched());
    CModelDataList rows;
    for (int row = 0; row < model().rowCount(); ++row)
        rows.append(model().getModelData(row));

    model().acceptInvitation(rows);
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    EXPECT_EQ(m_Presenter->choices().last().request.title(), QStringLiteral("Join 3 Space(s)?"));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(m_Presenter->choices().last().request),
              Buttons({{0, "0x10000000"}, {IL::ChoiceAcceptConfirmed, "Join"}}))
        << "no advanced options for several";
    answer(IL::ChoiceAcceptConfirmed);

    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    const CAlertRequest prompt = m_Presenter->alerts().last().request;
    EXPECT_EQ(prompt.style(), CNativeAlertDialog::PasswordInput);
    EXPECT_EQ(prompt.title(), QStringLiteral("Password required"));
    EXPECT_EQ(prompt.text(), QStringLiteral("Enter Password for: Beta"));
    ASSERT_TRUE(modelsWaitUntil([&] { return !pending(QStringLiteral("Alpha")) && !pending(QStringLiteral("Gamma")); }));
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(m_Presenter->alerts().size(), 1) << "the two others joined without a word";
    EXPECT_EQ(spaceCount(), 2);
    EXPECT_TRUE(pending(QStringLiteral("Beta")));
    // Closing the prompt joins nothing.
    m_Presenter->answerAlert(CNativeButtonDialog::Cancel);
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(pending(QStringLiteral("Beta")));
    EXPECT_EQ(spaceCount(), 2);
}

TEST_F(InvitationActionsTest, aProtectedInvitationJoinsOnlyWithItsPassword)
{
    receive({named(QStringLiteral("Sealed"), QStringLiteral("right"))});
    ASSERT_TRUE(fetched());
    const unsigned int id = idOf(QStringLiteral("Sealed"));
    const CModelData item = model().getModelDataByIDRole(QVariant(id));
    const auto joinWith = [&](const QString& password) { joinWithPassword(item, password); };

    CLogCapture log;
    joinWith(QString());
    EXPECT_EQ(m_Presenter->alerts().size(), 1) << "an empty password: nothing shown";
    EXPECT_TRUE(pending(QStringLiteral("Sealed")));

    joinWith(QStringLiteral("wrong"));
    ASSERT_TRUE(m_Presenter->waitForAlerts(3));
    EXPECT_EQ(m_Presenter->alerts().last().request.title(), QStringLiteral("Error accepting invitation"));
    EXPECT_EQ(m_Presenter->alerts().last().request.text(), QStringLiteral("The password is incorrect."));
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    EXPECT_TRUE(pending(QStringLiteral("Sealed")));
    EXPECT_EQ(state(id), int(IL::Pending));
    EXPECT_EQ(spaceCount(), 0);

    joinWith(QStringLiteral("right"));
    ASSERT_TRUE(modelsWaitUntil([&] { return state(id) == IL::Accepted; }));
    EXPECT_FALSE(pending(QStringLiteral("Sealed")));
    EXPECT_EQ(spaceCount(), 1);
    EXPECT_EQ(m_Presenter->alerts().size(), 4);
    EXPECT_TRUE(modelsWaitUntil([&] { return model().rowCount() == 0; }, 10000)) << "then the refresh takes it out";
}

// The right password opens the invitation for the rest of the run: a join
// that then fails is tried again without the password, and the row shows
// the invitation as open. A wrong one opens nothing; the stored row stays
// sealed throughout.
// The join goes to a real WebDAV server: alice made the Space on apache and
// sealed its address and key with a password. The wrong password leaves the
// invitation pending and makes nothing; with the right one bob's Space takes
// the server's address, and his join, built into a message and appended as
// the transfer-out task does, lands in the Space's log on the server.
TEST_F(InvitationActionsTest, aProtectedInvitationJoinsItsSpaceOnAWebDavServer)
{
    if (!CApacheDav::isInstalled())
        GTEST_SKIP() << "apache2 is not installed (package apache2)";
    CApacheDav dav;
    ASSERT_TRUE(dav.start("member", "s3cr3t")) << dav.error().toStdString();
    CTransferUrl made;
    const std::unique_ptr<CHostTransfer> maker = CHostTransfer::create();
    ASSERT_TRUE(maker->createSpace(1, CTransferUrl(dav.url(), CTransferUrl::eDAV), {}, 0, QString(),
                                   QStringLiteral("Shared"), 0, QString(), QStringLiteral("alice"), QString(), QString(),
                                   0, false, made))
        << maker->m_Result.toString().toStdString();
    SInvitationFields fields = named(QStringLiteral("Shared"), QStringLiteral("right"));
    fields.url = made.toLogicalProtocolString(CTransferUrl::AllComponents);
    fields.spaceKey = QStringLiteral("c3BhY2Uta2V5LW9mLXRoZS10ZXN0cy0zMi1ieXRlcyE=");
    receive({fields});
    ASSERT_TRUE(fetched());
    const unsigned int id = idOf(QStringLiteral("Shared"));
    const auto joinWith = [&](const QString& password) {
        joinWithPassword(model().getModelDataByIDRole(QVariant(id)), password);
    };

    joinWith(QStringLiteral("wrong"));
    ASSERT_TRUE(m_Presenter->waitForAlerts(2));
    EXPECT_EQ(m_Presenter->alerts().last().request.text(), QStringLiteral("The password is incorrect."));
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    EXPECT_EQ(state(id), int(IL::Pending));
    EXPECT_EQ(spaceCount(), 0);

    joinWith(QStringLiteral("right"));
    ASSERT_TRUE(modelsWaitUntil([&] { return state(id) == IL::Accepted; }));
    EXPECT_EQ(m_Presenter->alerts().size(), 3) << "joined without an error";
    ASSERT_EQ(spaceCount(), 1);
    const quint32 spaceID = CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_space")).toUInt();
    const QSharedPointer<CSpace> space = m_Spaces->space(spaceID);
    ASSERT_TRUE(space);
    EXPECT_EQ(space->getSpaceURL().toLogicalProtocolString(CTransferUrl::AllComponents), fields.url);
    EXPECT_TRUE(space->getPhase() == CSpace::P_JOINING || space->getPhase() == CSpace::P_JOINING_FROM_SNAPSHOT)
        << int(space->getPhase());

    // The join waits in the outgoing queue; built and appended, it is in
    // the Space's log on apache.
    space->setEnabled(true);
    CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
    CWorkingCacheManager::setVolumeFreeSource(invitationJoinVolumeFree);
    CSettings::instance()->setSetting(CSetting::WorkingSetSize, 1073741824LL);
    CWorkingCacheManager::instance()->updateConfiguredCacheSizes(true);
    const std::unique_ptr<CInvitationJoinTask> task(CTask::create<CInvitationJoinTask>());
    ASSERT_TRUE(QDir().mkpath(space->getTransferOutPath(QStringLiteral("x")).absolutePath()));
    CInvitationJoinBuilder builder(space.data(), task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE);
    bool more = false;
    EXPECT_TRUE(builder.process(more));
    const QByteArray message =
        CTestSpaces::scalar(QStringLiteral("SELECT GlobalID FROM tbl_transferout WHERE Type = ?"),
                            {int(CTransferTypes::DB_TRANSFEROUT_MESSAGE)})
            .toByteArray();
    ASSERT_FALSE(message.isEmpty()) << "the join was queued";
    QList<CEvent> events;
    const QByteArray encrypted = CMessageCrypter::encryptMessageFromFile(
        [] { return true; }, space->getSpaceKeyBytes(), space->getTransferOutPath(QString::fromLatin1(message)), events);
    ASSERT_FALSE(encrypted.isEmpty());
    dav.markLog();
    const std::unique_ptr<CHostTransfer> appender = CHostTransfer::create();
    QSharedPointer<ATransferProtocol::CLogPos> appended;
    EXPECT_TRUE(appender->putLog(message, encrypted, space->getSpaceURL(),
                                 space->getLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE),
                                 space->getSpaceServerFlags(), spaceID, CTransferTypes::DB_TRANSFERIN_MESSAGE, appended))
        << appender->m_Result.toString().toStdString();
    QStringList written;
    for (const CApacheDav::CRequest& request : dav.requests())
        if (request.method == "PUT" && request.status / 100 == 2)
            written.append(request.path);
    EXPECT_FALSE(written.isEmpty());
    const QStringList folders = QDir(dav.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1) << "the Space alice made";
    for (const QString& path : written)
        EXPECT_TRUE(path.contains(QLatin1Char('/') + folders.first() + QLatin1Char('/'))) << path.toStdString();
    CWorkingCacheManager::instance()->resetUnconfirmedCacheReservation(task.get());
    CWorkingCacheManager::setVolumeFreeSource(nullptr);
}

TEST_F(InvitationActionsTest, theRightPasswordKeepsTheInvitationOpenWhenTheJoinThenFails)
{
    receive({named(QStringLiteral("../x"), QStringLiteral("right"))});
    ASSERT_TRUE(fetched());
    const unsigned int id = idOf(QStringLiteral("../x"));
    const auto stored = [id] {
        return CTestSpaces::scalar(QStringLiteral("SELECT MessageText FROM tbl_invitation WHERE ID = ?"), {id});
    };
    const QVariant sealed = stored();
    const auto encrypted = [&] {
        EXPECT_TRUE(fetched());
        return model().getModelDataByIDRole(QVariant(id)).value(IL::Encrypted).toBool();
    };
    // Joins from the dialogs; with a password when one is asked for.
    // Gives the error shown and whether the password was asked for.
    const auto join = [&](const QString& password) {
        const int alerts = m_Presenter->alerts().size();
        const int asked = m_Presenter->choices().size();
        model().acceptInvitation(model().getModelDataByIDRole(QVariant(id)));
        EXPECT_TRUE(m_Presenter->waitForChoices(asked + 1));
        answer(IL::ChoiceAcceptConfirmed);
        EXPECT_TRUE(m_Presenter->waitForAlerts(alerts + 1));
        const bool prompted = m_Presenter->alerts().last().request.style() == CNativeAlertDialog::PasswordInput;
        if (prompted) {
            m_Presenter->answerAlert(CNativeButtonDialog::Ok, {{CNativeAlertDialog::Password, password}});
            EXPECT_TRUE(m_Presenter->waitForAlerts(alerts + 2));
        }
        const QString error = m_Presenter->alerts().last().request.text();
        m_Presenter->answerAlert(CNativeButtonDialog::Ok);
        EXPECT_TRUE(drainFetch());
        return qMakePair(prompted, error);
    };
    const QString refused = QStringLiteral("Invalid Space name.");

    EXPECT_TRUE(encrypted());
    const auto wrong = join(QStringLiteral("wrong"));
    EXPECT_TRUE(wrong.first);
    EXPECT_EQ(wrong.second, QStringLiteral("The password is incorrect."));
    EXPECT_TRUE(encrypted());

    const auto right = join(QStringLiteral("right"));
    EXPECT_TRUE(right.first);
    EXPECT_TRUE(right.second.contains(refused)) << right.second.toStdString();
    EXPECT_FALSE(encrypted());
    EXPECT_EQ(state(id), int(IL::Pending));

    const auto again = join(QString());
    EXPECT_FALSE(again.first) << "no second prompt";
    EXPECT_TRUE(again.second.contains(refused)) << again.second.toStdString();
    EXPECT_EQ(stored(), sealed);
    EXPECT_EQ(spaceCount(), 0);
}

TEST_F(InvitationActionsTest, aSpaceNameThatLeavesTheSpacesFolderIsRefusedWithTheCreatorsMessage)
{
    receive({named(QStringLiteral("../x"))});
    ASSERT_TRUE(fetched());
    const unsigned int id = idOf(QStringLiteral("../x"));
    const QString spaces = CSettings::instance()->getSpacesPath().absolutePathAndName();
    const QString outside = QFileInfo(spaces).absolutePath() + QStringLiteral("/x");

    model().acceptInvitation(model().getModelDataByIDRole(QVariant(id)));
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    EXPECT_EQ(m_Presenter->choices().last().request.title(), QStringLiteral("Join Space '../x'?"));
    answer(IL::ChoiceAcceptConfirmed);
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts().last().request.title(), QStringLiteral("Error accepting invitation"));
    EXPECT_TRUE(m_Presenter->alerts().last().request.text().contains(QStringLiteral("Invalid Space name.")))
        << m_Presenter->alerts().last().request.text().toStdString();
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(pending(QStringLiteral("../x")));
    EXPECT_EQ(state(id), int(IL::Pending));
    EXPECT_EQ(spaceCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(outside));
}

TEST_F(InvitationActionsTest, advancedOptionsOfferWhatTheJoinModeWouldNotDo)
{
    struct Case
    {
        CSpace::DefaultJoinMode mode;
        bool inbox;
        Buttons buttons;
    };
    const Buttons tail = {{IL::ChoiceAdvancedSelectSpaceLocation, "Select Space Location"},
                          {IL::ChoiceAdvancedCopyFilesFromBackup, "Copy files from backup"}};
    const QList<Case> cases = {
        {CSpace::JM_NonOfflineAvailable, false,
         Buttons({{0, "0x10000000"}, {IL::ChoiceAdvancedOfflineAvailable, "Download all files"}}) + tail},
        {CSpace::JM_OfflineAvailable, false,
         Buttons({{0, "0x10000000"}, {IL::ChoiceAdvancedNonOfflineAvailable, "Keep files on server"}}) + tail},
        {CSpace::JM_OfflineAvailable, true, Buttons({{0, "0x10000000"}}) + tail},
    };
    receive({named(QStringLiteral("Choice"))});
    const unsigned int id = idOf(QStringLiteral("Choice"));
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode) * 10 + int(c.inbox));
        ASSERT_TRUE(CDBAPI().setInvitationDefaultJoinMode(id, c.mode));
        m_Spaces->account()->m_InboxUser = c.inbox;
        ASSERT_TRUE(fetched());
        const int asked = m_Presenter->choices().size();
        model().acceptInvitation(model().getModelDataByIDRole(QVariant(id)));
        ASSERT_TRUE(m_Presenter->waitForChoices(asked + 1));
        EXPECT_EQ(m_Presenter->choices().last().request.title(), QStringLiteral("Join Space 'Choice'?"));
        EXPECT_EQ(CRecordingPresenter::buttonsOf(m_Presenter->choices().last().request),
                  Buttons({{0, "0x10000000"}, {IL::ChoiceAcceptConfirmed, "Join"}, {IL::ChoiceAdvanced, "Advanced..."}}));
        answer(IL::ChoiceAdvanced);
        ASSERT_TRUE(m_Presenter->waitForChoices(asked + 2));
        EXPECT_EQ(m_Presenter->choices().last().request.title(), QStringLiteral("Advanced Options:"));
        EXPECT_EQ(CRecordingPresenter::buttonsOf(m_Presenter->choices().last().request), c.buttons);
        answer(0);
    }

    // A cancelled folder dialog joins nothing.
    const auto picker = CAnsweringFolderPicker::install(QString());
    const int asked = m_Presenter->choices().size();
    model().acceptInvitation(model().getModelDataByIDRole(QVariant(id)));
    ASSERT_TRUE(m_Presenter->waitForChoices(asked + 1));
    answer(IL::ChoiceAdvanced);
    ASSERT_TRUE(m_Presenter->waitForChoices(asked + 2));
    answer(IL::ChoiceAdvancedSelectSpaceLocation);
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(picker->m_Captions, QStringList({"Select location"}));
    EXPECT_TRUE(pending(QStringLiteral("Choice")));
    EXPECT_EQ(spaceCount(), 0);
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
    CFolderPickerService::install(nullptr);
}

TEST_F(InvitationActionsTest, theAcceptedStateGoesToTheRowOfTheInvitationWhereverItMoved)
{
    receive({named(QStringLiteral("Aa")), named(QStringLiteral("Bb")), named(QStringLiteral("Cc"))});
    model().sort(CAbstractListModel::AlphabeticalAsc, false);
    ASSERT_TRUE(fetched());
    ASSERT_EQ(names(), QStringList({"Aa", "Bb", "Cc"}));
    const unsigned int id = idOf(QStringLiteral("Aa"));
    model().acceptInvitation(id, QString(), CPath(), CPath(), COptional<bool>(), COptional<bool>(), QString());
    // The rows move before the join is done.
    model().sort(CAbstractListModel::AlphabeticalDesc, false);
    ASSERT_TRUE(modelsWaitUntil([&] { return state(id) == IL::Accepted; }));
    EXPECT_EQ(names(), QStringList({"Cc", "Bb", "Aa"}));
    EXPECT_EQ(state(idOf(QStringLiteral("Bb"))), int(IL::Pending));
    EXPECT_EQ(state(idOf(QStringLiteral("Cc"))), int(IL::Pending));
}

TEST_F(InvitationActionsTest, decliningAsksOnceAndARefusalLeavesTheRowPending)
{
    receive({named(QStringLiteral("A&B")), named(QStringLiteral("Two")), named(QStringLiteral("Three"))});
    ASSERT_TRUE(fetched());
    const unsigned int first = idOf(QStringLiteral("A&B"));
    const unsigned int second = idOf(QStringLiteral("Two"));
    const unsigned int third = idOf(QStringLiteral("Three"));

    model().rejectInvitation(model().getModelDataByIDRole(QVariant(first)));
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    EXPECT_EQ(m_Presenter->choices().last().request.title(), QStringLiteral("Really decline invitation to Space A&B?"));
    answer(0);

    model().selectionDone({model().getModelDataByIDRole(QVariant(first)), model().getModelDataByIDRole(QVariant(second))});
    ASSERT_TRUE(m_Presenter->waitForChoices(2));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(m_Presenter->choices().last().request),
              Buttons({{0, "0x10000000"}, {IL::ChoiceAccept, "Accept"}, {IL::ChoiceReject, "Reject"}}));
    answer(IL::ChoiceReject);
    ASSERT_TRUE(m_Presenter->waitForChoices(3));
    EXPECT_EQ(m_Presenter->choices().last().request.title(), QStringLiteral("Really decline invitations to 2 Space(s)?"));
    answer(IL::ChoiceRejectConfirmed);
    ASSERT_TRUE(modelsWaitUntil([&] { return state(first) == IL::Rejected && state(second) == IL::Rejected; }));
    EXPECT_FALSE(pending(QStringLiteral("A&B")));
    EXPECT_FALSE(pending(QStringLiteral("Two")));
    EXPECT_TRUE(modelsWaitUntil([&] { return model().rowCount() == 1; }, 10000));

    // Gone at the registration client already: the refusal fails.
    const CModelData gone = model().getModelDataByIDRole(QVariant(third));
    ASSERT_TRUE(client()->rejectInvitation(third));
    CLogCapture log;
    model().rejectInvitation(gone);
    ASSERT_TRUE(m_Presenter->waitForChoices(4));
    answer(IL::ChoiceRejectConfirmed);
    ASSERT_TRUE(modelsWaitUntil([&] { return log.count(QStringLiteral("failed to reject invitation")) == 1; }));
    const QList<CCapturedRecord> warning = log.containing(QStringLiteral("failed to reject invitation"));
    EXPECT_TRUE(warning.first().line.contains(QStringLiteral("[Warning]")));
    EXPECT_TRUE(warning.first().message.contains(QString::number(third)));
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(state(third), int(IL::Pending));
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
}

} // namespace
