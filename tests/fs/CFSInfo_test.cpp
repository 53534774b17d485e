#include "fs/CFSInfo.h"
#include "fs/CFSLock.h"
#include "support/CLogCapture.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString statField(const QString& format, const QString& path)
{
    QProcess stat;
    stat.start(QStringLiteral("stat"), {QStringLiteral("-c"), format, path});
    stat.waitForFinished(10000);
    return QString::fromLocal8Bit(stat.readAllStandardOutput()).trimmed();
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A child process that holds a file open the way a shell redirection does
// ("<" to read, ">>" to append) until the test ends.
class CFileHolder
{
public:
    CFileHolder(const QString& path, const char* redirection)
    {
        const QString script = QStringLiteral("exec 3%1\"$1\" || exit 1; echo ready; exec sleep 30")
                                   .arg(QLatin1String(redirection));
        m_Process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), path});
        m_Ready = m_Process.waitForReadyRead(10000) && m_Process.readAllStandardOutput().startsWith("ready");
    }
    ~CFileHolder()
    {
        m_Process.kill();
        m_Process.waitForFinished(10000);
    }
    bool ready() const { return m_Ready; }

private:
    QProcess m_Process;
    bool m_Ready = false;
};

class CFSInfoTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_Dir.isValid()); }
    void TearDown() override { CFSInfo::setDescriptorNameLookup(nullptr); }

    QString path(const QString& name) const { return m_Dir.filePath(name); }

    QTemporaryDir m_Dir;
};

TEST_F(CFSInfoTest, errorRecordStartsEmptyAndKeepsTheLastFailure)
{
    CFSInfo info(CPath(path("missing")));
    EXPECT_EQ(info.getLastErrorCode(), 0);
    EXPECT_EQ(info.getLastErrorString(), QString());

    CLogCapture log(CLog::LL_Warning);
    EXPECT_EQ(info.fsID(), 0u);
    EXPECT_EQ(info.getLastErrorCode(), ENOENT);
    EXPECT_EQ(info.getLastErrorString(), QStringLiteral("No such file or directory"));
}

TEST_F(CFSInfoTest, fsIDIsTheInodeOfTheEntryItself)
{
    ASSERT_TRUE(writeBytes(path("f"), "x"));
    ASSERT_EQ(::symlink(path("f").toLocal8Bit().constData(), path("l").toLocal8Bit().constData()), 0);

    EXPECT_EQ(QString::number(CFSInfo(CPath(path("f"))).fsID()), statField(QStringLiteral("%i"), path("f")));
    const quint64 linkID = CFSInfo(CPath(path("l"))).fsID();
    EXPECT_EQ(QString::number(linkID), statField(QStringLiteral("%i"), path("l")));
    EXPECT_NE(linkID, CFSInfo(CPath(path("f"))).fsID());
}

TEST_F(CFSInfoTest, fsIDOfAMissingPathIsZeroWithOneCriticalLine)
{
    CLogCapture log(CLog::LL_Warning);
    EXPECT_EQ(CFSInfo(CPath(path("missing"))).fsID(), 0u);
    ASSERT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 1);
    EXPECT_TRUE(log.records().first().message.contains(path("missing")));
}

TEST_F(CFSInfoTest, attributesAreInertOnLinux)
{
    ASSERT_TRUE(writeBytes(path("f"), "x"));
    const QString mode = statField(QStringLiteral("%a"), path("f"));
    CFSInfo info(CPath(path("f")));
    EXPECT_EQ(info.attributes(), CFSInfo::Attributes());
    EXPECT_TRUE(info.attribute(CFSInfo::Attributes()));
    EXPECT_FALSE(info.attribute(CFSInfo::Hidden));
    EXPECT_TRUE(info.setAttributes(CFSInfo::ReadOnly));
    EXPECT_EQ(info.attributes(), CFSInfo::Attributes());
    {
        CTemporaryAttributeRemover remover(&info, CFSInfo::ReadOnly | CFSInfo::Hidden);
    }
    EXPECT_EQ(statField(QStringLiteral("%a"), path("f")), mode);
}

