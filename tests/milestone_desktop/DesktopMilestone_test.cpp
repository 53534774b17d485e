// A person shares a folder through the window: program A runs with its window
// and tray on the test's display and is driven as a person drives it (keys
// and clicks through the X server, what the window shows through the test
// probe); program B runs in web-GUI mode and is driven through its HTTP API.
// Both speak to the registration stand-in; the Space lies on apache's WebDAV,
// or on the host stand-in, as a personal host server or as a server of its
// hosting service.
// Each step prints a line when it passed.
#include "milestone_api/MilestonePrograms.h"
#include "support/CDesktopActions.h"
#include "support/CDesktopProgram.h"
#include "support/CTestSigning.h"
#include "support/DesktopWait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <gtest/gtest.h>

#include <initializer_list>
#include <iostream>
#include <memory>

namespace {

const char* const c_MilestonePassword = "Desktop-Share-1";
const QString c_SpaceName = QStringLiteral("Shared");
const QString c_Alice = QStringLiteral("alice");
const QString c_Bob = QStringLiteral("bob");
const QString c_Password = QString::fromLatin1(c_MilestonePassword);
const QString c_FileName = QStringLiteral("notes.txt");

// One session of a program's local HTTP API: the login's cookie and the
// JSON requests under /api/.
class CMilestoneApi
{
public:
    explicit CMilestoneApi(quint16 port) : m_Base(QStringLiteral("http://127.0.0.1:%1").arg(port)) {}

    bool logIn(const QString& user, const QString& password)
    {
        QNetworkReply* reply = nullptr;
        const QJsonValue answer =
            post(QStringLiteral("/api/login"),
                 QJsonObject{{QStringLiteral("username"), user}, {QStringLiteral("password"), password}}, &reply);
        if (!reply)
            return false;
        const QByteArray cookie = reply->rawHeader("Set-Cookie");
        reply->deleteLater();
        if (!answer.isObject() || answer.toObject().value(QStringLiteral("result")) == QJsonValue(false) ||
            !cookie.startsWith("SessionID=")) {
            m_Error = QStringLiteral("the login of %1 was refused: %2").arg(user, text(answer));
            return false;
        }
        m_Cookie = cookie.left(cookie.indexOf(';'));
        return true;
    }

    // The reply of a request, null with the reason in error() on an error.
    QJsonValue call(const QString& name, const QJsonValue& parameters = QJsonObject())
    {
        QNetworkReply* reply = nullptr;
        const QJsonValue answer = post(QStringLiteral("/api/") + name, parameters, &reply);
        if (!reply)
            return QJsonValue();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        if (status != 200) {
            m_Error = QStringLiteral("%1 answered %2: %3").arg(name).arg(status).arg(text(answer));
            return QJsonValue();
        }
        return answer;
    }

    QString error() const { return m_Error; }

