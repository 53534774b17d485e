// The program killed (SIGKILL) in the middle of an upload and started again,
// as a person's machine may lose it: a big file moved into a Space made from
// the window on apache's WebDAV, the program killed once the file's blob has
// begun to arrive on apache's disk, then started again. It comes back logged
// in, the blob arrives whole, the Space's log gets the message that follows
// it, the window lists the file once with one version, and the program ends
// normally with a log free of assertions and sanitizer reports.
#include "DesktopScreensStage.h"

#include "support/DesktopWait.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <csignal>
#include <sys/types.h>

namespace {

class DesktopKill : public DesktopScreensStage
{
protected:
    // The Space's folder on apache's disk: the one folder below the served
    // tree with a message log (a deleted Space's folder does not count).
    QString davSpaceFolder()
    {
        QDirIterator it(m_Stage.dav().root(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            const QString parent = entry.absolutePath();
            if (entry.fileName() == QLatin1String("log") && !parent.endsWith(QLatin1String("_deleted")))
                return parent;
        }
        return QString();
    }

    // What the Space's blob folder holds: the blobs whole enough to be the
    // file's (at least its size, so that the small ones of other files do
    // not count), and the bytes of uploads still on their way (apache's
    // temporary files and "_part" blobs).
    struct CBlobs
    {
        QList<QFileInfo> whole;
        qint64 arriving = 0;
    };
    CBlobs blobs(const QString& spaceFolder, qint64 fileSize) const
    {
        CBlobs found;
        if (spaceFolder.isEmpty())
            return found;
        const QFileInfoList entries =
            QDir(spaceFolder + QStringLiteral("/data")).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : entries) {
            if (entry.fileName().startsWith(QLatin1Char('.')) || entry.fileName().endsWith(QLatin1String("_part")))
                found.arriving += entry.size();
            else if (entry.size() >= fileSize)
                found.whole << entry;
        }
        return found;
    }

    // The messages taken into the Space's log ("<n>M" in its pages), with
    // the time apache stored each.
    QMap<QString, QDateTime> messages(const QString& spaceFolder) const
    {
        QMap<QString, QDateTime> found;
        const QRegularExpression slot(QStringLiteral("^[0-9]+M$"));
        QDirIterator pages(spaceFolder + QStringLiteral("/log"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (pages.hasNext()) {
            const QString page = pages.next();
            for (const QFileInfo& entry : QDir(page).entryInfoList(QDir::Files))
                if (slot.match(entry.fileName()).hasMatch())
                    found.insert(entry.absoluteFilePath(), entry.lastModified());
        }
        return found;
    }

    int rowsTitled(const QString& title)
    {
        int rows = 0;
        for (const QString& name : m_Program.names(QStringLiteral("fileRow")))
            rows += m_Program.item(name, {QStringLiteral("title")}).values.value(QStringLiteral("title")).toString() ==
                            title
                        ? 1
                        : 0;
        return rows;
    }
};

TEST_F(DesktopKill, aProgramKilledWhileItUploadsSendsTheFileAfterItsRestartAndListsItOnce)
{
    CWindowSpace space;
    if (!readyWithSpaceOnDav(QStringLiteral("Harvest"), space))
        return;
    QString davSpace;
    ASSERT_TRUE(m_Program.waitUntil([&] { return !(davSpace = davSpaceFolder()).isEmpty(); }))
        << "no Space folder on apache under " << m_Stage.dav().root().toStdString();
    const QMap<QString, QDateTime> messagesBefore = messages(davSpace);

    // Random bytes, which no compression makes smaller, written beside the
    // Space's folder and moved in whole, as a copy from another folder
    // arrives.
    const QString fileName = QStringLiteral("harvest-film.bin");
    constexpr qint64 c_FileSize = 128 * 1024 * 1024;
    {
        const QString staged = m_World.homeFile(fileName);
        QFile file(staged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
        for (qint64 written = 0; written < c_FileSize; written += chunk.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()),
                                                  chunk.size() / int(sizeof(quint32)));
            ASSERT_EQ(file.write(chunk), chunk.size());
        }
        file.close();
        ASSERT_TRUE(QFile::rename(staged, QDir(space.folder).filePath(fileName)));
    }

    // Killed while its blob arrives on apache's disk (more of it than any
    // small file's blob could be). The blob folder is looked at often: on
    // the loopback the upload takes a few seconds.
    ASSERT_TRUE(desktopWaitUntil([&] { return blobs(davSpace, c_FileSize).arriving > 1024 * 1024; }, 300000, 5))
        << "the upload did not begin; " << m_Program.output().right(20000).toStdString();
    QProcess* killed = m_Program.process();
    ASSERT_EQ(::kill(pid_t(killed->processId()), SIGKILL), 0);
    ASSERT_TRUE(m_World.waitForEnd(killed, 60000));
    EXPECT_EQ(killed->exitStatus(), QProcess::CrashExit);
    ASSERT_TRUE(blobs(davSpace, c_FileSize).whole.isEmpty()) << "the upload had ended before the kill";

    // Started again, it logs in by itself and sends the file: the blob whole,
    // then the Space's log takes a message written after it.
    ASSERT_TRUE(m_Program.start()) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.waitForScreen(QStringLiteral("spaces"), 180000)) << m_Program.error().toStdString();
    const auto sent = [&] {
        const CBlobs now = blobs(davSpace, c_FileSize);
        if (now.whole.isEmpty() || now.arriving != 0)
            return false;
        const QMap<QString, QDateTime> log = messages(davSpace);
        for (auto it = log.constBegin(); it != log.constEnd(); ++it)
            if (!messagesBefore.contains(it.key()) && it.value() >= now.whole.first().lastModified())
                return true;
        return false;
    };
    if (!desktopWaitUntil(sent, 400000, 200)) {
        m_Program.shot(QStringLiteral("not-sent"));
        FAIL() << "the file was not sent after the restart; " << m_Program.output().right(40000).toStdString();
    }
    // Sent once: one blob of the file's size.
    const CBlobs stored = blobs(davSpace, c_FileSize);
    EXPECT_EQ(stored.whole.size(), 1);
    EXPECT_EQ(stored.arriving, 0);

    // The window lists the file once.
    ASSERT_TRUE(waitForRow(QStringLiteral("spaceRow"), space.name, &space.row)) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(space.row)) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(QStringLiteral("openSpaceButton"))) << m_Program.error().toStdString();
    ASSERT_TRUE(waitForRow(QStringLiteral("fileRow"), fileName)) << m_Program.error().toStdString();
    m_Program.shot(QStringLiteral("files-after-restart"));
    EXPECT_EQ(rowsTitled(fileName), 1) << m_Program.names(QStringLiteral("fileRow")).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(QFileInfo(QDir(space.folder).filePath(fileName)).size(), c_FileSize);
    // With one version: the file sent again is not a second one.
    ASSERT_TRUE(m_Program.click(rowTitled(QStringLiteral("fileRow"), fileName))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(QStringLiteral("versionsButton"))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.waitForItem(QStringLiteral("versionRow0"))) << m_Program.error().toStdString();
    m_Program.shot(QStringLiteral("versions-after-restart"));
    EXPECT_EQ(m_Program.names(QStringLiteral("versionRow")), QStringList{QStringLiteral("versionRow0")});

    ASSERT_TRUE(m_Program.stop()) << m_Program.error().toStdString();
    expectCleanLog();
}

} // namespace