TEST_F(CFSInfoTest, setTimeStampsWithOnlyACreationTimeTouchesNothing)
{
    ASSERT_TRUE(writeBytes(path("f"), "x"));
    const QString before = statField(QStringLiteral("%Y %X"), path("f"));
    CFSInfo info(CPath(path("f")));
    EXPECT_FALSE(info.setCreated(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC)));
    EXPECT_FALSE(info.setTimeStamps(QDateTime(), QDateTime(), QDateTime()));
    EXPECT_EQ(statField(QStringLiteral("%Y %X"), path("f")), before);
}

TEST_F(CFSInfoTest, setTimeStampsKeepsTimesOutsideThe32BitRange)
{
    ASSERT_TRUE(writeBytes(path("f"), "x"));
    CFSInfo info(CPath(path("f")));
    const struct {
        qint64 modified;
        qint64 read;
    } cases[] = {
        {-315619200, 86400},        // 1960 and 1970-01-02
        {7258118400, 4102444800},   // 2200 and 2100
        {1700000000, 1700000001},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(info.setTimeStamps(QDateTime(), QDateTime::fromSecsSinceEpoch(c.modified, Qt::UTC),
                                       QDateTime::fromSecsSinceEpoch(c.read, Qt::UTC)));
        EXPECT_EQ(statField(QStringLiteral("%Y %X"), path("f")),
                  QStringLiteral("%1 %2").arg(c.modified).arg(c.read));
    }
    // One of the two alone leaves the other as it is; equal times need no write.
    ASSERT_TRUE(info.setLastModified(QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC)));
    EXPECT_EQ(statField(QStringLiteral("%Y %X"), path("f")), QStringLiteral("1600000000 1700000001"));
    EXPECT_TRUE(info.setLastRead(QDateTime::fromSecsSinceEpoch(1700000001, Qt::UTC)));
}

TEST_F(CFSInfoTest, setTimeStampsOnALinkLeavesItsTargetAlone)
{
    ASSERT_TRUE(writeBytes(path("f"), "x"));
    ASSERT_EQ(::symlink(path("f").toLocal8Bit().constData(), path("l").toLocal8Bit().constData()), 0);
    ASSERT_TRUE(CFSInfo(CPath(path("f"))).setLastModified(QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC)));

    ASSERT_TRUE(CFSInfo(CPath(path("l"))).setLastModified(QDateTime::fromSecsSinceEpoch(1400000000, Qt::UTC)));
    EXPECT_EQ(statField(QStringLiteral("%Y"), path("l")), QStringLiteral("1400000000"));
    EXPECT_EQ(statField(QStringLiteral("%Y"), path("f")), QStringLiteral("1500000000"));
}

// A path that is gone (or may not be read) is a question the caller answers
// otherwise: a log line, not a Critical one at every look; a path that
// cannot be opened for another reason (a loop of links) stays Critical.
TEST_F(CFSInfoTest, existsCSOfAMissingPathDoesNotAnswerAndLogsOnce)
{
    CLogCapture log(CLog::LL_Debug);
    bool answered = true;
    EXPECT_FALSE(CFSInfo(CPath(path("missing"))).existsCS(answered));
    EXPECT_FALSE(answered);
    EXPECT_TRUE(log.withTag(QStringLiteral("[Critical]")).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("missing")), 1);

    ASSERT_EQ(::symlink(path("loop").toLocal8Bit().constData(), path("loop").toLocal8Bit().constData()), 0);
    answered = true;
    EXPECT_FALSE(CFSInfo(CPath(path("loop"))).existsCS(answered));
    EXPECT_FALSE(answered);
    EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 1);
}

