// Path and name checks, local paths below the Space folder, name conflicts,
// folder rows and virtual entries.
#include "CFSDBOperationsWorld.h"

#include "db/CDBLog.h"
#include "db/CDBNameVariants.h"
#include "support/CLogCapture.h"
#include "sync/CFSDBOperations.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const quint32 kPathsVirtual = CDBFileFlag::Virtual;

// The activity entry of an incoming event, which name-conflict entries hang
// below.
CDBLog incomingLog()
{
    CDBLog log;
    log.setSpaceID(CFSDBWorld::kSpaceID);
    log.setType(CDBLogType::LT_FileAdded);
    log.setTimestamp(QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC));
    log.setUserID(11);
    log.setDeviceID(CFSDBWorld::kOtherDeviceID);
    log.setFlags(CDBLogFlags::LF_Synchronized);
    EXPECT_TRUE(log.insert());
    return log;
}

void handleIncomingEvent(CFSDBOperations& ops)
{
    CEvent event(CEventType::ET_CreateFileVersion);
    event.m_Header.setEventOrigin(CEventType::EO_Log);
    ops.m_CurrentEvent = event;
}

int logsOfType(CDBLogType::LogType type)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE Type = ?"), {int(type)}).toInt();
}

} // namespace

TEST(CFSDBOperationsPaths, rawPathAndNameTextsAreChecked)
{
    struct Case {
        const char* path;
        const char* name;
        bool invalid;
    };
    const Case cases[] = {
        {"", "/", false},           // the Space root
        {"/", "a.txt", false},
        {"/docs/2026/", "a.txt", false},
        {"/a/../b/", "c", true},    // would pass as /b/ once normalised
        {"/a/./b/", "c", true},
        {"/../", "c", true},
        {"/a//b/", "c", true},
        {"//", "c", true},
        {"/", "..", true},
        {"/", ".", true},
        {"/", "a/b", true},         // a name is one component
        {"/", "", true},
        {"", "a.txt", true},        // only the root has no path
        {"a/", "b", true},
    };
    CLogCapture quiet;
    for (const Case& c : cases) {
        EXPECT_EQ(CFSDBOperations::isPathOrFileNameInvalid(QString::fromUtf8(c.path), QString::fromUtf8(c.name)),
                  c.invalid)
            << c.path << " " << c.name;
    }
}

TEST(CFSDBOperationsPaths, invalidNamesFromOthersStayVirtualAndNeverReachTheDisk)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CRunnableOps ops(world.space(), nullptr);
    CDBFile entry = CFSDBWorld::addEntry(QStringLiteral("/a/../../"), QStringLiteral("x"), kFile);
    ASSERT_TRUE(entry.isValid());
    EXPECT_TRUE(ops.checkPathInvalidAndUpdateDB(entry));
    EXPECT_EQ(CFSDBWorld::flagsOf(entry) & 0x60, 0x60u);
    CPath local;
    EXPECT_FALSE(ops.localPathOf(entry, local));
    EXPECT_TRUE(local.isEmpty());

    // A trashed entry never counts as invalid or conflicting.
    CDBFile trashed;
    trashed.setFlags(CDBFileFlag::Visible | CDBFileFlag::Trashed | CDBFileFlag::Virtual
                     | CDBFileFlag::InvalidPathName | CDBFileFlag::NameConflict);
    trashed.setPath(QStringLiteral("/") + QString(5000, QLatin1Char('a')) + QStringLiteral("/"));
    trashed.setName(QStringLiteral("x"));
    ops.checkAndCorrectPathInvalid(trashed);
    EXPECT_EQ(static_cast<int>(trashed.getFlags()), CDBFileFlag::Visible | CDBFileFlag::Trashed);

    // A path that fits again loses InvalidPathName and keeps Virtual.
    CDBFile fits;
    fits.setFlags(CDBFileFlag::Visible | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName);
    fits.setPath(QStringLiteral("/"));
    fits.setName(QStringLiteral("x"));
    ops.checkAndCorrectPathInvalid(fits);
    EXPECT_EQ(static_cast<int>(fits.getFlags()), CDBFileFlag::Visible | CDBFileFlag::Virtual);
}