    static QString text(const QJsonValue& value)
    {
        if (!value.isArray() && !value.isObject())
            return value.toString();
        return QString::fromUtf8(QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
    }

private:
    QJsonValue post(const QString& path, const QJsonValue& body, QNetworkReply** replyOut)
    {
        QNetworkRequest request(QUrl(m_Base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        if (!m_Cookie.isEmpty())
            request.setRawHeader("Cookie", m_Cookie);
        const QByteArray data = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                               : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        QNetworkReply* reply = m_Network.post(request, data);
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(180000);
        loop.exec();
        if (!reply->isFinished()) {
            reply->abort();
            reply->deleteLater();
            m_Error = QStringLiteral("%1 did not answer in time").arg(path);
            *replyOut = nullptr;
            return QJsonValue();
        }
        *replyOut = reply;
        const QByteArray bytes = reply->readAll();
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (document.isArray())
            return document.array();
        if (document.isObject())
            return document.object();
        return QJsonValue(QString::fromUtf8(bytes));
    }

    QNetworkAccessManager m_Network;
    QString m_Base;
    QByteArray m_Cookie;
    QString m_Error;
};

QByteArray fileSha(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

bool focused(const CDesktopProgram::CItem& item)
{
    return item.visible && item.activeFocus;
}

void passed(int step, const std::string& what)
{
    std::cout << "step " << step << " passed: " << what << std::endl;
}

class DesktopMilestone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString missing = CDesktopProgram::missingTools(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(m_Stage.start()) << m_Stage.error().toStdString();
        for (const char* user : {"alice", "bob"})
            ASSERT_TRUE(m_Stage.addAccount(QString::fromLatin1(user), QString::fromLatin1(c_MilestonePassword)))
                << m_Stage.error().toStdString();
        // The programs poll the registration server as often as they may, so
        // that an invitation reaches B soon.
        m_Stage.addDistributorLine("poll-interval=20");
        m_Stage.addDistributorLine("background-poll-factor=1");
    }

    void TearDown() override
    {
        if (m_B.process)
            shutDown({&m_B});
    }

    std::string said() const { return m_A.error().toStdString(); }

    // The title a row of a list shows (TwoLineRow's "title").
    QString rowTitle(const QString& row)
    {
        return m_A.item(row, {QStringLiteral("title")}).values.value(QStringLiteral("title")).toString();
    }
    // The first shown row with that prefix whose title holds `title` (a
    // member's row may show his e-mail address or a name of his own);
    // empty when none.
    QString rowTitled(const QString& prefix, const QString& title)
    {
        for (const QString& row : m_A.names(prefix))
            if (rowTitle(row).contains(title, Qt::CaseInsensitive))
                return row;
        return QString();
    }
    // Clicks a field and types into it what it should hold.
    bool fill(const QString& field, const QString& text)
    {
        return m_A.click(field) && m_A.key(QStringLiteral("ctrl+a")) && m_A.typeInto(field, text);
    }

    // ---- 1 and 2: A with its window and tray, alice logged in through its
    // dialog; B in web-GUI mode, bob logged in through its API
    void startAndLogIn()
    {
        ASSERT_TRUE(m_AWorld.isValid());
        ASSERT_TRUE(m_AWorld.useOwnProgramFolder(CTestSigning::signedText(m_Stage.distributor())));
        ASSERT_TRUE(m_AWorld.writeProgramFile(QStringLiteral("INSTALLTYPE"), "DEB"));
        ASSERT_TRUE(m_A.start()) << said();
        QRect icon;
        ASSERT_TRUE(desktopWaitUntil(
            [&] {
                icon = CDesktopProgram::trayIcon();
                return icon.isValid();
            },
            60000, 200))
            << "no tray icon of the program in the panel";
        ASSERT_TRUE(m_A.waitUntil(
            [&] {
                return m_A.item(QStringLiteral("kl_eula_accept")).visible ||
                       m_A.item(QStringLiteral("kl_login_panel")).visible ||
                       m_A.item(QStringLiteral("introScreenButton")).visible;
            },
            120000))
            << "the login dialog did not open";
        m_A.shot(QStringLiteral("1-login-dialog"));
        passed(1, "A's tray icon is in the panel and its login dialog opened");

        // ---- 2: alice through A's dialog, bob through B's API
        ASSERT_TRUE(m_A.logIn(c_Alice, c_Password, QStringLiteral("2-"))) << said();
        m_B.process = m_Stage.startProgram(m_B.world, m_B.port);
        ASSERT_NE(m_B.process, nullptr) << m_Stage.error().toStdString();
        m_BApi = std::make_unique<CMilestoneApi>(m_B.port);
        ASSERT_TRUE(m_BApi->logIn(c_Bob, c_Password)) << m_BApi->error().toStdString();
        EXPECT_EQ(
            m_BApi->call(QStringLiteral("getLoginInformation")).toObject().value(QStringLiteral("isLoginRequired")),
            QJsonValue(false));
        passed(2, "alice logged in on A through the dialog, bob on B through its API");
    }

    // Step 3's server through the settings' WebDAV dialog: stored once its
    // test against apache passed.
    void addDavServer()
    {
        ASSERT_TRUE(m_A.enterDavServer(QStringLiteral("Apache"), m_Stage.dav().url(QString(), false).toString(),
                                       QStringLiteral("davuser"), QStringLiteral("dav-pass-1"),
                                       QStringLiteral("3-server-typed")))
            << said();
        ASSERT_NO_FATAL_FAILURE(useForNewSpaces(QStringLiteral("Apache")));
    }

    // Step 3's server handed to alice as an access file: the settings'
    // import asks for it in the open dialog, where a person types its path
    // and presses Return; it comes in under the file's name.
    void importHostedServer(const QString& accessFile)
    {
        ASSERT_TRUE(m_A.click(QStringLiteral("nav_settings"))) << said();
        ASSERT_TRUE(m_A.click(QStringLiteral("importServerButton"))) << said();
        const quintptr dialog = CDesktopActions::waitForWindow(QStringLiteral("Import Server Access File"), 60000);
        if (!dialog) {
            m_A.shot(QStringLiteral("3-no-open-dialog"));
            FAIL() << "the import did not open its dialog; " << said();
        }
        m_A.shot(QStringLiteral("3-open-dialog"));
        ASSERT_TRUE(CDesktopActions::type(accessFile, dialog));
        ASSERT_TRUE(CDesktopActions::key(QStringLiteral("Return"), dialog));
        ASSERT_NO_FATAL_FAILURE(useForNewSpaces(QFileInfo(accessFile).completeBaseName()));
    }

    // Step 3's server through the settings' personal-server dialog: the
    // host stand-in reached over HTTPS below its base path, its port in a
    // field of its own; stored once its encrypted ping passed.
    void addPersonalServer(const QString& serverPassword)
    {
        ASSERT_TRUE(m_A.click(QStringLiteral("nav_settings"))) << said();
        ASSERT_TRUE(m_A.click(QStringLiteral("addPersonalServerButton"))) << said();
        ASSERT_TRUE(m_A.waitForItem(QStringLiteral("personalServerNameField"), focused)) << said();
        QUrl address = m_Stage.host().url(QStringLiteral("/base"), true);
        const int port = address.port();
        address.setPort(-1);
        ASSERT_TRUE(m_A.fillInTabOrder({{QStringLiteral("personalServerNameField"), QStringLiteral("Home host")},
                                        {QStringLiteral("personalServerHostField"), address.toString()},
                                        {QStringLiteral("personalServerPortField"), QString::number(port)},
                                        {QStringLiteral("personalServerPasswordField"), serverPassword}}))
            << said();
        m_A.shot(QStringLiteral("3-personal-server-typed"));
        ASSERT_TRUE(m_A.key(QStringLiteral("Return"))) << said();
        ASSERT_NO_FATAL_FAILURE(useForNewSpaces(QStringLiteral("Home host")));
    }

    // Nothing on A's way went wrong unseen: none of the marks in its output
    // and log (by default a failed check of the program's own), no QML
    // error.
    void expectNothingWentWrongUnseen(std::initializer_list<const char*> marks = {"ASSERT"})
    {
        const QString log = m_A.output() + CKeldarineWorld::logText(m_AWorld.dataFile(QStringLiteral("logs")));
        for (const char* bad : marks)
            EXPECT_FALSE(log.contains(QLatin1String(bad))) << bad << " in A's log:\n" << log.right(20000).toStdString();
        const QStringList qmlErrors = m_A.qmlErrors();
        EXPECT_TRUE(qmlErrors.isEmpty()) << qmlErrors.join(QLatin1Char('\n')).toStdString();
    }

    // The server the settings list as `name` takes the new Spaces; the
    // settings are left.
    void useForNewSpaces(const QString& name)
    {
        QString serverRow;
        ASSERT_TRUE(m_A.waitUntil([&] { return !(serverRow = rowTitled(QStringLiteral("serverRow"), name)).isEmpty(); },
                                  120000))
            << "the server list does not show " << name.toStdString() << "; " << said();
        // New Spaces go there. A server that takes them already (the only
        // one there is, say) leaves the button disabled.
        ASSERT_TRUE(m_A.click(serverRow)) << said();
        if (rowTitle(serverRow) != name + QStringLiteral(" (default)"))
            ASSERT_TRUE(m_A.click(QStringLiteral("defaultServerButton"))) << said();
        ASSERT_TRUE(m_A.waitUntil([&] { return rowTitle(serverRow) == name + QStringLiteral(" (default)"); }, 60000))
            << said();
        m_SpacesPath = m_A.item(QStringLiteral("spacesPathText"), {QStringLiteral("text")})
                           .values.value(QStringLiteral("text"))
                           .toString();
        m_A.shot(QStringLiteral("3-server-added"));
        ASSERT_TRUE(m_A.click(QStringLiteral("settingsBackButton"))) << said();
    }

    // The rest of step 3: Space "Shared" made in the window on the default
    // server, bob invited by his user name.
    void createAndInvite(const std::string& server)
    {
        ASSERT_TRUE(m_A.click(QStringLiteral("createSpaceButton"))) << said();
        ASSERT_TRUE(m_A.waitForItem(QStringLiteral("createSpaceName"), focused)) << said();
        ASSERT_TRUE(m_A.typeInto(QStringLiteral("createSpaceName"), c_SpaceName)) << said();
        ASSERT_TRUE(m_A.key(QStringLiteral("Return"))) << said();
        ASSERT_TRUE(m_A.waitUntil(
            [&] {
                m_SpaceRow = rowTitled(QStringLiteral("spaceRow"), c_SpaceName);
                return !m_SpaceRow.isEmpty() &&
                       m_A.item(m_SpaceRow, {QStringLiteral("active")}).values.value(QStringLiteral("active")).toBool();
            },
            180000))
            << "the Space did not come active into A's list; " << said();
        m_AFolder = QDir(m_SpacesPath).filePath(c_SpaceName);
        ASSERT_TRUE(m_A.waitUntil([&] { return QFileInfo(m_AFolder).isDir(); })) << m_AFolder.toStdString();

        ASSERT_TRUE(m_A.click(m_SpaceRow)) << said();
        ASSERT_TRUE(m_A.click(QStringLiteral("membersButton"))) << said();
        ASSERT_TRUE(fill(QStringLiteral("inviteeField"), c_Bob)) << said();
        ASSERT_TRUE(m_A.click(QStringLiteral("addInviteeButton"))) << said();
        ASSERT_TRUE(m_A.waitUntil([&] { return !rowTitled(QStringLiteral("inviteeRow"), c_Bob).isEmpty(); }, 60000))
            << "bob did not come into the list of those to invite";
        ASSERT_TRUE(m_A.click(QStringLiteral("inviteNowButton"))) << said();
        m_A.shot(QStringLiteral("3-invited"));
        passed(3, server + "; Space \"Shared\" is active on A; bob was invited by "
                           "his user name");
    }

    // ---- 4 to 6: B joins, a file goes from A to B and B's change back
    void shareAndChange()
    {
        // ---- 4: B accepts through its API; A's member list shows bob
        QJsonObject invitation;
        ASSERT_TRUE(desktopWaitUntil(
            [&] {
                for (const QJsonValue& space : m_BApi->call(QStringLiteral("getSpaces")).toArray()) {
                    const QJsonObject object = space.toObject();
                    if ((quint32(object.value(QStringLiteral("id")).toDouble()) & 0x80000000u) &&
                        object.value(QStringLiteral("name")).toString() == c_SpaceName)
                        invitation = object;
                }
                return !invitation.isEmpty();
            },
            180000, 1000))
            << "no invitation reached B";
        ASSERT_TRUE(QDir().mkpath(m_B.world.homeFile(QStringLiteral("Spaces"))));
        m_BFolder = m_B.world.homeFile(QStringLiteral("Spaces/") + c_SpaceName);
        const QJsonValue joined = m_BApi->call(
            QStringLiteral("joinSpace"), QJsonObject{{QStringLiteral("id"), invitation.value(QStringLiteral("id"))},
                                                     {QStringLiteral("spacePath"), m_BFolder}});
        ASSERT_TRUE(joined.isObject()) << m_BApi->error().toStdString();
        ASSERT_TRUE(QFileInfo(m_BFolder).isDir()) << CMilestoneApi::text(joined).toStdString();
        // The member list is read when the screen opens for a Space: it is
        // opened again until bob is in it.
        int looks = 0;
        ASSERT_TRUE(m_A.waitUntil(
            [&] {
                if (!rowTitled(QStringLiteral("memberRow"), c_Bob).isEmpty())
                    return true;
                if (++looks % 25 == 0) {
                    m_A.click(QStringLiteral("membersBackButton"), 5000);
                    m_A.click(m_SpaceRow, 5000);
                    m_A.click(QStringLiteral("membersButton"), 5000);
                }
                return false;
            },
            180000))
            << "A's member list does not show bob; " << said();
        m_A.shot(QStringLiteral("4-members"));
        ASSERT_TRUE(m_A.click(QStringLiteral("membersBackButton"))) << said();
        passed(4, "B accepted the invitation through its API; A's member list shows bob");

        // ---- 5: a file copied into A's Space folder comes into A's list and
        // reaches B whole
        QByteArray content;
        for (int i = 0; i < 2000; ++i)
            content += QByteArray::number(i) + " alice's line of the shared notes\n";
        {
            // Written beside the folder and moved in, as a copy from another
            // folder arrives: whole at once.
            const QString staged = m_AWorld.homeFile(c_FileName);
            QFile file(staged);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
            file.close();
            ASSERT_TRUE(QFile::rename(staged, QDir(m_AFolder).filePath(c_FileName)));
        }
        const QByteArray contentSha = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
        ASSERT_TRUE(m_A.click(m_SpaceRow)) << said();
        ASSERT_TRUE(m_A.click(QStringLiteral("openSpaceButton"))) << said();
        ASSERT_TRUE(m_A.waitUntil(
            [&] { return !(m_FileRow = rowTitled(QStringLiteral("fileRow"), c_FileName)).isEmpty(); }, 180000))
            << "A's file list does not show " << c_FileName.toStdString() << "; " << said();
        const QString bFile = QDir(m_BFolder).filePath(c_FileName);
        ASSERT_TRUE(desktopWaitUntil([&] { return fileSha(bFile) == contentSha; }, 240000, 500))
            << "the file did not reach B's folder whole";
        m_A.shot(QStringLiteral("5-file-list"));
        passed(5, "the file copied into A's Space folder is in A's file list and "
                  "on B's disk with the same SHA-256");

        // ---- 6: B changes the file; A's versions show two, the current one B's
        const QByteArray changed = "bob's words, written into his folder\n";
        {
            QFile file(bFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(changed) == changed.size());
        }
        m_ChangedSha = QCryptographicHash::hash(changed, QCryptographicHash::Sha256).toHex();
        m_AFile = QDir(m_AFolder).filePath(c_FileName);
        ASSERT_TRUE(desktopWaitUntil([&] { return fileSha(m_AFile) == m_ChangedSha; }, 240000, 500))
            << "B's change did not reach A's folder";
        ASSERT_TRUE(m_A.click(m_FileRow)) << said();
        ASSERT_TRUE(m_A.click(QStringLiteral("versionsButton"))) << said();
        QString current;
        ASSERT_TRUE(m_A.waitUntil(
            [&] {
                const QStringList versions = m_A.names(QStringLiteral("versionRow"));
                if (versions.size() != 2)
                    return false;
                for (const QString& version : versions)
                    if (rowTitle(version).contains(QStringLiteral("(current)")))
                        current = version;
                return !current.isEmpty();
            },
            120000))
            << "A's versions screen does not show two versions; " << said();
        const QString currentDetails =
            m_A.item(current, {QStringLiteral("details")}).values.value(QStringLiteral("details")).toString();
        EXPECT_TRUE(currentDetails.contains(c_Bob, Qt::CaseInsensitive)) << currentDetails.toStdString();
        m_A.shot(QStringLiteral("6-versions"));
        passed(6, "B changed the file; A's versions screen shows two versions, the "
                  "current one bob's");
    }

    // What one step leaves for the next.
    std::unique_ptr<CMilestoneApi> m_BApi;
    QString m_SpacesPath;
    QString m_SpaceRow;
    QString m_AFolder;
    QString m_BFolder;
    QString m_FileRow;
    QString m_AFile;
    QByteArray m_ChangedSha;
    CWebGuiStage m_Stage;
    CKeldarineWorld m_AWorld;
    CDesktopProgram m_A{m_AWorld};
    CProgram m_B;
};

TEST_F(DesktopMilestone, aPersonSharesAFolderThroughTheWindowOverWebDav)
{
    if (!m_Stage.startDav("davuser", "dav-pass-1"))
        GTEST_SKIP() << "no apache: " << m_Stage.error().toStdString();
    ASSERT_NO_FATAL_FAILURE(startAndLogIn());
    ASSERT_NO_FATAL_FAILURE(addDavServer());
    ASSERT_NO_FATAL_FAILURE(createAndInvite("the WebDAV server passed its test and was added in the settings"));
    ASSERT_NO_FATAL_FAILURE(shareAndChange());
    // ---- 7: the screen lock's PIN set in the settings; "Lock now" shows the
    // lock, a wrong PIN leaves it, the right one opens the window again;
    // "No lock" turns the lock off
    const QString pin = QStringLiteral("2468");
    ASSERT_TRUE(m_A.click(QStringLiteral("nav_settings"))) << said();
    // "Only on start-up": by default the window locks whenever it comes
    // back from the background, and a window that merely lost the focus
    // for a moment counts as in the background; "Lock now" is what is
    // tried here.
    ASSERT_TRUE(m_A.click(QStringLiteral("lockTimeoutBox"))) << said();
    ASSERT_TRUE(m_A.click(QStringLiteral("lockTimeout_-2"))) << said();
    ASSERT_TRUE(m_A.waitForValue(QStringLiteral("lockTimeoutBox"), QStringLiteral("displayText"),
                                 QStringLiteral("Only on Startup")))
        << said();
    ASSERT_TRUE(fill(QStringLiteral("lockPinField"), pin)) << said();
    m_A.shot(QStringLiteral("7-settings"));
    ASSERT_TRUE(m_A.click(QStringLiteral("setPinButton"))) << said();
    ASSERT_TRUE(m_A.click(QStringLiteral("lockNowButton"))) << "the PIN did not turn the lock on; " << said();
    ASSERT_TRUE(m_A.waitForItem(QStringLiteral("kl_pin_value"), focused, 60000)) << "no PIN page; " << said();
    m_A.shot(QStringLiteral("7-locked"));
    // The program tries a PIN the moment it has its length and empties the
    // field when it refuses it: the field's text is no state to wait for,
    // the alert is.
    ASSERT_TRUE(m_A.type(QStringLiteral("1357"))) << said();
    // The wrong PIN is refused with an alert; the page stays, emptied for
    // the next try.
    if (!m_A.waitForValue(QStringLiteral("alertText"), QStringLiteral("text"), QStringLiteral("Incorrect PIN."),
                          30000)) {
        m_A.shot(QStringLiteral("7-no-alert"));
        FAIL() << "no alert for a wrong PIN; " << said() << m_A.output().right(20000).toStdString();
    }
    m_A.shot(QStringLiteral("7-wrong-pin"));
    const QStringList alertButtons = m_A.names(QStringLiteral("alertButton_"));
    ASSERT_EQ(alertButtons.size(), 1) << alertButtons.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(m_A.click(alertButtons.first())) << said();
    ASSERT_TRUE(m_A.item(QStringLiteral("kl_pin_panel")).visible) << "a wrong PIN opened the lock; " << said();
    ASSERT_TRUE(m_A.waitForItem(QStringLiteral("kl_pin_value"), focused)) << said();
    ASSERT_TRUE(m_A.waitForValue(QStringLiteral("kl_pin_value"), QStringLiteral("text"), QString())) << said();
    ASSERT_TRUE(m_A.type(pin)) << said();
    ASSERT_TRUE(m_A.waitUntil([&] { return !m_A.item(QStringLiteral("kl_pin_panel")).visible; }, 60000))
        << "the right PIN did not open the lock; " << said();
    ASSERT_TRUE(m_A.waitForItem(QStringLiteral("disableLockButton"))) << said();
    m_A.shot(QStringLiteral("7-unlocked"));
    ASSERT_TRUE(m_A.click(QStringLiteral("disableLockButton"))) << said();
    ASSERT_TRUE(m_A.waitForItem(QStringLiteral("lockNowButton"),
                                [](const CDesktopProgram::CItem& item) { return item.visible && !item.enabled; }))
        << "\"No lock\" did not turn the lock off; " << said();
    EXPECT_FALSE(m_A.output().contains(QLatin1String("Unabled to set PIN functionality")));
    EXPECT_FALSE(m_A.output().contains(QLatin1String("Unabled to disable PIN functionality")));
    ASSERT_TRUE(m_A.click(QStringLiteral("settingsBackButton"))) << said();
    passed(7, "the PIN set in the settings: \"Lock now\" showed the lock, a "
              "wrong PIN left it, the right one "
              "opened it; \"No lock\" turned it off");

    // ---- 8: A's activities show B's change; the tray menu's Quit ends A
    // cleanly
    ASSERT_TRUE(m_A.click(QStringLiteral("nav_activities"))) << said();
    ASSERT_TRUE(m_A.waitForScreen(QStringLiteral("activities"))) << said();
    // The activities come in groups, each row saying who did what; the
    // files are the group's details.
    QString activities;
    ASSERT_TRUE(m_A.waitUntil(
        [&] {
            activities.clear();
            for (const QString& row : m_A.names(QStringLiteral("activityRow"))) {
                const CDesktopProgram::CItem entry =
                    m_A.item(row, {QStringLiteral("title"), QStringLiteral("details")});
                activities += entry.values.value(QStringLiteral("title")).toString() + QStringLiteral(" | ") +
                              entry.values.value(QStringLiteral("details")).toString() + QLatin1Char('\n');
            }
            return activities.contains(QStringLiteral("bob added 1 file version."));
        },
        120000))
        << "A's activities do not show bob's change:\n"
        << activities.toStdString() << said();
    m_A.shot(QStringLiteral("8-activities"));
    // The interval's figures stand out from the window's white, not in it.
    const QString interval = m_A.item(QStringLiteral("activityInterval"), {QStringLiteral("text")})
                                 .values.value(QStringLiteral("text"))
                                 .toString();
    EXPECT_FALSE(interval.isEmpty() || interval.contains(QLatin1String("#ffffff"), Qt::CaseInsensitive))
        << interval.toStdString();
    ASSERT_TRUE(CDesktopActions::click(CDesktopProgram::trayIcon().center(), 3));
    ASSERT_TRUE(desktopWaitUntil([] { return CDesktopProgram::trayMenuShown(); }, 20000, 100))
        << "the tray menu did not open";
    m_A.shot(QStringLiteral("8-tray-menu"));
    // The menu grabs the keyboard: up from nothing chosen is its last entry,
    // "Quit".
    ASSERT_TRUE(CDesktopActions::key(QStringLiteral("Up")));
    ASSERT_TRUE(CDesktopActions::key(QStringLiteral("Return")));
    QProcess* first = m_A.process();
    ASSERT_TRUE(m_AWorld.waitForEnd(first, 120000)) << "A did not end after Quit";
    const QString log = m_A.output() + CKeldarineWorld::logText(m_AWorld.dataFile(QStringLiteral("logs")));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0) << log.right(20000).toStdString();
    expectNothingWentWrongUnseen({"Sanitizer", "runtime error:", "ASSERT", "Callstack for"});
    ASSERT_FALSE(HasFailure());
    passed(8, "A's activities show bob's change; the tray menu's Quit ended A "
              "with exit code 0, its log without "
              "\"ASSERT\", sanitizer report or QML warning");

    // ---- 9: A starts again, logs alice in by itself and shows the same
    // Space with its file
    ASSERT_TRUE(m_A.start()) << said();
    ASSERT_TRUE(m_A.waitForScreen(QStringLiteral("spaces"), 180000)) << "A did not come back logged in; " << said();
    if (!m_A.waitUntil([&] { return !(m_SpaceRow = rowTitled(QStringLiteral("spaceRow"), c_SpaceName)).isEmpty(); },
                       120000)) {
        m_A.shot(QStringLiteral("9-no-space"));
        FAIL() << "A's Spaces after the restart do not show \"" << c_SpaceName.toStdString() << "\"; " << said()
               << m_A.output().right(40000).toStdString();
    }
    ASSERT_TRUE(m_A.click(m_SpaceRow)) << said();
    ASSERT_TRUE(m_A.click(QStringLiteral("openSpaceButton"))) << said();
    ASSERT_TRUE(m_A.waitUntil([&] { return !rowTitled(QStringLiteral("fileRow"), c_FileName).isEmpty(); }, 120000))
        << "A's file list after the restart does not show " << c_FileName.toStdString() << "; " << said();
    EXPECT_EQ(fileSha(m_AFile), m_ChangedSha);
    m_A.shot(QStringLiteral("9-restarted"));
    ASSERT_TRUE(m_A.stop()) << said();
    passed(9, "A started again logged in, with the same Space and its file");
}

// The same flow through step 6 on the host stand-in, added in the settings
// as a personal host server: its Space is made by the encrypted create and
// speaks the older protocol. The programs reach it over HTTPS, whose
// certificate is made at the stand-in's start.
TEST_F(DesktopMilestone, aPersonSharesAFolderThroughTheWindowOverKl2)
{
    const QString serverPassword = QStringLiteral("host-pass-1");
    ASSERT_TRUE(m_Stage.startHost(QStringLiteral("3.5.3"), serverPassword)) << m_Stage.error().toStdString();
    m_Stage.addDistributorLine("ignore-ssl-errors=true");
    ASSERT_NO_FATAL_FAILURE(startAndLogIn());
    ASSERT_NO_FATAL_FAILURE(addPersonalServer(serverPassword));
    ASSERT_NO_FATAL_FAILURE(createAndInvite("the personal host server passed its test and was added in the settings"));
    ASSERT_NO_FATAL_FAILURE(shareAndChange());
    ASSERT_TRUE(m_A.stop()) << said();
    expectNothingWentWrongUnseen();
    std::cout << "A stopped cleanly, without a failed check or QML warning" << std::endl;
}

// The same steps on a server run by a hosting service that speaks the newer
// protocol, handed to alice as an access file: her Space is made by the
// hosting service, and every log and blob request goes the newer way.
TEST_F(DesktopMilestone, aPersonSharesAFolderThroughTheWindowOverZoda3)
{
    QElapsedTimer took;
    took.start();
    QUrl serverUrl;
    ASSERT_NO_FATAL_FAILURE(startHostingService(m_Stage, c_Alice, serverUrl));
    const QString accessFile = m_AWorld.homeFile(QStringLiteral("Hosted.klsa"));
    ASSERT_TRUE(writeServerAccessFile(accessFile, c_Alice, serverUrl));
    ASSERT_NO_FATAL_FAILURE(startAndLogIn());
    ASSERT_NO_FATAL_FAILURE(importHostedServer(accessFile));
    ASSERT_NO_FATAL_FAILURE(createAndInvite("the hosted server came in through its access file"));
    ASSERT_NO_FATAL_FAILURE(shareAndChange());
    ASSERT_TRUE(m_A.stop()) << said();
    expectNothingWentWrongUnseen();
    expectZoda3Transfers(m_Stage.host().stateDir());
    std::cout << "the run over the hosting service took " << took.elapsed() / 1000 << " s" << std::endl;
}

} // namespace
