// Entries of a real Space folder that are never synchronised: names with a
// line break, a backslash or bytes that are not UTF-8, links wherever they
// lead (nowhere, in a loop, to a file, to a folder outside). The scan leaves them out; the person is told each
// one once, as an activity of the Space with the reason, and the log says it
// once, not at every scan. The look-alike beside them is taken in.
#include "CScannerTestWorld.h"

#include "db/CDBLog.h"
#include "support/CLogCapture.h"
#include "sync/CUnsyncableEntries.h"

#include <QDir>
#include <QFile>

#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace {

enum class EKind { File, Folder, Link };

struct CUnsyncableCase {
    QByteArray name;    // the bytes on disk
    EKind kind;
    QByteArray target;  // of a link
    QString shown;      // the path as the activity names it
    CUnsyncableEntries::Reason reason;
};

} // namespace

class ScannerUnsyncable : public CScannerTest
{
protected:
    void TearDown() override
    {
        CUnsyncableEntries::forget(CFSDBWorld::kSpaceID);
        // Qt cannot name what is not UTF-8: those go by their bytes.
        for (const QByteArray& path : m_Made) {
            ::unlink((path + "/sub/inner.txt").constData());
            ::rmdir((path + "/sub").constData());
            if (::unlink(path.constData()) != 0)
                ::rmdir(path.constData());
        }
    }

    bool make(const CUnsyncableCase& c)
    {
        const QByteArray path = QFile::encodeName(root()) + '/' + c.name;
        m_Made << path;
        switch (c.kind) {
        case EKind::File: {
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            return fd >= 0 && ::write(fd, "x", 1) == 1 && ::close(fd) == 0;
        }
        case EKind::Folder:
            // With a file and a folder inside, which stay out with it.
            return ::mkdir(path.constData(), 0755) == 0 && ::mkdir((path + "/sub").constData(), 0755) == 0 &&
                   ::close(::open((path + "/sub/inner.txt").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)) == 0;
        case EKind::Link:
            return ::symlink(c.target.constData(), path.constData()) == 0;
        }
        return false;
    }

    // The activities that tell of entries left out: "<detail 0>|<detail 1>".
    static QStringList told()
    {
        QStringList lines;
        for (const CDBLog& entry : CFSDBWorld::logEntries()) {
            if (entry.getType() == CDBLogType::LT_TemporaryError)
                lines << entry.getDetail(0).getDetail() + QLatin1Char('|') + entry.getDetail(1).getDetail();
        }
        lines.sort();
        return lines;
    }

    QList<QByteArray> m_Made;
};

TEST_F(ScannerUnsyncable, entriesThatCannotBeSyncedAreLeftOutAndToldOnce)
{
    using R = CUnsyncableEntries;
    const CUnsyncableCase cases[] = {
        {"line\nbreak.txt", EKind::File, {}, QStringLiteral("/line\\nbreak.txt"), R::R_ControlCharacter},
        {"tab\tname", EKind::Folder, {}, QStringLiteral("/tab\\tname"), R::R_ControlCharacter},
        {"back\\slash.txt", EKind::File, {}, QStringLiteral("/back\\slash.txt"), R::R_Backslash},
        {"back\\folder", EKind::Folder, {}, QStringLiteral("/back\\folder"), R::R_Backslash},
        {"caf\xe9.txt", EKind::File, {}, QStringLiteral("/caf") + QChar(QChar::ReplacementCharacter) + ".txt",
         R::R_NotUtf8},
        {"d\xff\xfe", EKind::Folder, {}, QStringLiteral("/d") + QChar(QChar::ReplacementCharacter) +
                                             QChar(QChar::ReplacementCharacter),
         R::R_NotUtf8},
        {"dangling", EKind::Link, "/nowhere/at/all", QStringLiteral("/dangling"), R::R_SymbolicLink},
        {"loop1", EKind::Link, "loop2", QStringLiteral("/loop1"), R::R_SymbolicLink},
        {"loop2", EKind::Link, "loop1", QStringLiteral("/loop2"), R::R_SymbolicLink},
        // Links that lead somewhere: to a file beside them, to a folder
        // outside the Space (never walked through).
        {"tofile", EKind::Link, "ok.txt", QStringLiteral("/tofile"), R::R_SymbolicLink},
        {"toout", EKind::Link, "/usr", QStringLiteral("/toout"), R::R_SymbolicLink},
    };
    QStringList expected;
    for (const CUnsyncableCase& c : cases) {
        ASSERT_TRUE(make(c)) << c.name.toStdString();
        expected << c.shown + QStringLiteral(" is not synchronized.|") + R::reasonText(c.reason);
    }
    expected.sort();
    // The look-alikes: a plain name, and a name with a character beyond ASCII
    // written as UTF-8.
    ASSERT_TRUE(write(QStringLiteral("ok.txt")));
    ASSERT_TRUE(write(QStringLiteral("café.txt")));

    CLogCapture log(CLog::LL_Debug);
    ASSERT_TRUE(fullScan(CScanJob::ST_Manual));
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("+F /café.txt"), QStringLiteral("+F /ok.txt")}));
    EXPECT_EQ(told(), expected);
    EXPECT_EQ(log.containing(QStringLiteral("not synchronized:")).size(), int(std::size(cases)));

    // Again, and a scan of the root folder alone, as a change reports it:
    // nothing more to tell, no hashing of links, nothing stored for them.
    ASSERT_TRUE(fullScan(CScanJob::ST_Manual));
    ASSERT_TRUE(partialScan({QStringLiteral("/")}));
    EXPECT_EQ(told(), expected);
    EXPECT_EQ(log.containing(QStringLiteral("not synchronized:")).size(), int(std::size(cases)));
    EXPECT_TRUE(log.containing(QStringLiteral("Failed to hash")).isEmpty());
    for (const QString& event : stored())
        EXPECT_TRUE(event.endsWith(QStringLiteral("/ok.txt")) || event.endsWith(QStringLiteral("/café.txt")))
            << event.toStdString();
}

// Renamed to a name that can be synchronised, the entry is taken in.
TEST_F(ScannerUnsyncable, anEntryRenamedToASyncableNameIsTakenIn)
{
    const QByteArray bad = QFile::encodeName(root()) + "/two\nlines.txt";
    ASSERT_GE(::close(::open(bad.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)), 0);
    ASSERT_TRUE(fullScan(CScanJob::ST_Manual));
    EXPECT_EQ(stored(), QStringList());
    ASSERT_EQ(::rename(bad.constData(), (QFile::encodeName(root()) + "/two lines.txt").constData()), 0);
    ASSERT_TRUE(fullScan(CScanJob::ST_Manual));
    EXPECT_EQ(stored(), QStringList{QStringLiteral("+F /two lines.txt")});
}