TEST(CFSDBOperationsPaths, pathLengthCountsTheWholePathAndTheNameOnly)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CRunnableOps ops(world.space(), nullptr);
    const int rootLength = world.root().toLocal8Bit().size();
    // root + "/" + folder + "/" + name
    auto pathOfLength = [&](int total, int nameLength) {
        const int folderLength = total - rootLength - 2 - nameLength;
        return qMakePair(QStringLiteral("/") + QString(folderLength, QLatin1Char('f')) + QStringLiteral("/"),
                         QString(nameLength, QLatin1Char('n')));
    };
    auto fits = pathOfLength(4096, 200);
    EXPECT_FALSE(ops.isPathTooLong(fits.first, fits.second, false));
    auto over = pathOfLength(4097, 200);
    EXPECT_TRUE(ops.isPathTooLong(over.first, over.second, false));
    EXPECT_TRUE(ops.isPathTooLong(QStringLiteral("/"), QString(256, QLatin1Char('n')), false));
    EXPECT_FALSE(ops.isPathTooLong(QStringLiteral("/") + QString(256, QLatin1Char('f')) + QStringLiteral("/"),
                                   QStringLiteral("n"), false));
}

TEST(CFSDBOperationsPaths, localPathsStayBelowTheSpaceFolderAndPassNoLink)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CRunnableOps ops(world.space(), nullptr);
    CLogCapture quiet;

    CPath local;
    ASSERT_TRUE(ops.localPathOf(QStringLiteral("/docs/2026/"), QStringLiteral("a.txt"), local));
    EXPECT_EQ(local.absolutePathAndName(), world.root() + QStringLiteral("/docs/2026/a.txt"));
    ASSERT_TRUE(ops.localPathOf(QString(), QStringLiteral("/"), local));
    EXPECT_EQ(local.absolutePathAndName(), world.root());

    // A folder link inside the Space pointing outside.
    ASSERT_TRUE(QFile::link(world.outside(), world.root() + QStringLiteral("/escape")));
    EXPECT_FALSE(ops.localPathOf(QStringLiteral("/escape/"), QStringLiteral("victim"), local));
    EXPECT_FALSE(ops.localPathOf(QStringLiteral("/"), QStringLiteral("escape"), local));
    // A removal may take the link itself.
    ASSERT_TRUE(ops.localPathOf(QStringLiteral("/"), QStringLiteral("escape"), local, CFSDBOperations::LC_LinkAllowed));
    EXPECT_EQ(local.absolutePathAndName(), world.root() + QStringLiteral("/escape"));
    EXPECT_FALSE(ops.localPathOf(QStringLiteral("/escape/"), QStringLiteral("victim"), local,
                                 CFSDBOperations::LC_LinkAllowed));

    EXPECT_FALSE(ops.localPathOf(QStringLiteral("/../outside/"), QStringLiteral("x"), local));
    EXPECT_FALSE(ops.isSafeLocalPath(CPath(world.outside() + QStringLiteral("/x"))));
    EXPECT_FALSE(ops.isSafeLocalPath(CPath(world.root())));
}

