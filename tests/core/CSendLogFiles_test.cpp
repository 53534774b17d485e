// The support request against the operator stand-in's "/upload.php": the
// form's fields in order and escaped, the archive with info.txt and the
// logs, the request without logs, the failures and their messages, and the
// state and message that the GUI reads while another thread changes them.
#include "core/CSendLogFiles.h"

#include "COperatorServiceTest.h"

#include "RegServerCom/ALoginAccount.h"
#include "IniFile/CVersionNumber.h"
#include "RegServerCom/CRegServer.h"
#include "kernel/CSettings.h"
#include "support/CRegStandIn.h"
#include "support/EventWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

class CSendLogFilesTest : public COperatorServiceTest
{
protected:
    void SetUp() override
    {
        COperatorServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        m_LogFolder = CSettings::instance()->localLogsFolder().absolutePathAndName();
        ASSERT_TRUE(QDir().mkpath(m_LogFolder));
        QFile log(m_LogFolder + QStringLiteral("/client.log"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
        log.write("a line of the log\n");
        m_Send.initialize();
    }

    // Runs the event loop until the upload has ended.
    void finish()
    {
        serveEventsUntil([this] { return m_Send.state() != CSendLogFiles::S_Sending; }, 60000, 50);
        ASSERT_NE(m_Send.state(), CSendLogFiles::S_Sending) << "the upload did not end";
    }
    static QJsonArray uploads()
    {
        return s_Server->control("GET", QStringLiteral("dump")).value(QStringLiteral("uploads")).toArray();
    }
    static QJsonObject lastUploadRequest()
    {
        const QList<QJsonObject> found = requestsTo(QStringLiteral("/upload.php"));
        return found.isEmpty() ? QJsonObject() : found.last();
    }
    static QStringList names(const QJsonArray& fields)
    {
        QStringList out;
        for (const QJsonValue& f : fields)
            out << f.toArray().at(0).toString();
        return out;
    }

    QString m_LogFolder;
    CSendLogFiles m_Send;
};

} // namespace

TEST_F(CSendLogFilesTest, uploadsTheFormAndTheArchiveOfTheLogs)
{
    m_Send.reset({QStringLiteral("1: \"https://host.example.org/space/1\""), QStringLiteral("2: \"dav://d/x\"")});
    m_Send.setContactName(QStringLiteral("a & <b>"));
    m_Send.setDescription(QStringLiteral("it \"stopped\""));
    QTemporaryDir extra;
    ASSERT_TRUE(extra.isValid());
    QFile attachment(extra.filePath(QStringLiteral("crash.txt")));
    ASSERT_TRUE(attachment.open(QIODevice::WriteOnly));
    attachment.write("dump");
    attachment.close();
    m_Send.setAttachments({CPath(attachment.fileName()), CPath(extra.filePath(QStringLiteral("missing.txt")))});

    QSignalSpy states(&m_Send, &CSendLogFiles::stateChanged);
    ASSERT_TRUE(m_Send.prepareLogs());
    EXPECT_EQ(m_Send.state(), CSendLogFiles::S_Prepared);
    EXPECT_TRUE(m_Send.getFileName().contains(QRegularExpression(QStringLiteral("^moravelle-logs_\\d{8}_\\d{6}\\.zip$"))))
        << m_Send.getFileName().toStdString();
    const QString archive = m_Send.archivePath().absolutePathAndName();
    EXPECT_TRUE(QFileInfo::exists(archive));

    // info.txt: the facts with their labels, no contact details.
    QFile info(m_LogFolder + QStringLiteral("/info.txt"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(info.readAll()).split(QLatin1Char('\n'));
    const QString rule(37, QLatin1Char('-'));
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], rule);
    EXPECT_EQ(lines[1], QStringLiteral("Keldarine Support Request Information"));
    EXPECT_EQ(lines[2], rule);
    EXPECT_EQ(lines[3], QStringLiteral("Version:").leftJustified(28) + CVersionNumber().toGuiString(true));
    EXPECT_TRUE(lines.contains(QStringLiteral("Space URLS:").leftJustified(28)));
    EXPECT_TRUE(lines.contains(QStringLiteral("\t1: \"https://host.example.org/space/1\"")));
    EXPECT_EQ(lines.at(lines.size() - 2), rule);
    EXPECT_TRUE(lines.last().isEmpty()) << "every line ends with a line feed";
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("a & <b>")));

    ASSERT_TRUE(m_Send.sendLogs());
    finish();
    EXPECT_EQ(m_Send.state(), CSendLogFiles::S_Sent) << m_Send.errorMessage().toStdString();
    EXPECT_EQ(states.count(), 4) << "preparing, prepared, sending, sent";

    const QJsonArray all = uploads();
    ASSERT_EQ(all.size(), 1);
    const QJsonObject upload = all[0].toObject();
    const QJsonArray fields = upload.value(QStringLiteral("fields")).toArray();
    EXPECT_EQ(names(fields), (QStringList{"version", "OS", "usb", "language", "deviceName", "userName",
                                           "registrationEmail", "contactPerson", "description", "sentByKLClient"}));
    EXPECT_EQ(fields[7].toArray().at(1).toString(), QStringLiteral("a &amp; &lt;b&gt;"));
    EXPECT_EQ(fields[8].toArray().at(1).toString(), QStringLiteral("it &quot;stopped&quot;"));
    EXPECT_EQ(fields[9].toArray().at(1).toString(), QStringLiteral("yes"));
    EXPECT_EQ(upload.value(QStringLiteral("filename")).toString(), QStringLiteral("Moravelle-logs.zip"));
    QStringList entries;
    for (const QJsonValue& e : upload.value(QStringLiteral("entries")).toArray())
        entries << QFileInfo(e.toString()).fileName();
    EXPECT_TRUE(entries.contains(QStringLiteral("info.txt"))) << entries.join(',').toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("client.log"))) << entries.join(',').toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("crash.txt"))) << entries.join(',').toStdString();
    EXPECT_TRUE(lastUploadRequest().value(QStringLiteral("closed")).toBool());

    m_Send.onFinished();
    EXPECT_EQ(m_Send.state(), CSendLogFiles::S_Finished);
    EXPECT_FALSE(QFileInfo::exists(archive)) << "the archive goes with the request";
}

