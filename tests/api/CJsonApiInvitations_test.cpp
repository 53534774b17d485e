// Invitations, the user search and the address book through the real
// server, on a real database with real Spaces. The registration client's
// look-up task is played by a timer that reports scripted answers through
// the switchboard, as the task does: every waiting search hears every report.
#include "ApiTestWorld.h"

#include "RegServerCom/CInvitationMessage.h"
#include "RegServerCom/CRegServer.h"
#include "api/CFindOrSearchUser.h"
#include "api/CJsonApi.h"
#include "core/CUserManager.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "platform/json/CJson.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace apitest;

namespace {

struct SQueuedInvitation
{
    quint32 m_SpaceId = 0;
    QSharedPointer<CInvitationMessage> m_Message;
};

class InvitationsApiTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        logInAsAlice();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        CRegServer* account = CRegServer::instance();
        if (account->getRegistrationID() == 0)
            ASSERT_TRUE(account->saveRegistrationData(false));
        ASSERT_NE(account->getRegistrationID(), 0u);

        ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://zoda.example:443"), QStringLiteral("3.7.2")));
        // Alice administers Space 3, is superuser in 4 and may only read
        // and write in 5.
        const struct { quint32 space, user, device; quint32 rights; } own[] = {
            {3, 10, 20, 0x7FF}, {4, 30, 40, 0x753}, {5, 50, 60, 0x541}};
        for (const auto& o : own) {
            ASSERT_TRUE(addSpace(o.space, {{QStringLiteral("URL"), QStringLiteral("kl2s://%1@zoda.example:443/spaces").arg(o.space)},
                                           {QStringLiteral("LocalUser"), o.user},
                                           {QStringLiteral("LocalDevice"), o.device}}));
            ASSERT_TRUE(m_World->addMember(o.space, o.user, QStringLiteral("alice"), o.rights, o.device,
                                           QStringLiteral("DEVALICE%1").arg(o.space)));
        }
        m_Bob = addAddress(QStringLiteral("bob"), QStringLiteral("bob@example.org"), 0);
        m_Hidden = addAddress(QStringLiteral("hilda"), QStringLiteral("hilda@example.org"), 1);
        m_World->reload();
        for (quint32 id : {3u, 4u, 5u}) {
            ASSERT_TRUE(m_World->space(id));
            m_World->space(id)->setEnabled(true);
        }
        CUserManager::instance()->initAddressBook();