TEST(CFSDBOperationsNames, collidingNamesKeepOneOnDiskAndResolveAfterARename)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CDBFile upper = CFSDBWorld::addEntry(QStringLiteral("/docs/"), QStringLiteral("Report.pdf"), kFile);
    CDBFile lower = CFSDBWorld::addEntry(QStringLiteral("/docs/"), QStringLiteral("report.pdf"), kFile);
    CFSDBWorld::addEntry(QStringLiteral("/docs/"), QStringLiteral("other.pdf"), kFile);
    const CDBLog log = incomingLog();

    CRunnableOps ops(world.space(), nullptr);
    handleIncomingEvent(ops);
    ASSERT_TRUE(ops.checkAndHandleNameConflict(lower, log));
    EXPECT_EQ(CFSDBWorld::flagsOf(upper), kFile | CDBFileFlag::NameConflict | kPathsVirtual);
    EXPECT_EQ(CFSDBWorld::flagsOf(lower), kFile | CDBFileFlag::NameConflict);
    EXPECT_EQ(static_cast<quint32>(lower.getFlags()), kFile | CDBFileFlag::NameConflict);
    EXPECT_EQ(logsOfType(CDBLogType::LT_FileNameConflict), 2);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_logmeta m JOIN tbl_log l ON l.ID = m.LogID "
                                                 "WHERE l.Type = 46 AND m.Type = 1 AND m.Value = ?"),
                                  {lower.getID()})
                  .toInt(),
              2);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT ParentLogID FROM tbl_log WHERE Type = 46 LIMIT 1")).toUInt(),
              log.getID());
    EXPECT_TRUE(ops.m_ScheduleOfflineAvailableTask);

    // report.pdf is renamed; Report.pdf is alone again and comes back.
    lower = CFSDBWorld::reload(lower);
    lower.setName(QStringLiteral("report-2026.pdf"));
    ASSERT_TRUE(lower.commitDB());
    upper = CFSDBWorld::reload(upper);
    ASSERT_TRUE(ops.checkAndHandleNameConflict(upper, log));
    EXPECT_EQ(CFSDBWorld::flagsOf(upper), kFile);
    EXPECT_EQ(logsOfType(CDBLogType::LT_FileNameConflictResolved), 1);
}

TEST(CFSDBOperationsNames, localConflictsWriteNoActivity)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("A"), kFile);
    CDBFile second = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("a"), kFile);
    CRunnableOps ops(world.space(), nullptr); // no incoming event
    ASSERT_TRUE(ops.checkAndHandleNameConflict(second, incomingLog()));
    EXPECT_EQ(logsOfType(CDBLogType::LT_FileNameConflict), 0);
    EXPECT_TRUE(second.hasNameConflict());
}