TEST_F(CSendLogFilesTest, withoutLogsOnlyTheFieldsAreSentAndTheBodyIsClosed)
{
    m_Send.setContactTel(QStringLiteral("old"));
    m_Send.reset({QStringLiteral("1: \"x\"")});
    EXPECT_TRUE(m_Send.contactTel().isEmpty()) << "reset forgets earlier contacts";
    EXPECT_EQ(m_Send.getField(CSendLogFiles::F_SpaceUrls), QStringLiteral("\n\t1: \"x\""));
    m_Send.setContactEmail(QString());
    m_Send.setAttachLogFiles(false);

    QSignalSpy states(&m_Send, &CSendLogFiles::stateChanged);
    EXPECT_TRUE(m_Send.prepareLogs());
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(m_Send.state(), CSendLogFiles::S_Initialized);
    ASSERT_TRUE(m_Send.sendLogs());
    finish();
    EXPECT_EQ(m_Send.state(), CSendLogFiles::S_Sent);

    const QJsonObject upload = uploads().at(0).toObject();
    const QStringList sent = names(upload.value(QStringLiteral("fields")).toArray());
    EXPECT_EQ(sent.last(), QStringLiteral("sentByKLClient"));
    EXPECT_TRUE(sent.contains(QStringLiteral("contactEmail"))) << "set empty is still sent";
    EXPECT_FALSE(sent.contains(QStringLiteral("contactPerson")));
    EXPECT_FALSE(sent.contains(QStringLiteral("contactTel")));
    EXPECT_TRUE(upload.value(QStringLiteral("filename")).toString().isEmpty());
    EXPECT_TRUE(lastUploadRequest().value(QStringLiteral("closed")).toBool());
}

