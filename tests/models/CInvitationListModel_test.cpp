// The invitation list: its rows after a fetch, the unread count that the
// badges and the tray show, marking as read, search, sort, the manual poll
// and the delayed refresh of one row.
#include "CInvitationListTest.h"

#include "core/CNetworkState.h"
#include "db/CDBAPI.h"
#include "kernel/CSwitchBoard.h"

#include "support/CLogCapture.h"

#include <QSignalSpy>

namespace {

using IL = CInvitationListModel;

class InvitationModelTest : public InvitationListTest
{
protected:
    static SInvitationFields named(const QString& name, const QString& comment = QString(),
                                   const QString& owner = QString())
    {
        SInvitationFields f;
        f.spaceName = name;
        f.globalSpaceID = QStringLiteral("G-") + name;
        f.comment = comment;
        f.owner = owner;
        return f;
    }
    static bool storedAsRead(unsigned int id)
    {
        const QSharedPointer<CInvitation> invitation = client()->getInvitationByID(id);
        return invitation && invitation->getFlags().testFlag(CInvitation::IF_Read);
    }
};

TEST_F(InvitationModelTest, theUnreadCountFollowsEveryFetchedRowAndMarkingAsReadEmptiesIt)
{
    receive({named(QStringLiteral("One")), named(QStringLiteral("Two")), named(QStringLiteral("Three"))});
    ASSERT_TRUE(client()->markInvitationAsRead(idOf(QStringLiteral("Three"))));

    EXPECT_EQ(model().rowCount(), 0) << "nothing before the first fetch";
    EXPECT_EQ(model().unreadInvitationsCount(), 0u);
    QSignalSpy counts(&model(), &IL::unreadInvitationsCountChanged);
    QSignalSpy tray(CSwitchBoard::instance(), &CSwitchBoard::unreadInvitationsCountChanged);

    ASSERT_TRUE(fetched());
    EXPECT_EQ(model().rowCount(), 3);
    EXPECT_EQ(model().unreadInvitationsCount(), 2u);
    ASSERT_EQ(counts.count(), 1);
    EXPECT_EQ(counts.takeFirst().first().toUInt(), 2u);
    EXPECT_TRUE(modelsWaitUntil([&] { return tray.count() == 1; })) << "the tray hears of it";

    ASSERT_TRUE(fetched());
    EXPECT_EQ(counts.count(), 0) << "the same rows again change nothing";

    // A search hiding the unread rows does not hide them from the badge, not
    // even when a result arrives meanwhile.
    model().search(QStringLiteral("Three"));
    EXPECT_EQ(names(), QStringList({"Three"}));
    model().refreshThrottled(QList<QVariant>{QVariant(idOf(QStringLiteral("One")))});
    ASSERT_TRUE(modelsWaitUntil([&] { return !model().isBusy(); }) && drainFetch());
    ASSERT_TRUE(fetched());
    EXPECT_EQ(model().unreadInvitationsCount(), 2u);
    EXPECT_EQ(counts.count(), 0);
    model().search(QString());

    model().markAsRead();
    ASSERT_TRUE(modelsWaitUntil([&] { return counts.count() == 1; }));
    EXPECT_EQ(counts.takeFirst().first().toUInt(), 0u);
    EXPECT_EQ(model().unreadInvitationsCount(), 0u);
    EXPECT_TRUE(storedAsRead(idOf(QStringLiteral("One"))));
    EXPECT_TRUE(storedAsRead(idOf(QStringLiteral("Two"))));
    EXPECT_FALSE(model().getModelDataByIDRole(QVariant(idOf(QStringLiteral("One")))).value(IL::WasRead).toBool())
        << "the rows keep their value until the next fetch";

    model().markAsRead();
    ASSERT_TRUE(drainFetch());
    ASSERT_TRUE(fetched());
    EXPECT_EQ(counts.count(), 0) << "nothing left unread, nothing told";
    EXPECT_TRUE(model().getModelDataByIDRole(QVariant(idOf(QStringLiteral("One")))).value(IL::WasRead).toBool());
}

TEST_F(InvitationModelTest, searchLooksAtNameCommentSubTitleAndInviterButNotTheOwner)
{
    receive({named(QStringLiteral("Kept"), QStringLiteral("see abc here")),
             named(QStringLiteral("Hidden"), QString(), QStringLiteral("ABC"))});
    ASSERT_TRUE(fetched());
    model().search(QStringLiteral("ABC"));
    EXPECT_EQ(names(), QStringList({"Kept"}));
    model().search(QStringLiteral("alice"), 3, 4);
    EXPECT_EQ(model().rowCount(), 2) << "the inviter matches every row";
    model().search(QString());
    EXPECT_EQ(model().rowCount(), 2);
}

TEST_F(InvitationModelTest, sortsByNameWithNumbersByValueOrByTimeNewestFirst)
{
    SInvitationFields older = named(QStringLiteral("Space 10"));
    older.inviteTimeMs = 1700000000000;
    SInvitationFields newer = named(QStringLiteral("Space 2"));
    newer.inviteTimeMs = 1700000500000;
    SInvitationFields middle = named(QStringLiteral("Space 1"));
    middle.inviteTimeMs = 1700000100000;
    receive({older, newer, middle});
    ASSERT_TRUE(fetched());
    EXPECT_EQ(names(), QStringList({"Space 2", "Space 1", "Space 10"})) << "newest first by default";
    model().sort(CAbstractListModel::AlphabeticalAsc, false);
    EXPECT_EQ(names(), QStringList({"Space 1", "Space 2", "Space 10"}));
}

TEST_F(InvitationModelTest, aManualPollAsksNothingWhileSynchronisationIsOff)
{
    CNetworkState* network = CKernel::sNetworkState();
    ASSERT_NE(network, nullptr);
    const CNetworkState::ESyncState before = network->getSyncState();
    network->setSyncState(CNetworkState::SS_Off);
    const int polls = requestsTo(standIn(), QString()).size();
    model().pollRegServer();
    ASSERT_TRUE(drainFetch());
    int getMessage = 0;
    const QList<QJsonObject> log = requestsTo(standIn(), QString());
    for (int i = polls; i < log.size(); ++i)
        getMessage += log.at(i).value(QStringLiteral("command")).toString() == QLatin1String("getMessage") ? 1 : 0;
    EXPECT_EQ(getMessage, 0);
    network->setSyncState(before);
}

TEST_F(InvitationModelTest, aRowAskedForAgainGoesOnceItsInvitationIsNoLongerPending)
{
    receive({named(QStringLiteral("Elsewhere")), named(QStringLiteral("Stays"))});
    ASSERT_TRUE(fetched());
    const unsigned int gone = idOf(QStringLiteral("Elsewhere"));
    // Accepted on another screen: the registration client drops it without
    // a word to the list.
    ASSERT_TRUE(client()->rejectInvitation(gone));
    QElapsedTimer clock;
    clock.start();
    model().refreshInvitation(gone);
    EXPECT_EQ(model().rowCount(), 2);
    ASSERT_TRUE(modelsWaitUntil([&] { return model().rowCount() == 1; }, 10000));
    EXPECT_GE(clock.elapsed(), 1900) << "about two seconds later";
    EXPECT_EQ(names(), QStringList({"Stays"}));

    CLogCapture log;
    model().refreshInvitation(0);
    EXPECT_EQ(log.assertions(QStringLiteral("invitationID")), 1);
}

TEST_F(InvitationModelTest, aNewInvitationReachesTheListThroughTheSwitchboard)
{
    receive({named(QStringLiteral("First"))});
    ASSERT_TRUE(fetched());
    ASSERT_EQ(model().rowCount(), 1);
    // The poll's news travels from the registration client to the switchboard.
    QObject::connect(client(), &CRegServer::doGotNewInvitation, CSwitchBoard::instance(),
                     &CSwitchBoard::doGotNewInvitation, Qt::UniqueConnection);
    client()->clearRecord();
    becomeDevice(standIn(), QStringLiteral("alice"), m_Alice, m_AliceShadow);
    {
        CRegistration registration(static_cast<CRegistrationData*>(client()));
        QString version;
        ASSERT_EQ(registration.invite(QStringLiteral("bob"), document(named(QStringLiteral("Second"))),
                                      QStringLiteral("hash"), QStringLiteral("invite-user"), version),
                  CRegResult::eRegOK);
    }
    becomeBob();
    ASSERT_TRUE(client()->pollRegServer());
    EXPECT_TRUE(modelsWaitUntil([&] { return model().rowCount() == 2; }));
}

} // namespace
