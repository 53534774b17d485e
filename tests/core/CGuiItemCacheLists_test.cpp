// The item cache's lists of files: by ID from the cache first (the rest read
// in pieces), and the searches over a folder that always ask the database
// and keep what they found.
#include "CGuiItemCacheTestSupport.h"

#include <functional>

namespace {

// How many values the statement lists in "<column> IN (...)".
int listed(const QString& statement, const QString& column)
{
    const QString opening = column + QStringLiteral(" IN (");
    const int start = statement.indexOf(opening);
    if (start < 0)
        return 0;
    const int from = start + opening.size();
    return statement.mid(from, statement.indexOf(QLatin1Char(')'), from) - from).split(QLatin1Char(',')).size();
}

QString flagsOf(CDBFileFlag::Filter filter) { return CDBFileFlag().getFlagFilter(filter, true); }

} // namespace

TEST_F(CGuiItemCacheTest, filesInAFolderComeFromTheCacheFirst)
{
    const CDBFile inFolder = addFile(3, QStringLiteral("/d/"), QStringLiteral("a"));
    const CDBFile trashedOne = addFile(3, QStringLiteral("/d/"), QStringLiteral("t"), trashed(fileFlags()));
    const CDBFile elsewhere = addFile(3, QStringLiteral("/e/"), QStringLiteral("b"));
    const CDBFile invisible = addFile(3, QStringLiteral("/d/"), QStringLiteral("i"), trashed(CDBFileFlag::None));
    const CDBFile uncached = addFile(3, QStringLiteral("/d/"), QStringLiteral("u"));
    const QList<unsigned int> cachedIDs{inFolder.getID(), trashedOne.getID(), elsewhere.getID(), invisible.getID()};
    for (unsigned int id : cachedIDs.mid(0, 3))
        ASSERT_NE(cache().getFile(id, true).getID(), 0u);
    // Loading refuses a record without a valid flag set; only a store can
    // have put one here.
    cache().storeFile(invisible);
    const CSpacePathKey folder(3, CPath(QStringLiteral("/d")), false);

    CTestStatementTrace trace;
    bool ok = false;
    EXPECT_EQ(ids(cache().getFilesInPath(cachedIDs, folder, &ok)), QList<unsigned int>{inFolder.getID()});
    EXPECT_TRUE(ok);
    EXPECT_EQ(ids(cache().getFilesInPath(cachedIDs, CSpacePathKey(3, CPath(QStringLiteral("/d")), true))),
        QList<unsigned int>{trashedOne.getID()});
    EXPECT_TRUE(trace.statements().isEmpty());

    // Only the missing ID is read, and it is kept.
    EXPECT_EQ(ids(cache().getFilesInPath({uncached.getID(), inFolder.getID()}, folder, &ok)),
        (QList<unsigned int>{inFolder.getID(), uncached.getID()}));
    EXPECT_TRUE(ok);
    ASSERT_EQ(reads(trace, QStringLiteral("tbl_file")).size(), 1);
    EXPECT_EQ(listed(trace.statements().first(), QStringLiteral("ID")), 1);
    EXPECT_EQ(cache().getFile(uncached.getID(), false), uncached);

    ok = false;
    EXPECT_TRUE(cache().getFilesInPath({}, folder, &ok).isEmpty());
    EXPECT_TRUE(ok);
    CLogCapture log;
    ok = false;
    EXPECT_TRUE(cache().getFilesInPath(cachedIDs, CSpacePathKey(0, CPath(QStringLiteral("/d")), false), &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.assertions(QStringLiteral("key.m_SpaceID && !key.m_Path.isEmpty()")), 1);
}

TEST_F(CGuiItemCacheTest, filesByIDAreReadFiveHundredAtATime)
{
    const QList<CDBFile> files = addFiles(3, QStringLiteral("/"), 1200);
    const CDBFile gone = addFile(3, QStringLiteral("/"), QStringLiteral("gone"), trashed(fileFlags()));
    QList<unsigned int> wanted = ids(files);
    wanted.append(gone.getID());

    CTestStatementTrace trace;
    bool ok = false;
    const QList<CDBFile> all = cache().getFilesByIDList(wanted, COptional<bool>(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(all.size(), 1201);
    QList<int> chunks;
    for (const QString& statement : reads(trace, QStringLiteral("tbl_file")))
        chunks.append(listed(statement, QStringLiteral("ID")));
    EXPECT_EQ(chunks, (QList<int>{500, 500, 201}));
    EXPECT_EQ(cache().getFillLevels().files.count, 1201);

    // From the cache now, trashed or not as asked.
    trace.clear();
    const QList<unsigned int> some{files.at(7).getID(), gone.getID()};
    EXPECT_EQ(ids(cache().getFilesByIDList(some, COptional<bool>(true))), QList<unsigned int>{gone.getID()});
    EXPECT_EQ(ids(cache().getFilesByIDList(some, COptional<bool>(false))), QList<unsigned int>{files.at(7).getID()});
    EXPECT_EQ(ids(cache().getFilesByIDList(some, COptional<bool>())), some);
    EXPECT_TRUE(trace.statements().isEmpty());

    // A file the database holds but hides is neither answered nor kept.
    const CDBFile hidden = addFile(3, QStringLiteral("/"), QStringLiteral("hidden"), trashed(CDBFileFlag::None));
    EXPECT_TRUE(cache().getFilesByIDList({hidden.getID()}, COptional<bool>()).isEmpty());
    EXPECT_EQ(cache().getFile(hidden.getID(), false).getID(), 0u);
}

TEST_F(CGuiItemCacheTest, softLockedFilesAreReadTwoHundredGlobalIDsAtATime)
{
    const QList<CDBFile> files = addFiles(3, QStringLiteral("/s/"), 450);
    QList<QByteArray> globalIDs;
    for (const CDBFile& file : files)
        globalIDs.append(file.getGlobalID());

    CTestStatementTrace trace;
    const QList<CDBFile> found = cache().listSoftLockedFiles(CSpacePathKey(3, CPath(QStringLiteral("/s")), false),
        QString(), flagsOf(CDBFileFlag::FF_VisibleNotTrashed), globalIDs, false, false);
    EXPECT_EQ(found.size(), 450);
    QList<int> chunks;
    for (const QString& statement : reads(trace, QStringLiteral("tbl_file")))
        chunks.append(listed(statement, QStringLiteral("GlobalID")));
    EXPECT_EQ(chunks, (QList<int>{200, 200, 50}));
    EXPECT_EQ(cache().getFile(files.at(449).getID(), false), files.at(449));

    // Another folder, another name: nothing.
    EXPECT_TRUE(cache()
                    .listSoftLockedFiles(QStringLiteral("/other"), QString(), flagsOf(CDBFileFlag::FF_Visible),
                        globalIDs.mid(0, 3), true, false)
                    .isEmpty());
    EXPECT_TRUE(cache()
                    .listSoftLockedFiles(QStringLiteral("/"), QStringLiteral("nothing like it"),
                        flagsOf(CDBFileFlag::FF_Visible), globalIDs.mid(0, 3), true, false)
                    .isEmpty());
}

TEST_F(CGuiItemCacheTest, searchesMatchNamesWithoutCaseWholeOrInPart)
{
    const CDBFile report = addFile(3, QStringLiteral("/docs/"), QStringLiteral("Report.TXT"));
    const CDBFile deeper = addFile(3, QStringLiteral("/docs/old/"), QStringLiteral("report.txt"));
    addFile(4, QStringLiteral("/docs/"), QStringLiteral("report.txt"));
    const CSpacePathKey docs(3, CPath(QStringLiteral("/docs")), false);
    const QString visible = flagsOf(CDBFileFlag::FF_VisibleNotTrashed);
    struct Case
    {
        const char* name;
        QString pattern;
        bool recursive;
        bool wholeName;
        QList<unsigned int> expected;
    };
    const QList<Case> cases = {
        {"whole name in other letter case", QStringLiteral("report.txt"), false, true, {report.getID()}},
        {"part of the name as a whole name", QStringLiteral("port"), false, true, {}},
        {"part of the name anywhere", QStringLiteral("PORT"), false, false, {report.getID()}},
        {"below the folder too, by path", QStringLiteral("report.txt"), true, true, {report.getID(), deeper.getID()}},
        {"no pattern", QString(), false, false, {report.getID()}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(cache().listAllEntries(docs, c.pattern, visible, CDBFile::FC_None, c.recursive, c.wholeName)),
            c.expected)
            << c.name;
    }
    // The form for Spaces searches each of them.
    EXPECT_EQ(cache()
                  .listAllEntries({3, 4}, QStringLiteral("/docs"), QStringLiteral("report.txt"), visible,
                      CDBFile::FC_None, false, true)
                  .size(),
        2);
    EXPECT_EQ(cache().getFile(deeper.getID(), false), deeper);
}

TEST_F(CGuiItemCacheTest, filesStillToFetchOrConfirmAreFound)
{
    const CDBFileFlag::Flags offline = fileFlags() | CDBFileFlag::OfflineAvailable;
    const CDBFile stale = addFile(3, QStringLiteral("/"), QStringLiteral("stale"), offline, 0, 0);
    const CDBFile fresh = addFile(3, QStringLiteral("/"), QStringLiteral("fresh"), offline);
    const CDBVersion staleVersion = addVersion(3, stale.getID());
    const CDBVersion freshVersion = addVersion(3, fresh.getID());
    ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = %1 WHERE ID = %2")
                                        .arg(staleVersion.getID())
                                        .arg(stale.getID())));
    ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = %1, "
                                                   "CurrentVersionIDInFS = %1 WHERE ID = %2")
                                        .arg(freshVersion.getID())
                                        .arg(fresh.getID())));
    const CSpacePathKey root(3, CPath(QStringLiteral("/")), false);
    EXPECT_EQ(ids(cache().listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(root, QString(), true, false)),
        QList<unsigned int>{stale.getID()});

    // Versions numbered 0 are not confirmed by the server yet.
    ASSERT_TRUE(CTestDatabase::exec(
        QStringLiteral("UPDATE tbl_version SET VersionNo = 1 WHERE ID = %1").arg(freshVersion.getID())));
    EXPECT_EQ(ids(cache().listFilesWithUnconfirmedVersionsOrDelayedUploads(
                  root, QString(), flagsOf(CDBFileFlag::FF_Visible), true, false)),
        QList<unsigned int>{stale.getID()});
    EXPECT_EQ(cache().getFile(stale.getID(), false).getID(), stale.getID());
}

