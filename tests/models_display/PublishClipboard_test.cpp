// Publishing a version from the file list against the host stand-in (a
// ZODa3 host at 3.7.5), with the link read back from the X clipboard by
// xclip as another program would paste it: one "puburl" request, no link password for the empty text the page hands
// over, the key "k" on the clipboard and nowhere in the log; a refused
// publication leaves the clipboard and the Space's queue as they were.
//
// The stand-in answers "puburl" only for a public copy it holds; the test
// places the version's copy there as the upload after the event would.

#include "core/CSpace.h"
#include "events/CEvent.h"
#include "gui/CKeyboardHelper.h"
#include "models/CFileListModel.h"
#include "sync/CGuiEventManager.h"

#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr quint32 kPublishSpace = 3;

class PublishClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            GTEST_SKIP() << "xclip is not installed (package xclip): the clipboard cannot be read back";
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
        ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(
            m_World->addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()), QStringLiteral("3.7.5")));
        const QString root = m_Dir.filePath(QStringLiteral("space"));
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(m_World->addSpace(
            kPublishSpace,
            {{QStringLiteral("SpaceRoot"), root},
             {QStringLiteral("URL"), QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(m_Host.port())}}));
        ASSERT_TRUE(m_World->addLocalMember(kPublishSpace, 10, QStringLiteral("alice"), 0x7FF));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS, TrashTime, TrasherID) VALUES "
                           "(1, 3, 5010, 5, 1.0e12, ?, '', '/', 0, 0, 0, 0), "
                           "(5, 3, 5010, 4, 1.0e12, ?, '/', 'a.txt', 50, 50, 0, 0)"),
            {QByteArray(32, 'R'), QByteArray::number(5).rightJustified(32, 'F')}));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, "
                           "Flags, Fingerprint, GlobalID, ResourceID) VALUES (50, 3, 5, 5010, 1000.0, 5, 1, 0, ?, ?, "
                           "'RES50')"),
            {QByteArray(16, 'f'), QByteArray::number(50).rightJustified(32, 'V')}));
        m_World->reload();
        ASSERT_TRUE(m_World->space(kPublishSpace));
        ASSERT_TRUE(m_World->space(kPublishSpace)->isServer375orLater());
        m_Model = std::make_unique<CFileListModel>(1, QStringLiteral("S"), QStringLiteral("S"), QStringLiteral("S"),
                                                   CSpaceListModel::ActiveSpace, false, CSpaceListModel::ActiveSpaces,
                                                   CAbstractListModel::SSID_None, QStringLiteral("file"));
    }
    void TearDown() override
    {
        m_Model.reset();
        drainFetch(10000);
        if (m_World && m_World->space(kPublishSpace))
            gui()->removeAll();
        m_World.reset();
    }

    CGuiEventManager* gui() const { return m_World->space(kPublishSpace)->getGuiEventManager(); }
    int puburlRequests(QString* lastPath = nullptr) const
    {
        int count = 0;
        for (const QJsonObject& line : m_Host.requestLog()) {
            const QString path = line.value(QStringLiteral("path")).toString();
            if (!path.contains(QStringLiteral("/puburl/")))
                continue;
            ++count;
            if (lastPath)
                *lastPath = path;
        }
        return count;
    }
    // What another program pastes: xclip asks this process, which answers
    // from its event loop, so the loop runs while xclip waits.
    static QString pasted()
    {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                              QStringLiteral("clipboard")});
        if (!xclip.waitForStarted(5000))
            return QStringLiteral("<xclip did not start>");
        modelsWaitUntil([&xclip] { return xclip.state() == QProcess::NotRunning; }, 10000);
        return QString::fromUtf8(xclip.readAllStandardOutput());
    }

    CTestSettings m_Settings;
    QTemporaryDir m_Dir;
    CHostStandIn m_Host;
    std::unique_ptr<CTestSpaces> m_World;
    CTestDataModels m_Started;
    std::unique_ptr<CFileListModel> m_Model;
};

} // namespace

TEST_F(PublishClipboardTest, theLinkWithItsKeyGoesToTheClipboardOnly)
{
    const CStandInProcess::CReply placed = m_Host.request(
        "PUT", "/_standin/blob/42/public/" + QByteArray::number(50).rightJustified(32, 'V') + "/a.txt", "hello");
    ASSERT_EQ(placed.status, 200);
    CKeyboardHelper::instance()->copyTextToClipboard(QStringLiteral("before"));
    ASSERT_EQ(pasted(), QStringLiteral("before"));

    CLogCapture log(CLog::LL_Debug);
    // The page's empty password field: no link password.
    m_Model->publishVersion(50, QDateTime(), QStringLiteral(""), true, true);
    ASSERT_TRUE(modelsWaitUntil([&] { return gui()->getOpenEvents().size() == 1; }, 20000))
        << log.messages().join(QLatin1Char('\n')).toStdString();
    const CEvent published = gui()->getOpenEvents().first();
    EXPECT_EQ(published.getEventType(), CEventType::ET_SetPublishData);
    QString path;
    EXPECT_EQ(puburlRequests(&path), 1);
    EXPECT_FALSE(path.contains(QStringLiteral("/u_p~"))) << path.toStdString();

    QString link;
    ASSERT_TRUE(modelsWaitUntil(
        [&] {
            link = pasted();
            return link != QStringLiteral("before");
        },
        10000));
    const QUrl url(link, QUrl::StrictMode);
    ASSERT_TRUE(url.isValid()) << link.toStdString();
    EXPECT_EQ(url.toString(QUrl::FullyEncoded), link);
    const QString key = QUrlQuery(url).queryItemValue(QStringLiteral("k"));
    ASSERT_FALSE(key.isEmpty()) << link.toStdString();
    EXPECT_EQ(log.count(key), 0);
    EXPECT_EQ(log.count(link), 0);

    // What the person who gets the link downloads: the published copy.
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--fail"), link});
    ASSERT_TRUE(curl.waitForStarted(5000));
    ASSERT_TRUE(modelsWaitUntil([&curl] { return curl.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
    EXPECT_EQ(curl.readAllStandardOutput(), QByteArray("hello"));
}

TEST_F(PublishClipboardTest, aRefusedPublicationLeavesClipboardAndQueueAlone)
{
    CKeyboardHelper::instance()->copyTextToClipboard(QStringLiteral("kept"));
    ASSERT_EQ(pasted(), QStringLiteral("kept"));
    int status = 0;
    m_Host.control("POST", QStringLiteral("faults"),
                   {{QStringLiteral("rules"),
                     QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("/puburl/")},
                                            {QStringLiteral("action"), QStringLiteral("exception")},
                                            {QStringLiteral("err"), -25025},
                                            {QStringLiteral("count"), 0}}}}},
                   &status);
    ASSERT_EQ(status, 200);

    CLogCapture log;
    m_Model->publishVersion(50, QDateTime::currentDateTimeUtc().addDays(3), QStringLiteral("pw"), true, true);
    EXPECT_TRUE(modelsWaitUntil([&] { return puburlRequests() == 1; }, 20000))
        << log.messages().join(QLatin1Char('\n')).toStdString();
    drainFetch(20000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(gui()->getOpenEvents().isEmpty());
    EXPECT_EQ(pasted(), QStringLiteral("kept"));
}