TEST_F(CSendLogFilesTest, failuresEndAbortedWithTheirMessages)
{
    // Not prepared: no archive to read, nothing posted.
    m_Send.reset({QStringLiteral("1: \"x\"")});
    EXPECT_FALSE(m_Send.sendLogs());
    EXPECT_EQ(m_Send.state(), CSendLogFiles::S_Aborted);
    EXPECT_EQ(m_Send.errorMessage(), QStringLiteral("Failed to read zip file."));
    EXPECT_TRUE(uploads().isEmpty());

    // The server fails the upload.
    ASSERT_TRUE(s_Server->addFault({{QStringLiteral("path"), QStringLiteral("upload")},
                                    {QStringLiteral("action"), QStringLiteral("http")},
                                    {QStringLiteral("status"), 500},
                                    {QStringLiteral("count"), 0}}));
    ASSERT_TRUE(m_Send.prepareLogs());
    ASSERT_TRUE(m_Send.sendLogs());
    finish();
    EXPECT_EQ(m_Send.state(), CSendLogFiles::S_Aborted);
    EXPECT_TRUE(m_Send.errorMessage().startsWith(QStringLiteral("Failed to upload: ")))
        << m_Send.errorMessage().toStdString();

    // A missing attachment is skipped.
    QTemporaryDir extra;
    ASSERT_TRUE(extra.isValid());
    m_Send.setAttachments({CPath(extra.filePath(QStringLiteral("gone.txt")))});
    EXPECT_TRUE(m_Send.prepareLogs()) << "a missing attachment is skipped";
    m_Send.onAbort();
    EXPECT_EQ(m_Send.state(), CSendLogFiles::S_Aborted);
    EXPECT_TRUE(m_Send.errorMessage().isEmpty());
}

TEST_F(CSendLogFilesTest, stateAndMessageChangeTogetherAndSignalOnlyOnAChange)
{
    QSignalSpy states(&m_Send, &CSendLogFiles::stateChanged);
    m_Send.setState(CSendLogFiles::S_Aborted, QStringLiteral("first"));
    m_Send.setState(CSendLogFiles::S_Aborted, QStringLiteral("second"));
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(m_Send.errorMessage(), QStringLiteral("second"));

    // A slot of the signal may read the object (the lock is let go first,
    // and readers on other threads see the state and its message together).
    CSendLogFiles::State seen = CSendLogFiles::S_Initialized;
    QObject::connect(&m_Send, &CSendLogFiles::stateChanged, [this, &seen](int) { seen = m_Send.state(); });
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    QThread* reader = QThread::create([this, &stop, &mismatches] {
        const QDeadlineTimer watchdog(60000);
        while (!stop.load() && !watchdog.hasExpired()) {
            const CSendLogFiles::State s = m_Send.state();
            const QString message = m_Send.errorMessage();
            Q_UNUSED(s)
            if (!message.isEmpty() && message != QStringLiteral("Zip error: 7") && message != QStringLiteral("second"))
                ++mismatches;
        }
    });
    reader->start();
    for (int i = 0; i < 20000; ++i) {
        m_Send.setState(CSendLogFiles::S_Aborted, QStringLiteral("Zip error: 7"));
        m_Send.setState(CSendLogFiles::S_Sending, QString());
    }
    stop.store(true);
    ASSERT_TRUE(reader->wait(60000));
    delete reader;
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(seen, CSendLogFiles::S_Sending);
}

TEST_F(CSendLogFilesTest, aRequestEndingAfterItWasFinishedChangesNothing)
{
    m_Send.reset({QStringLiteral("1: \"x\"")});
    // Twice in a row, within the same second as a rule: the same archive name.
    ASSERT_TRUE(m_Send.prepareLogs());
    ASSERT_TRUE(m_Send.prepareLogs()) << m_Send.errorMessage().toStdString();

    ASSERT_TRUE(s_Server->addFault({{QStringLiteral("path"), QStringLiteral("upload")},
                                    {QStringLiteral("action"), QStringLiteral("hold")}}));
    ASSERT_TRUE(m_Send.sendLogs());
    // The request goes out from this thread's event loop.
    serveEventsUntil([] { return s_Server->heldRequests() >= 1; }, 60000, 50);
    ASSERT_EQ(s_Server->heldRequests(), 1);
    m_Send.onFinished();
    s_Server->releaseHeld();
    // The server has answered the held request once it logs it; whatever
    // the client still had queued for it is delivered after that.
    serveEventsUntil([] { return !lastUploadRequest().isEmpty(); }, 60000, 50);
    ASSERT_FALSE(lastUploadRequest().isEmpty());
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(m_Send.state(), CSendLogFiles::S_Finished);
    EXPECT_TRUE(m_Send.errorMessage().isEmpty()) << m_Send.errorMessage().toStdString();
}