// Names in other letter case are sought in the index rather than by reading
// the folder: whatever the name, the look-up finds what a read of the whole
// folder finds, the database's LIKE for the ASCII letters and
// QString::compare(Qt::CaseInsensitive) for Unicode, and nothing else.
TEST(CFSDBOperationsNames, spellingsOfANameAreFoundAsAReadOfTheWholeFolderFindsThem)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    const QString folder = QStringLiteral("/docs/");
    QStringList names = {
        QStringLiteral("report.pdf"), QStringLiteral("Report.pdf"), QStringLiteral("REPORT.PDF"),
        QStringLiteral("rEpOrT.pDf"), QStringLiteral("reportXpdf"), QStringLiteral("report.pd"),
        QStringLiteral("report.pdf "), QStringLiteral("a_b"), QStringLiteral("aXb"), QStringLiteral("A_B"),
        QStringLiteral("a%b"), QStringLiteral("aYYb"), QStringLiteral("a^b"), QStringLiteral("A^B"),
        QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("@"), QStringLiteral("`"),
        QStringLiteral("[x]"), QStringLiteral("{X}"),
        // Letters beyond ASCII, and the two code points that fold to one.
        QStringLiteral("\u00C4pfel.txt"), QStringLiteral("\u00E4pfel.txt"), QStringLiteral("\u00C4PFEL.TXT"),
        QStringLiteral("Apfel.txt"), QStringLiteral("kelvin"), QStringLiteral("\u212Aelvin"),
        QStringLiteral("KELVIN"), QStringLiteral("sun"), QStringLiteral("\u017Fun"), QStringLiteral("SUN"),
        QStringLiteral("\u03A3\u039F\u03A6\u039F\u03A3"), QStringLiteral("\u03C3\u03BF\u03C6\u03BF\u03C2"),
        QStringLiteral("\u03C3\u03BF\u03C6\u03BF\u03C3"), QStringLiteral("Fu\u00DF"), QStringLiteral("FU\u1E9E"),
        QStringLiteral("FUSS"), QStringLiteral("f\u0131le"), QStringLiteral("file"), QStringLiteral("F\u0130LE"),
        QStringLiteral("\uFF21bc"), QStringLiteral("\uFF41BC"),
        // Beyond the BMP (Deseret), a lone surrogate, and characters above the
        // surrogates (UTF-16 orders them after the pairs).
        QString::fromUcs4(U"\U00010400x"), QString::fromUcs4(U"\U00010428X"), QString::fromUcs4(U"\U00010428y"),
        QString(QChar(0xD801)) + QStringLiteral("x"), QStringLiteral("\uFB00x"),
        // More letters than spelled out one by one: the rest is a range that
        // holds names that are no spelling of it.
        QStringLiteral("abcdefghijklmnopqrstuvwxyz.txt"), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ.TXT"),
        QStringLiteral("abcdefghijklmnopqrstuvwxyZ.txt"), QStringLiteral("abcdeXyz.txt"),
        QStringLiteral("abcdeFGHIJKLMNOPQRSTUVWXYZ.txu"), QStringLiteral("abcdefghijklmnopqrstuvwxyz.tx"),
        QStringLiteral("abcdeabcdefghijklmnopqrstu.txt"), QStringLiteral("abcdezzzzzzzzzzzzzzzzzzzzz.txt"),
    };
    // Many names that agree with one another up to a digit, and a few
    // spellings among them: the ranges sought are split letter by letter.
    QStringList crowd;
    for (int i = 0; i < 120; ++i)
        crowd << QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
    crowd << QStringLiteral("img_0007.jpg") << QStringLiteral("Img_0007.JPG") << QStringLiteral("IMG_0007.JPg")
          << QStringLiteral("IMg_0100.JPG") << QStringLiteral("iMG_0200.JPG");
    names << crowd;
    for (const QString& name : names)
        ASSERT_TRUE(CFSDBWorld::addEntry(folder, name, kFile).isValid()) << qPrintable(name);
    // Not among the live entries of the folder: trashed, in another folder,
    // below it, a folder of the same name next to it.
    CFSDBWorld::addEntry(folder, QStringLiteral("REPORT.pdf"), kFile | CDBFileFlag::Trashed);
    CFSDBWorld::addEntry(QStringLiteral("/other/"), QStringLiteral("Report.PDF"), kFile);
    CFSDBWorld::addEntry(QStringLiteral("/docs/sub/"), QStringLiteral("report.PDF"), kFile);
    CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("DOCS"), kDir);
    CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("docs"), kDir);

    bool ok = false;
    const QList<CDBFile> wholeFolder = CDBFile::listEntriesAsc(CFSDBWorld::kSpaceID, folder,
                                                               CDBFileFlag::FF_VisibleNotTrashed, false,
                                                               CDBFile::FC_None, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(wholeFolder.size(), names.size());
    auto idsOf = [](const QList<CDBFile>& entries) {
        QList<unsigned int> ids;
        for (const CDBFile& entry : entries)
            ids.append(entry.getID());
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    QStringList sought = names;
    sought << QStringLiteral("missing.txt") << QStringLiteral("MISSING") << QStringLiteral("\u00E4PFEL.txt")
           << QStringLiteral("K") << QStringLiteral("\u212A") << QString() << QStringLiteral("/");
    for (const QString& name : sought) {
        // The database's LIKE, escaped, as the look-up was before.
        const QList<CDBFile> liked = CDBFile::listEntriesAsc(
            CFSDBWorld::kSpaceID, QStringLiteral("/"), QStringLiteral("docs"), CDBFileFlag::FF_VisibleNotTrashed, false,
            CDBFile::FC_None, name, CDBGlobal::LOC_Exact, Qt::CaseInsensitive, &ok);
        ASSERT_TRUE(ok);
        const QList<CDBFile> ascii = CDBNameVariants::listEntries(
            CFSDBWorld::kSpaceID, QStringLiteral("/"), QStringLiteral("docs"), CDBFileFlag::FF_VisibleNotTrashed, name,
            CDBNameVariants::NF_AsciiLetters, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(idsOf(ascii), name.isEmpty() ? QList<unsigned int>() : idsOf(liked)) << qPrintable(name);

        QList<CDBFile> compared;
        for (const CDBFile& entry : wholeFolder) {
            if (entry.getName().compare(name, Qt::CaseInsensitive) == 0)
                compared.append(entry);
        }
        const QList<CDBFile> unicode = CDBNameVariants::listEntries(
            CFSDBWorld::kSpaceID, QStringLiteral("/"), QStringLiteral("docs"), CDBFileFlag::FF_VisibleNotTrashed, name,
            CDBNameVariants::NF_Unicode, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(idsOf(unicode), idsOf(compared)) << qPrintable(name);
    }
}

// A name conflict is the database's: letter case counts for nothing in the
// ASCII letters only, and a name is never read as a pattern.
TEST(CFSDBOperationsNames, conflictsAreNamesAlikeButForTheCaseOfAsciiLetters)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    const struct {
        const char* first;
        const char* second;
        bool conflict;
    } cases[] = {
        {"Report.pdf", "report.pdf", true},
        {"a%b", "A%B", true},
        {"x^y", "X^Y", true},
        {"a_b", "aXb", false},
        {"a%b", "aXYb", false},
        {"\xC3\x84pfel", "\xC3\xA4pfel", false},
        {"\xC3\x84pfel", "\xC3\x84PFEL", true},
        {"k", "\xE2\x84\xAA", false},
        {"abcdefghijklmnopqrstuvwxyz", "abcdeXyz", false},
        {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYz", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString folder = QStringLiteral("/c%1/").arg(++n);
        CDBFile first = CFSDBWorld::addEntry(folder, QString::fromUtf8(c.first), kFile);
        CDBFile second = CFSDBWorld::addEntry(folder, QString::fromUtf8(c.second), kFile);
        CRunnableOps ops(world.space(), nullptr);
        ASSERT_TRUE(ops.checkAndHandleNameConflict(second, CDBLog())) << c.first << " " << c.second;
        EXPECT_EQ(second.hasNameConflict(), c.conflict) << c.first << " " << c.second;
        EXPECT_EQ(CFSDBWorld::reload(first).hasNameConflict(), c.conflict) << c.first << " " << c.second;
    }
}

TEST(CFSDBOperationsNames, folderRowsAreReusedAndDuplicatesRefused)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    // A hidden row of a removed folder, offline-available.
    CDBFile hidden = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("docs"),
                                          CDBFileFlag::Directory | CDBFileFlag::OfflineAvailable, 5.0e11);
    CRunnableOps ops(world.space(), nullptr);
    CDBFile target;
    target.setSpaceID(CFSDBWorld::kSpaceID);
    target.setPath(QStringLiteral("/"));
    target.setName(QStringLiteral("docs"));
    target.setFlags(CDBFileFlag::Flags(static_cast<int>(kDir)));
    target.setCreatorID(CFSDBWorld::kLocalDeviceID);
    target.setCreateTimeDouble(1.5e12);
    CDBFile existing;
    ASSERT_TRUE(ops.createOrUpdateOrReuseDirectory(target, false, &existing));
    EXPECT_EQ(target.getID(), hidden.getID());
    EXPECT_EQ(target.getGlobalID(), hidden.getGlobalID());
    EXPECT_EQ(existing.getID(), hidden.getID());
    const CDBFile stored = CFSDBWorld::reload(hidden);
    EXPECT_EQ(static_cast<quint32>(stored.getFlags()), kDir | CDBFileFlag::OfflineAvailable);
    EXPECT_EQ(stored.getCreatorID(), CFSDBWorld::kLocalDeviceID);
    EXPECT_EQ(stored.getCreateTimeDouble(), 1.5e12);

    CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("docs"), kDir);
    CLogCapture log;
    CDBFile again = target;
    EXPECT_FALSE(ops.createOrUpdateOrReuseDirectory(again, false, nullptr));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Error);
    EXPECT_EQ(log.assertions(QStringLiteral("(ok && dirs.size() <= 1)")), 1);
}