TEST_F(CFSInfoTest, existsCSAnswersForExactNamesFilesFoldersAndFifos)
{
    ASSERT_TRUE(QDir(m_Dir.path()).mkdir(QStringLiteral("Folder")));
    ASSERT_TRUE(writeBytes(path("Folder/File.txt"), "x"));
    // A FIFO without a writer: a blocking open would never return.
    ASSERT_EQ(::mkfifo(path("pipe").toLocal8Bit().constData(), 0600), 0);

    for (const char* name : {"Folder", "Folder/File.txt", "pipe"}) {
        bool answered = false;
        EXPECT_TRUE(CFSInfo(CPath(path(QLatin1String(name)))).existsCS(answered)) << name;
        EXPECT_TRUE(answered) << name;
    }
}

TEST_F(CFSInfoTest, existsCSOnACaseInsensitiveMount)
{
    ASSERT_TRUE(writeBytes(path("Report.txt"), "x"));
    const QByteArray otherCase = path("REPORT.txt").toLocal8Bit();
    const struct {
        const char* description;
        QByteArray kernelName;
        bool answered;
        bool exists;
    } cases[] = {
        {"the kernel names it in another case", otherCase, true, false},
        {"the kernel gives no name", QByteArray(), false, false},
        {"the kernel names another file", path("elsewhere").toLocal8Bit(), false, false},
        {"the kernel names it exactly", path("Report.txt").toLocal8Bit(), true, true},
    };
    for (const auto& c : cases) {
        const QByteArray name = c.kernelName;
        CFSInfo::setDescriptorNameLookup([name](int) { return name; });
        bool answered = !c.answered;
        EXPECT_EQ(CFSInfo(CPath(path("Report.txt"))).existsCS(answered), c.exists) << c.description;
        EXPECT_EQ(answered, c.answered) << c.description;
    }
}

// ---- Locks and open-file checks --------------------------------------------

TEST_F(CFSInfoTest, lockCallsSucceedWithoutLocking)
{
    CFSLock lock(CPath(path("f")));
    EXPECT_TRUE(lock.lockExclusive());
    EXPECT_EQ(lock.lockMode(), 0);
    EXPECT_TRUE(lock.tryLockShared());
    EXPECT_EQ(lock.lockMode(), 0);
}

TEST_F(CFSInfoTest, checksTellHowOtherProcessesHoldTheFile)
{
    ASSERT_TRUE(writeBytes(path("f"), "x"));
    CFSLock lock(CPath(path("f")));
    EXPECT_TRUE(lock.checkLockShared());
    EXPECT_TRUE(lock.checkLockExclusive());
    {
        CFileHolder reader(path("f"), "<");
        ASSERT_TRUE(reader.ready());
        EXPECT_TRUE(lock.checkLockShared());
        EXPECT_FALSE(lock.checkLockExclusive());
    }
    {
        CFileHolder writer(path("f"), ">>");
        ASSERT_TRUE(writer.ready());
        EXPECT_FALSE(lock.checkLockShared());
        EXPECT_FALSE(lock.checkLockExclusive());
    }
    EXPECT_TRUE(lock.checkLockExclusive());
}

TEST_F(CFSInfoTest, aFileDeepInTheTreeIsSeenOpen)
{
    // More than the 259 bytes a fixed link buffer would hold.
    QString folder = m_Dir.path();
    while (folder.size() < 300)
        folder += QStringLiteral("/") + QString(60, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/file.txt");
    ASSERT_TRUE(writeBytes(file, "x"));

    CFileHolder reader(file, "<");
    ASSERT_TRUE(reader.ready());
    EXPECT_FALSE(CFSLock(CPath(file)).checkLockExclusive());
    EXPECT_EQ(runThroughProc(CPath(file)) & 0x1B6, 0x100u);
}

TEST_F(CFSInfoTest, aFileOpenedThroughALinkIsSeenUnderItsRealName)
{
    ASSERT_TRUE(writeBytes(path("f"), "x"));
    ASSERT_EQ(::symlink(path("f").toLocal8Bit().constData(), path("l").toLocal8Bit().constData()), 0);
    CFileHolder reader(path("l"), "<");
    ASSERT_TRUE(reader.ready());
    EXPECT_TRUE(CFSLock(CPath(path("l"))).checkLockExclusive());
    EXPECT_FALSE(CFSLock(CPath(path("f"))).checkLockExclusive());
}

} // namespace