        // The look-up task: reports the scripted answers now and then.
        QObject::connect(&m_LookUp, &QTimer::timeout, [this]() {
            for (auto it = m_Answers.constBegin(); it != m_Answers.constEnd(); ++it)
                emit CSwitchBoard::instance()->doInviteUserSearchDone(it.key(), it->first, it->second);
        });
        m_LookUp.start(20);
    }
    void TearDown() override
    {
        m_LookUp.stop();
        CFindOrSearchUser::s_WaitLimitMs = 120 * 1000;
        CRegServer* account = CRegServer::instance();
        account->setAccountActive(false);
        account->setRegServerDeviceID(0);
        account->setRegUserName(QString());
        m_World.reset();
        ApiServerTest::TearDown();
    }

    bool addSpace(quint32 id, QVariantHash columns)
    {
        const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(id));
        columns.insert(QStringLiteral("SpaceRoot"), root);
        return QDir().mkpath(root) && m_World->addSpace(id, columns);
    }
    static quint32 addAddress(const QString& name, const QString& email, int flags)
    {
        EXPECT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_addressbook (RegistrationID, UserRegName, "
                                                     "RegServerName, RegEmail, AddressFlags) VALUES (1, ?, 'reg1', ?, ?)"),
                                      {name, email, flags}));
        return CTestSpaces::scalar(QStringLiteral("SELECT ID FROM tbl_addressbook WHERE UserRegName = ?"), {name}).toUInt();
    }
    // What the look-up reports for a value: the users found (by name and
    // e-mail), or a failure phrase.
    void answer(const QString& value, const QList<QPair<QString, QString>>& users, const CPhrase& failure = CPhrase())
    {
        CInviteMemberList members;
        for (const auto& user : users) {
            CInviteMember member;
            member.m_UserName = user.first;
            member.m_EMail = user.second;
            member.m_RegServerName = QStringLiteral("reg1");
            members.append(member);
        }
        m_Answers.insert(value, qMakePair(failure, members));
    }

    QByteArray authorization() const { return "Authorization: Basic " + QByteArray("alice:pw").toBase64(); }
    Reply call(const QByteArray& path) const { return get(path, {authorization()}); }
    Reply post(const QByteArray& path, const QByteArray& json) const
    {
        return request("POST", path, {authorization(), "Content-Type: application/json"}, json);
    }
    static QVariant json(const Reply& reply) { return CJson::parse(reply.m_Body); }
    static int error(const Reply& reply) { return json(reply).toMap().value(QStringLiteral("error")).toInt(); }
    static QString message(const Reply& reply)
    {
        return json(reply).toMap().value(QStringLiteral("error_message")).toString();
    }

    // The invitations queued for sending, oldest first.
    static QList<SQueuedInvitation> queued()
    {
        QList<SQueuedInvitation> list;
        const int count = CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_regservermessage")).toInt();
        for (int row = 0; row < count; ++row) {
            const quint32 space = CTestSpaces::scalar(QStringLiteral("SELECT SpaceID FROM tbl_regservermessage "
                                                                     "ORDER BY ID LIMIT 1 OFFSET ?"), {row}).toUInt();
            const QByteArray sealed = CTestSpaces::scalar(QStringLiteral("SELECT MessageText FROM tbl_regservermessage "
                                                                         "ORDER BY ID LIMIT 1 OFFSET ?"), {row}).toByteArray();
            QString xml;
            EXPECT_TRUE(CRegServer::openStoredText(sealed, xml));
            list.append({space, CInvitationMessage::fromStoredXml(space, xml)});
            EXPECT_TRUE(list.last().m_Message);
        }
        return list;
    }

    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
    quint32 m_Bob = 0;
    quint32 m_Hidden = 0;
    QTimer m_LookUp;
    QMap<QString, QPair<CPhrase, CInviteMemberList>> m_Answers;
};

} // namespace

// Each invitation goes to its own entry's Space with its own text and
// password; address-book invitees first, then the searched ones, and an
// address nobody registered is invited by e-mail.
TEST_F(InvitationsApiTest, eachEntryIsQueuedForItsOwnSpace)
{
    answer(QStringLiteral("someone@example.org"), {{QStringLiteral("someone"), QStringLiteral("someone@example.org")}});
    answer(QStringLiteral("new@example.org"), {});
    answer(QStringLiteral("carl"), {{QStringLiteral("carl"), QStringLiteral("carl@example.org")}});
    const QByteArray body = "[ { \"spaceId\" : 4, \"name\" : \"new@example.org\", \"text\" : \"four\", \"password\" : \"p4\", "
                            "\"sendEmail\" : false }, "
                            "{ \"spaceId\" : 3, \"addressId\" : " + QByteArray::number(m_Bob) +
                            ", \"text\" : \"three\", \"password\" : \"p3\", \"permissionLevel\" : \"superuser\" }, "
                            "{ \"spaceId\" : 3, \"addressId\" : 0, \"name\" : \"carl\", \"text\" : \"again\" } ]";
    const Reply reply = post("/api/inviteMember", body);
    ASSERT_EQ(reply.m_Status, 200) << reply.m_Body.constData();
    EXPECT_EQ(reply.m_Body, "{ \"result\" : true }");

    const QList<SQueuedInvitation> list = queued();
    ASSERT_EQ(list.size(), 3);
    const CInvitationMessage& known = *list.at(0).m_Message;
    EXPECT_EQ(list.at(0).m_SpaceId, 3u);
    EXPECT_EQ(known.m_UserName, QStringLiteral("bob"));
    EXPECT_EQ(known.m_Message, QStringLiteral("three"));
    EXPECT_EQ(known.m_Password, QStringLiteral("p3"));
    EXPECT_EQ(known.m_UserRights, 0x753u);
    EXPECT_TRUE(known.m_SendEmail);
    EXPECT_TRUE(known.m_RegisteredDevices);
    EXPECT_TRUE(known.m_HideLocalSpaceName);

    const CInvitationMessage& byEmail = *list.at(1).m_Message;
    EXPECT_EQ(list.at(1).m_SpaceId, 4u);
    EXPECT_TRUE(byEmail.m_UserName.isEmpty());
    EXPECT_EQ(byEmail.m_UserEMail, QStringLiteral("new@example.org"));
    EXPECT_EQ(byEmail.m_Message, QStringLiteral("four"));
    EXPECT_EQ(byEmail.m_Password, QStringLiteral("p4"));
    EXPECT_EQ(byEmail.m_UserRights, 0x541u) << "the default rights of invitations";
    EXPECT_FALSE(byEmail.m_SendEmail);

    const CInvitationMessage& found = *list.at(2).m_Message;
    EXPECT_EQ(list.at(2).m_SpaceId, 3u);
    EXPECT_EQ(found.m_UserName, QStringLiteral("carl"));
    EXPECT_EQ(found.m_Message, QStringLiteral("again"));
    EXPECT_TRUE(found.m_Password.isEmpty());
}