TEST(CFSDBOperationsVirtual, virtualisingAFolderTakesItsVisibleSubtreeFolderLast)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CDBFile folder = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("A"), kDir);
    CFSDBWorld::addEntry(QStringLiteral("/A/"), QStringLiteral("f1"), kFile);
    CFSDBWorld::addEntry(QStringLiteral("/A/"), QStringLiteral("f2"), kFile);
    CFSDBWorld::addEntry(QStringLiteral("/A/"), QStringLiteral("sub"), kDir);
    CFSDBWorld::addEntry(QStringLiteral("/A/sub/"), QStringLiteral("deep"), kFile);
    CDBFile trashed = CFSDBWorld::addEntry(QStringLiteral("/A/"), QStringLiteral("gone"), kFile | CDBFileFlag::Trashed);
    CFSDBWorld::addEntry(QStringLiteral("/A/"), QStringLiteral("already"), kFile | kPathsVirtual);
    CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("AB"), kFile); // shares the prefix, not below

    CRunnableOps ops(world.space(), nullptr);
    QSignalSpy changed(&ops, &CFSDBOperations::fileEntryChanged);
    ASSERT_TRUE(ops.virtualizeOrDevirtualize(folder, true));
    ASSERT_EQ(changed.size(), 5);
    EXPECT_EQ(changed.last().first().value<CDBFile>().getID(), folder.getID());
    EXPECT_TRUE(folder.isVirtual());
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_file WHERE (Flags & 32) != 0")).toInt(), 6);
    EXPECT_EQ(CFSDBWorld::flagsOf(trashed), kFile | CDBFileFlag::Trashed);
    EXPECT_TRUE(ops.m_ScheduleOfflineAvailableTask);

    // Below a virtual folder nothing is made real.
    CDBFile sub = CDBFile::getEntries(CFSDBWorld::kSpaceID, QStringLiteral("/A/"), QStringLiteral("sub"),
                                      CDBFileFlag::FF_VisibleDirectoriesNotTrashed)
                      .value(0);
    EXPECT_TRUE(ops.virtualizeOrDevirtualize(sub, false));
    EXPECT_EQ(ops.getStatus(), CFSDBOperations::Skip);
    EXPECT_TRUE(CFSDBWorld::reload(sub).isVirtual());
}

