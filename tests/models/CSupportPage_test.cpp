#include "models/CSupportPage.h"

#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "models/CModelDataFetcherController.h"

#include "support/CLoopbackResponder.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The account of the Space world, with the support upload going to a
// responder on 127.0.0.1.
class CSupportAccount : public CTestLoginAccount
{
public:
    QString getLogUploadUrl() const override { return m_UploadUrl; }
    QString m_UploadUrl;
};

class SupportPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The logs lie in this test's home, not in the one an earlier test
        // loaded the settings for (gone with it, and made again by the
        // writes, it stayed behind).
        m_Settings.load();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(m_Upload.isListening());
        m_Upload.setSilent(true);
        m_Account->m_UploadUrl = m_Upload.url(QStringLiteral("/upload.php")).toString();
        // The registration client installs itself as the account when it is
        // first made (the request's facts ask it): it comes first.
        ASSERT_NE(CKernel::sRegServer(), nullptr);
        ALoginAccount::install(m_Account);
        ASSERT_TRUE(m_World->addSpace(1, {{QStringLiteral("URL"), QStringLiteral("davs://u:secret@h/dav/s1")}}));
        m_World->reload();
        m_LogFolder = CSettings::instance()->localLogsFolder().absolutePathAndName();
        ASSERT_TRUE(QDir().mkpath(m_LogFolder));
    }
    void TearDown() override
    {
        m_Upload.answerPending();
        m_World.reset();
    }

    bool writeLog(const QString& name, qint64 bytes)
    {
        QFile log(m_LogFolder + QLatin1Char('/') + name);
        if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // Hard to compress: each block differs.
        QByteArray block(1 << 16, '\0');
        for (qint64 written = 0; written < bytes; written += block.size()) {
            for (int i = 0; i < block.size(); i += 4) {
                const quint32 value = static_cast<quint32>((written + i) * 2654435761u);
                memcpy(block.data() + i, &value, 4);
            }
            if (log.write(block) != block.size())
                return false;
        }
        return true;
    }
    // Waits until FETCH has served everything posted before.
    static bool drainSupportFetch() { return drainFetch(60000); }

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    std::shared_ptr<CSupportAccount> m_Account = std::make_shared<CSupportAccount>();
    CLoopbackResponder m_Upload;
    QString m_LogFolder;
};

// Every entry of the newest archive in the folder of logs to send.
QMap<QString, QByteArray> sentArchive()
{
    QString newest;
    QDirIterator it(CSettings::instance()->localLogsForSend().absolutePathAndName(), {QStringLiteral("*.zip")},
                    QDir::Files);
    while (it.hasNext())
        newest = it.next();
    QMap<QString, QByteArray> result;
    QuaZip zip(newest);
    if (!zip.open(QuaZip::mdUnzip))
        return result;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        file.open(QIODevice::ReadOnly);
        result.insert(zip.getCurrentFileName(), file.readAll());
    }
    return result;
}

}  // namespace

// "No passwords": the Space lines of the request name the Space's server
// without the password its address holds, in the page and in the zip.
TEST_F(SupportPageTest, requestCarriesSpaceLinesWithoutPasswords)
{
    ASSERT_TRUE(writeLog(QStringLiteral("client.log"), 1024));
    CSupportPage page;
    ASSERT_TRUE(modelsWaitUntil([&]() { return page.getField(CSendLogFiles::F_SpaceUrls).contains(QStringLiteral("h/dav/s1")); }, 10000));
    EXPECT_FALSE(page.getField(CSendLogFiles::F_SpaceUrls).contains(QStringLiteral("secret")));

    page.setContactName(QStringLiteral("Anna"));
    page.setDescription(QStringLiteral("it does not sync"));
    QSignalSpy received(&m_Upload, &CLoopbackResponder::requestReceived);
    page.send();
    ASSERT_TRUE(received.wait(60000));
    ASSERT_TRUE(modelsWaitUntil([&]() { return page.state() == CSendLogFiles::S_Sending; }, 10000));

    const QMap<QString, QByteArray> entries = sentArchive();
    ASSERT_FALSE(entries.isEmpty());
    bool spaceLine = false;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        EXPECT_FALSE(it.value().contains("secret")) << it.key().toStdString();
        spaceLine |= it.value().contains("h/dav/s1");
    }
    EXPECT_TRUE(spaceLine);
    EXPECT_FALSE(m_Upload.requestLines().isEmpty());
}

// A page closed while its logs are zipped on FETCH: the zip's work touches
// no page (ASan would see it), and nothing is uploaded.
TEST_F(SupportPageTest, pageClosedDuringTheZipUploadsNothing)
{
    ASSERT_TRUE(writeLog(QStringLiteral("big.log"), qint64(96) << 20));
    QPointer<CSupportPage> page = new CSupportPage();
    ASSERT_TRUE(modelsWaitUntil([&]() { return !page->getField(CSendLogFiles::F_SpaceUrls).isEmpty(); }, 10000));
    QSignalSpy received(&m_Upload, &CLoopbackResponder::requestReceived);
    page->send();
    ASSERT_TRUE(modelsWaitUntil([&]() { return page->state() == CSendLogFiles::S_Preparing; }, 10000));
    delete page.data();
    // The upload step would have been queued before the barrier's answer.
    ASSERT_TRUE(drainSupportFetch());
    EXPECT_FALSE(received.wait(1000));
    EXPECT_EQ(m_Upload.requestCount(), 0);
}
