// Whether a folder holds a name in other letter case, answered from the
// thread's mirror of the folder's names: after any change made in between
// (by this program or another, to the folder's entries or to the folder
// itself) the answer is the one a read of the whole folder gives.
#include "sync/CFolderNameMirror.h"
#include "sync/CLocalDiskOps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <fcntl.h>

namespace {

// The answer of a read of the whole folder, as the question was answered
// before the mirror.
bool scannedIgnoringCase(const QString& folder, const QString& name)
{
    if (QFileInfo::exists(folder + QLatin1Char('/') + name))
        return false;
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                       | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool touchMirrored(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

bool renamedMirrored(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The two names swapped in one call, as a file manager may swap them.
bool swappedMirrored(const QString& first, const QString& second)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(first).constData(), AT_FDCWD,
                       QFile::encodeName(second).constData(), RENAME_EXCHANGE)
           == 0;
}

} // namespace

TEST(FolderNameMirror, answersAsAReadOfTheWholeFolderAfterEveryChange)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString f = dir.path() + QStringLiteral("/f");
    const QString g = dir.path() + QStringLiteral("/g");
    ASSERT_TRUE(QDir().mkpath(f) && QDir().mkpath(g));
    ASSERT_TRUE(touchMirrored(f + QStringLiteral("/a.txt")));
    // The folder is mirrored here, not read on each question.
    ASSERT_NE(CFolderNameMirror::forThisThread().holdsIgnoringCase(QFile::encodeName(f), QStringLiteral("x")),
              CFolderNameMirror::A_Unknown);
    const QString kelvin = QStringLiteral("\u212Aelvin");
    const QString deseretUpper = QString::fromUcs4(U"\U00010400x");
    const QString deseretLower = QString::fromUcs4(U"\U00010428x");

    const struct {
        const char* what;
        std::function<bool()> change; // empty: none
        QString folder;
        QString name;
        int expected; // -1: as the read of the folder says (names beyond ASCII)
    } steps[] = {
        {"first question", {}, f, QStringLiteral("A.TXT"), 1},
        {"the name itself is there", {}, f, QStringLiteral("a.txt"), 0},
        {"nothing like it", {}, f, QStringLiteral("b.txt"), 0},
        {"another program adds it", [&] { return touchMirrored(f + QStringLiteral("/B.TXT")); }, f,
         QStringLiteral("b.txt"), 1},
        {"and removes it", [&] { return QFile::remove(f + QStringLiteral("/B.TXT")); }, f, QStringLiteral("b.txt"),
         0},
        {"a rename brings it", [&] { return renamedMirrored(f + QStringLiteral("/a.txt"), f + QStringLiteral("/B.txt")); }, f,
         QStringLiteral("b.txt"), 1},
        {"and takes the old name away", {}, f, QStringLiteral("A.TXT"), 0},
        {"own rename that never replaces",
         [&] {
             return CLocalDiskOps::renameNoReplace(CPath(f + QStringLiteral("/B.txt")),
                                                   CPath(f + QStringLiteral("/c.TXT")))
                    == CLocalDiskOps::RR_Done;
         },
         f, QStringLiteral("C.txt"), 1},
        // inotify tells the swap as FROM c, TO Q, FROM Q, TO c.
        {"two names swapped",
         [&] {
             return touchMirrored(f + QStringLiteral("/Q.txt"))
                    && swappedMirrored(f + QStringLiteral("/c.TXT"), f + QStringLiteral("/Q.txt"));
         },
         f, QStringLiteral("q.TXT"), 1},
        {"and the other name of the swap", {}, f, QStringLiteral("C.txt"), 1},
        {"a rename that replaces a name",
         [&] { return renamedMirrored(f + QStringLiteral("/Q.txt"), f + QStringLiteral("/c.TXT")); }, f,
         QStringLiteral("q.txt"), 0},
        {"and keeps the replaced one", {}, f, QStringLiteral("C.txt"), 1},
        {"moved away into another folder",
         [&] { return renamedMirrored(f + QStringLiteral("/c.TXT"), g + QStringLiteral("/c.TXT")); }, f,
         QStringLiteral("C.txt"), 0},
        {"and moved back in", [&] { return renamedMirrored(g + QStringLiteral("/c.TXT"), f + QStringLiteral("/c.TXT")); },
         f, QStringLiteral("C.txt"), 1},
        {"another folder asked meanwhile", [&] { return touchMirrored(g + QStringLiteral("/D.txt")); }, g,
         QStringLiteral("d.TXT"), 1},
        {"back to the first, changed while not watched", [&] { return touchMirrored(f + QStringLiteral("/E.txt")); }, f,
         QStringLiteral("e.txt"), 1},
        {"a folder of that name", [&] { return QDir().mkdir(f + QStringLiteral("/Sub")); }, f, QStringLiteral("SUB"),
         1},
        {"the Kelvin sign", [&] { return touchMirrored(f + QLatin1Char('/') + kelvin); }, f, QStringLiteral("kelvin"), -1},
        {"beyond the BMP", [&] { return touchMirrored(f + QLatin1Char('/') + deseretUpper); }, f, deseretLower, -1},
        {"the folder replaced at its path",
         [&] {
             return renamedMirrored(f, dir.path() + QStringLiteral("/f-old")) && QDir().mkdir(f)
                    && touchMirrored(f + QStringLiteral("/Z.txt"));
         },
         f, QStringLiteral("z.TXT"), 1},
        {"its old names went with it", {}, f, QStringLiteral("c.txt"), 0},
        {"the folder removed", [&] { return QDir(f).removeRecursively(); }, f, QStringLiteral("z.txt"), 0},
    };
    for (const auto& step : steps) {
        if (step.change)
            ASSERT_TRUE(step.change()) << step.what;
        const CPath path(step.folder + QLatin1Char('/') + step.name);
        const bool answer = CLocalDiskOps::existsOnlyIgnoringCase(path);
        EXPECT_EQ(answer, scannedIgnoringCase(step.folder, step.name)) << step.what;
        if (step.expected >= 0)
            EXPECT_EQ(answer, step.expected == 1) << step.what;
    }
}