TEST(CFSDBOperationsVirtual, devirtualisingAFolderLeavesInvalidAndConflictLosersVirtual)
{
    CFSDBWorld world;
    ASSERT_TRUE(world.isValid());
    CDBFile folder = CFSDBWorld::addEntry(QStringLiteral("/"), QStringLiteral("A"), kDir | kPathsVirtual);
    CDBFile plain = CFSDBWorld::addEntry(QStringLiteral("/A/"), QStringLiteral("plain"), kFile | kPathsVirtual);
    CDBFile invalid = CFSDBWorld::addEntry(QStringLiteral("/A/"), QStringLiteral("bad"),
                                           kFile | kPathsVirtual | CDBFileFlag::InvalidPathName);
    CDBFile badDir = CFSDBWorld::addEntry(QStringLiteral("/A/"), QStringLiteral("baddir"),
                                          kDir | kPathsVirtual | CDBFileFlag::InvalidPathName);
    CDBFile belowBad = CFSDBWorld::addEntry(QStringLiteral("/A/baddir/"), QStringLiteral("x"), kFile | kPathsVirtual);
    const quint32 lost = kFile | kPathsVirtual | CDBFileFlag::NameConflict;
    CDBFile one = CFSDBWorld::addEntry(QStringLiteral("/A/"), QStringLiteral("Same"), lost, 1.0e12, QByteArray(32, 'A'));
    CDBFile two = CFSDBWorld::addEntry(QStringLiteral("/A/"), QStringLiteral("same"), lost, 1.0e12, QByteArray(32, 'B'));

    CRunnableOps ops(world.space(), nullptr);
    ASSERT_TRUE(ops.virtualizeOrDevirtualize(folder, false));
    EXPECT_FALSE(folder.isVirtual());
    EXPECT_FALSE(CFSDBWorld::reload(plain).isVirtual());
    EXPECT_TRUE(CFSDBWorld::reload(invalid).isVirtual());
    EXPECT_TRUE(CFSDBWorld::reload(badDir).isVirtual());
    EXPECT_TRUE(CFSDBWorld::reload(belowBad).isVirtual());
    // Of the colliding pair exactly one comes to the disk: the greater ID.
    EXPECT_TRUE(CFSDBWorld::reload(one).isVirtual());
    EXPECT_FALSE(CFSDBWorld::reload(two).isVirtual());
    EXPECT_TRUE(CFSDBWorld::reload(two).hasNameConflict());
}