TEST_F(CGuiItemCacheTest, listsRefuseMissingArgumentsAndReadNothingWhileStopping)
{
    const CDBFile file = addFile(3, QStringLiteral("/"), QStringLiteral("a"));
    const QString flags = flagsOf(CDBFileFlag::FF_Visible);
    const CSpacePathKey root(3, CPath(QStringLiteral("/")), false);
    struct Case
    {
        const char* assertion;
        std::function<QList<CDBFile>(CGuiItemCache&)> call;
    };
    const QList<Case> cases = {
        {"!spaceIDs.isEmpty()",
            [&](CGuiItemCache& c) {
                return c.listAllEntries({}, QStringLiteral("/"), QString(), flags, CDBFile::FC_None, true, false);
            }},
        {"!path.isEmpty()",
            [&](CGuiItemCache& c) {
                return c.listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(
                    {3}, QString(), QString(), true, false);
            }},
        {"!fileFlagCombinationList.isEmpty()",
            [&](CGuiItemCache& c) {
                return c.listFilesWithUnconfirmedVersionsOrDelayedUploads(root, QString(), QString(), true, false);
            }},
        {"!fileGlobalIDs.isEmpty()",
            [&](CGuiItemCache& c) {
                return c.listSoftLockedFiles(QStringLiteral("/"), QString(), flags, {}, true, false);
            }},
        {"key.m_SpaceID && !key.m_Path.isEmpty()",
            [&](CGuiItemCache& c) {
                return c.listAllEntries(CSpacePathKey(), QString(), flags, CDBFile::FC_None, true, false);
            }},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        EXPECT_TRUE(c.call(cache()).isEmpty()) << c.assertion;
        EXPECT_EQ(log.assertions(QString::fromLatin1(c.assertion)), 1) << c.assertion;
    }

    CTask::setApplicationState(CTask::AS_Stopping);
    CTestStatementTrace trace;
    bool ok = false;
    EXPECT_TRUE(cache().getFilesByIDList({file.getID()}, COptional<bool>(), &ok).isEmpty());
    EXPECT_TRUE(cache().getFilesInPath({file.getID()}, root, &ok).isEmpty());
    EXPECT_TRUE(cache().listAllEntries(root, QString(), flags, CDBFile::FC_None, true, false).isEmpty());
    EXPECT_TRUE(cache().listSoftLockedFiles(root, QString(), flags, {file.getGlobalID()}, true, false).isEmpty());
    EXPECT_TRUE(
        cache().listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(root, QString(), true, false).isEmpty());
    EXPECT_TRUE(
        cache().listFilesWithUnconfirmedVersionsOrDelayedUploads(root, QString(), flags, true, false).isEmpty());
    EXPECT_TRUE(trace.statements().isEmpty());
}