// One bad entry refuses the whole list: nothing is queued, not even for the
// entries before it.
TEST_F(InvitationsApiTest, aRefusedListQueuesNothing)
{
    answer(QStringLiteral("nobody"), {});
    answer(QStringLiteral("broken@example.org"), {}, CPhrase(119));
    const QByteArray bob = QByteArray::number(m_Bob);
    const QByteArray good = "{ \"spaceId\" : 3, \"addressId\" : " + bob + " }, { \"spaceId\" : 3, \"name\" : \"x@example.org\" }";
    struct SCase {
        QByteArray body;
        int status;
        int error;
        QString message;
    };
    const SCase cases[] = {
        {"[ " + good + ", { \"spaceId\" : 3, \"text\" : \"hi\" } ]", 400, 21, "Invalid JSON. Expected addressId or name"},
        {"[ " + good + ", { \"spaceId\" : 3, \"name\" : \"   \" } ]", 400, 21, "Invalid JSON. Expected addressId or name"},
        {"[ " + good + ", 7 ]", 400, 21, "Invalid JSON. Expected JSON Object"},
        {"[ " + good + ", { \"addressId\" : " + bob + " } ]", 400, 21, "Missing Parameter: 'spaceId'"},
        {"[ " + good + ", { \"spaceId\" : 2147483651, \"addressId\" : " + bob + " } ]", 400, 21,
         "Invalid Parameter: 'spaceId' = 2147483651"},
        {"[ " + good + ", { \"spaceId\" : 5, \"addressId\" : " + bob + " } ]", 400, 30, "Insufficient rights"},
        {"[ " + good + ", { \"spaceId\" : 4, \"addressId\" : " + bob + ", \"permissionLevel\" : \"administrator\" } ]",
         400, 30, "Insufficient rights"},
        {"[ " + good + ", { \"spaceId\" : 3, \"addressId\" : " + bob + ", \"permissionLevel\" : \"masterUser\" } ]",
         400, 30, "Insufficient rights"},
        {"[ " + good + ", { \"spaceId\" : 3, \"addressId\" : " + bob + ", \"permissionLevel\" : \"boss\" } ]", 400, 21,
         "Invalid parameter"},
        {"[ " + good + ", { \"spaceId\" : 3, \"addressId\" : 999 } ]", 404, 42, "Invalid Parameter: 'addressId' = 999"},
        {"[ " + good + ", { \"spaceId\" : 3, \"name\" : \"nobody\" } ]", 404, 41, "User nobody unknown"},
        {"[ " + good + ", { \"spaceId\" : 3, \"name\" : \"broken@example.org\" } ]", 500, 1, CPhrase(119).toString()},
    };
    answer(QStringLiteral("x@example.org"), {});
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.body.constData());
        const Reply reply = post("/api/inviteMember", c.body);
        EXPECT_EQ(reply.m_Status, c.status) << reply.m_Body.constData();
        EXPECT_EQ(error(reply), c.error);
        EXPECT_TRUE(message(reply).startsWith(c.message)) << message(reply).toStdString();
        EXPECT_TRUE(queued().isEmpty());
    }
    EXPECT_EQ(post("/api/inviteMember", "[]").m_Body, "{ \"result\" : true }");
    EXPECT_TRUE(queued().isEmpty());

    // One entry may come as plain parameters.
    const Reply single = request("POST", "/api/inviteMember", {authorization()},
                                 "spaceId=3&addressId=" + bob + "&text=hello&permissionLevel=read");
    EXPECT_EQ(single.m_Body, "{ \"result\" : true }");
    const QList<SQueuedInvitation> list = queued();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.at(0).m_Message->m_Message, QStringLiteral("hello"));
    EXPECT_EQ(list.at(0).m_Message->m_UserRights, 1u);
}