TEST(CFSDBOperationsVirtual, devirtualizeCandidateOfAGroup)
{
    auto entry = [](quint32 flags, double created, const QByteArray& globalID) {
        CDBFile f;
        f.setID(1);
        f.setSpaceID(CFSDBWorld::kSpaceID);
        f.setCreatorID(1);
        f.setFlags(CDBFileFlag::Flags(static_cast<int>(flags)));
        f.setCreateTimeDouble(created);
        f.setGlobalID(globalID);
        f.setPath(QStringLiteral("/"));
        f.setName(QStringLiteral("n"));
        return f;
    };
    const CDBFile fileA = entry(kFile | kPathsVirtual, 1, QByteArray(32, 'A'));
    const CDBFile fileB = entry(kFile | kPathsVirtual, 1, QByteArray(32, 'B'));
    const CDBFile dirOld = entry(kDir | kPathsVirtual, 1, QByteArray(32, 'C'));
    const CDBFile dirNew = entry(kDir | kPathsVirtual, 2, QByteArray(32, 'D'));
    const CDBFile real = entry(kFile, 1, QByteArray(32, 'E'));
    const CDBFile real2 = entry(kFile, 1, QByteArray(32, 'F'));

    EXPECT_EQ(CFSDBOperations::getDevirtualizeCandidate(CDBFileList(QList<CDBFile>{fileA, fileB})).getGlobalID(), fileB.getGlobalID());
    EXPECT_EQ(CFSDBOperations::getDevirtualizeCandidate(CDBFileList(QList<CDBFile>{fileB, dirOld})).getGlobalID(), dirOld.getGlobalID());
    EXPECT_EQ(CFSDBOperations::getDevirtualizeCandidate(CDBFileList(QList<CDBFile>{dirOld, dirNew})).getGlobalID(), dirNew.getGlobalID());
    EXPECT_EQ(CFSDBOperations::getDevirtualizeCandidate(CDBFileList(QList<CDBFile>{fileA, real})).getGlobalID(), real.getGlobalID());
    CLogCapture log;
    EXPECT_TRUE(CFSDBOperations::getDevirtualizeCandidate(CDBFileList(QList<CDBFile>{real, real2})).getGlobalID().isEmpty());
    EXPECT_EQ(log.assertions(QStringLiteral("(nonVirtualPaths.size() <= 1)")), 1);
    EXPECT_TRUE(CFSDBOperations::getDevirtualizeCandidate(CDBFileList(QList<CDBFile>{})).getGlobalID().isEmpty());
}