// Files written as the program writes them (an empty temporary, the copy
// renamed onto it from its part file, the temporary renamed to the file's
// name) into a folder of many names: the folder is read once, not once per
// file, and every answer is still that of a read of the whole folder.
TEST(FolderNameMirror, filesWrittenThroughATemporaryKeepTheFolderFromBeingReadAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    for (int i = 0; i < 2000; ++i)
        ASSERT_TRUE(touchMirrored(folder + QStringLiteral("/old%1.txt").arg(i)));
    CFolderNameMirror& mirror = CFolderNameMirror::forThisThread();
    ASSERT_NE(mirror.holdsIgnoringCase(QFile::encodeName(folder), QStringLiteral("x")), CFolderNameMirror::A_Unknown);
    const int reads = mirror.reads();
    for (int i = 0; i < 50; ++i) {
        const QString name = QStringLiteral("new%1.txt").arg(i);
        const CPath target(folder + QLatin1Char('/') + name);
        CPath temporary;
        ASSERT_TRUE(CLocalDiskOps::createUniqueTemporary(CPath(folder), temporary));
        const QString part = temporary.absolutePathAndName() + CLocalDiskOps::partSuffix();
        ASSERT_TRUE(touchMirrored(part));
        ASSERT_TRUE(renamedMirrored(part, temporary.absolutePathAndName()));
        EXPECT_FALSE(CLocalDiskOps::existsOnlyIgnoringCase(target)) << i;
        ASSERT_EQ(CLocalDiskOps::renameNoReplace(temporary, target), CLocalDiskOps::RR_Done);
        EXPECT_TRUE(CLocalDiskOps::existsOnlyIgnoringCase(CPath(folder + QLatin1Char('/') + name.toUpper()))) << i;
        EXPECT_FALSE(CLocalDiskOps::existsOnlyIgnoringCase(CPath(folder + QStringLiteral("/NEW%1.TXT.part").arg(i))))
            << i;
    }
    EXPECT_EQ(mirror.reads(), reads);
    // A swap and a replacing rename still give the answer of a read.
    ASSERT_TRUE(swappedMirrored(folder + QStringLiteral("/new1.txt"), folder + QStringLiteral("/old1.txt")));
    ASSERT_TRUE(renamedMirrored(folder + QStringLiteral("/new2.txt"), folder + QStringLiteral("/old2.txt")));
    for (const char* name : {"NEW1.txt", "OLD1.txt", "NEW2.txt", "OLD2.txt"}) {
        const QString asked = QString::fromLatin1(name);
        EXPECT_EQ(CLocalDiskOps::existsOnlyIgnoringCase(CPath(folder + QLatin1Char('/') + asked)),
                  scannedIgnoringCase(folder, asked))
            << name;
    }
    EXPECT_EQ(mirror.reads(), reads);
}

// The key never tells apart two names that compare equal ignoring case.
TEST(FolderNameMirror, theCaseKeyIsEqualForNamesEqualIgnoringCase)
{
    const struct {
        QString a;
        QString b;
    } pairs[] = {
        {QStringLiteral("Report.PDF"), QStringLiteral("report.pdf")},
        {QStringLiteral("\u00C4pfel"), QStringLiteral("\u00E4PFEL")},
        {QStringLiteral("\u212A"), QStringLiteral("k")},
        {QStringLiteral("\u017Fun"), QStringLiteral("SUN")},
        {QStringLiteral("\u03A3\u039F\u03A6\u039F\u03A3"), QStringLiteral("\u03C3\u03BF\u03C6\u03BF\u03C2")},
        {QString::fromUcs4(U"\U00010400"), QString::fromUcs4(U"\U00010428")},
    };
    for (const auto& p : pairs) {
        ASSERT_EQ(p.a.compare(p.b, Qt::CaseInsensitive), 0) << qPrintable(p.a);
        EXPECT_EQ(CFolderNameMirror::caseKey(p.a), CFolderNameMirror::caseKey(p.b)) << qPrintable(p.a);
    }
    EXPECT_NE(CFolderNameMirror::caseKey(QStringLiteral("a_b")), CFolderNameMirror::caseKey(QStringLiteral("aXb")));
}