// A search takes only the report of its own query: two searches answered
// in the other order each get their own users.
TEST_F(InvitationsApiTest, searchesTakeOnlyTheirOwnAnswer)
{
    m_LookUp.stop();
    const auto ask = [this](const QByteArray& query) {
        return std::make_unique<PendingRequest>(m_Port, "GET /api/findUser?query=" + query + " HTTP/1.1\r\nHost: " + host() +
                                                            "\r\n" + authorization() + "\r\nConnection: close\r\n\r\n");
    };
    const auto first = ask("ann%40example.org");
    const auto second = ask("%20ben%40example.org%20");
    answer(QStringLiteral("ann@example.org"), {{QStringLiteral("ann"), QStringLiteral("ann@example.org")}});
    answer(QStringLiteral("ben@example.org"), {{QStringLiteral("ben"), QStringLiteral("ben@example.org")},
                                               {QStringLiteral("benno"), QStringLiteral("ben@example.org")}});
    // Reported in the other order, and more than once.
    QTimer reports;
    QObject::connect(&reports, &QTimer::timeout, [this]() {
        for (const QString& value : {QStringLiteral("ben@example.org"), QStringLiteral("ann@example.org")})
            emit CSwitchBoard::instance()->doInviteUserSearchDone(value, m_Answers.value(value).first,
                                                                  m_Answers.value(value).second);
    });
    reports.start(20);
    ASSERT_TRUE(waitUntil([&]() { return first->isDone() && second->isDone(); }));
    const QVariantList ann = json(first->reply()).toList();
    const QVariantList ben = json(second->reply()).toList();
    ASSERT_EQ(ann.size(), 1);
    EXPECT_EQ(ann.at(0).toMap().value(QStringLiteral("email")).toString(), QStringLiteral("ann@example.org"));
    EXPECT_FALSE(ann.at(0).toMap().contains(QStringLiteral("id"))) << "not in the address book";
    ASSERT_EQ(ben.size(), 2);
    EXPECT_EQ(ben.at(1).toMap().value(QStringLiteral("email")).toString(), QStringLiteral("ben@example.org"));
}

TEST_F(InvitationsApiTest, searchAnswersAndRefusals)
{
    // A known user name answers at once from the address book.
    m_LookUp.stop();
    const QVariantList bob = json(call("/api/findUser?query=bob")).toList();
    ASSERT_EQ(bob.size(), 1);
    EXPECT_EQ(bob.at(0).toMap().value(QStringLiteral("id")).toUInt(), m_Bob);

    for (const char* blank : {"/api/findUser", "/api/findUser?query=", "/api/findUser?query=%20%20"}) {
        SCOPED_TRACE(blank);
        const Reply reply = call(blank);
        EXPECT_EQ(reply.m_Status, 400);
        EXPECT_EQ(error(reply), 20);
        EXPECT_EQ(message(reply), QStringLiteral("Missing Parameter: 'query'"));
    }

    // The registration server never answers: the wait ends with error 60.
    CFindOrSearchUser::s_WaitLimitMs = 200;
    const Reply late = call("/api/findUser?query=late%40example.org");
    EXPECT_EQ(late.m_Status, 503);
    EXPECT_EQ(error(late), 60);

    m_LookUp.start(20);
    answer(QStringLiteral("failing"), {}, CPhrase(119));
    const Reply failed = call("/api/findUser?query=failing");
    EXPECT_EQ(failed.m_Status, 500);
    EXPECT_EQ(error(failed), 1);
    EXPECT_EQ(message(failed), CPhrase(119).toString());
    answer(QStringLiteral("zed"), {});
    EXPECT_EQ(call("/api/findUser?query=zed").m_Body, "[  ]");
}

TEST_F(InvitationsApiTest, addressBookShowsOnlyVisibleEntries)
{
    const QVariantMap entry = json(call("/api/getAddressbook?id=" + QByteArray::number(m_Bob))).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("id")).toUInt(), m_Bob);
    EXPECT_EQ(entry.value(QStringLiteral("email")).toString(), QStringLiteral("bob@example.org"));
    EXPECT_EQ(entry.value(QStringLiteral("icon")).toString(), QStringLiteral("default"));
    EXPECT_FALSE(entry.value(QStringLiteral("initials")).toString().isEmpty());
    const QVariantMap profile = entry.value(QStringLiteral("profile")).toMap();
    EXPECT_EQ(profile.value(QStringLiteral("email")).toString(), QStringLiteral("bob@example.org"));
    EXPECT_FALSE(profile.contains(QStringLiteral("hasProfilePicture")));

    struct SCase {
        QByteArray path;
        int status;
        int error;
        QString message;
    };
    const SCase cases[] = {
        {"/api/getAddressbook", 400, 20, QStringLiteral("Missing Parameter: 'id'")},
        {"/api/getAddressbook?id=0", 400, 20, QStringLiteral("Missing Parameter: 'id'")},
        {"/api/getAddressbook?id=" + QByteArray::number(m_Hidden), 404, 42,
         QStringLiteral("Invalid Parameter: 'id' = %1").arg(m_Hidden)},
        {"/api/getAddressbook?id=9999", 404, 42, QStringLiteral("Invalid Parameter: 'id' = 9999")},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.path.constData());
        const Reply reply = call(c.path);
        EXPECT_EQ(reply.m_Status, c.status);
        EXPECT_EQ(error(reply), c.error);
        EXPECT_EQ(message(reply), c.message);
    }

    const QVariantList ids = json(call("/api/getAddressbookIds")).toList();
    EXPECT_TRUE(ids.contains(m_Bob));
    EXPECT_FALSE(ids.contains(m_Hidden));
    for (int i = 1; i < ids.size(); ++i)
        EXPECT_LT(ids.at(i - 1).toUInt(), ids.at(i).toUInt());
    const QVariantList full = json(call("/api/getFullAddressbook")).toList();
    ASSERT_EQ(full.size(), ids.size());
    for (int i = 0; i < full.size(); ++i)
        EXPECT_EQ(full.at(i).toMap().value(QStringLiteral("id")), ids.at(i));

    // A known user is found without asking the registration server (there
    // is none to ask here).
    const Reply added = request("POST", "/api/addAddressbook", {authorization()}, "name=bob");
    EXPECT_EQ(added.m_Body, "{ \"id\" : " + QByteArray::number(m_Bob) + ", \"result\" : true }");
    EXPECT_EQ(error(request("POST", "/api/addAddressbook", {authorization()}, "name=")), 20);
    EXPECT_EQ(message(request("POST", "/web/addAddressbook", {authorization()}, "name=bob")),
              QStringLiteral("Unknown function"));
}
