#include "CatalogueTestSupport.h"

#include "db/CDBFlags.h"

namespace {

class CDBAPIFilesTest : public CCatalogueTest
{
protected:
    // (Path, Name) of every row.
    static QList<QPair<QString, QString>> pathsAndNames(CDBQuery query)
    {
        QList<QPair<QString, QString>> rows;
        while (query.next())
            rows.append(qMakePair(query.valueAsString(QStringLiteral("Path")), query.valueAsString(QStringLiteral("Name"))));
        return rows;
    }
};

using Entry = QPair<QString, QString>;

} // namespace

TEST_F(CDBAPIFilesTest, fileLookUpsBindNullAsEmpty)
{
    const unsigned int root = addFile(3, QStringLiteral(""), QStringLiteral("/"), VisibleFolder);
    ASSERT_NE(root, 0u);
    CDBAPI api;
    CDBQuery byNull = api.getFile(3, QString(), QString());
    EXPECT_EQ(boundValues(byNull), QVariantList({3u, QString(""), QString("")}));
    EXPECT_FALSE(boundValues(byNull).at(1).isNull());
    EXPECT_EQ(firstColumn(byNull), QList<unsigned int>());
    EXPECT_EQ(firstColumn(api.getFile(3, QStringLiteral(""), QStringLiteral("/"))), QList<unsigned int>({root}));
    EXPECT_EQ(firstColumn(api.getFile(3, QStringLiteral(""), QStringLiteral("/"), QString())), QList<unsigned int>());
    EXPECT_EQ(firstColumn(api.getFile(root)), QList<unsigned int>({root}));

    const unsigned int file = addFile(3, QStringLiteral("/"), QStringLiteral("a"), VisibleFile, {{"GlobalID", QByteArray("gf")}});
    const unsigned int version = addVersion(3, file, 0, {{"GlobalID", QByteArray("gv")}, {"ResourceID", QByteArray("r")}});
    EXPECT_EQ(firstColumn(api.getFile(QByteArray("gf"))), QList<unsigned int>({file}));
    EXPECT_EQ(boundValues(api.getFile(QByteArray())).first().toByteArray(), QByteArray(""));
    EXPECT_EQ(firstColumn(api.getFileOfVersion(version)), QList<unsigned int>({file}));
    EXPECT_EQ(firstColumn(api.getFileOfVersion(QByteArray("gv"))), QList<unsigned int>({file}));
    EXPECT_EQ(firstColumn(api.getVersion(QByteArray("gv"))), QList<unsigned int>({version}));
    EXPECT_EQ(firstColumn(api.getVersion(version)), QList<unsigned int>({version}));
    // A resource ID bound as text would never find the stored blob.
    EXPECT_EQ(boundValues(api.getFilesByResourceID("r")).first().type(), QVariant::ByteArray);
    EXPECT_EQ(firstColumn(api.getFilesByResourceID("r")), QList<unsigned int>({file}));
    CDBQuery joined = api.getFileAndVersionByResourceID("r");
    ASSERT_TRUE(joined.next());
    EXPECT_EQ(joined.valueAsUInt(QStringLiteral("fID"), nullptr, true), file);
    EXPECT_EQ(joined.valueAsUInt(QStringLiteral("fFlags"), nullptr, true), VisibleFile);
}

TEST_F(CDBAPIFilesTest, pathComponentsAreBoundFoldersInPathOrder)
{
    const unsigned int space = 3;
    addFile(space, QStringLiteral(""), QStringLiteral("/"), VisibleFolder);
    addFile(space, QStringLiteral("/"), QStringLiteral("a"), VisibleFolder);
    addFile(space, QStringLiteral("/a/"), QStringLiteral("it's"), VisibleFolder);
    addFile(space, QStringLiteral("/a/it's/"), QStringLiteral("%2"), VisibleFolder);
    addFile(space, QStringLiteral("/"), QStringLiteral("b"), VisibleFolder);
    addFile(space, QStringLiteral("/a/"), QStringLiteral("x"), TrashedFolder);
    const unsigned int entry = addFile(space, QStringLiteral("/a/it's/%2/"), QStringLiteral("c"), VisibleFile);

    CDBQuery query = CDBAPI().getPathNameIDComponents(space, entry, QStringLiteral("/a/it's/%2/c"), false);
    EXPECT_TRUE(query.getStatement().contains(QStringLiteral("(Path || Name) IN (?, ?, ?, ?)")));
    EXPECT_EQ(boundValues(query), QVariantList({space, entry, QString("/"), QString("/a"), QString("/a/it's"),
                                                QString("/a/it's/%2")}));
    const QList<Entry> expected = {{"", "/"}, {"/", "a"}, {"/a/", "it's"}, {"/a/it's/", "%2"}, {"/a/it's/%2/", "c"}};
    EXPECT_EQ(pathsAndNames(query), expected);

    // In the trash only trashed folders count (and the root).
    const unsigned int trashed = addFile(space, QStringLiteral("/a/x/"), QStringLiteral("t"), TrashedFile);
    EXPECT_EQ(pathsAndNames(CDBAPI().getPathNameIDComponents(space, trashed, QStringLiteral("/a/x/t"), true)),
              QList<Entry>({{"", "/"}, {"/a/", "x"}, {"/a/x/", "t"}}));
}

TEST_F(CDBAPIFilesTest, filesOfAFolderWithTheirLocalVersions)
{
    const unsigned int space = 3;
    const QList<QPair<QString, QString>> files = {{"/docs/", "b"}, {"/docs/", "a"}, {"/docs/sub/", "c"}, {"/other/", "d"}};
    for (const auto& f : files) {
        const unsigned int id = addFile(space, f.first, f.second, VisibleFile);
        const unsigned int version = addVersion(space, id, 0);
        ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = %1, CurrentVersionIDInFS = %1 WHERE ID = %2")
                             .arg(version)
                             .arg(id)));
    }
    addFile(space, QStringLiteral("/docs/"), QStringLiteral("nolocal"), VisibleFile);

    CDBAPI api;
    CDBQuery flat = api.listFileVersionsInFS(space, QStringLiteral("/docs"), false, true);
    EXPECT_EQ(boundValues(flat), QVariantList({space, QString("/docs/")}));
    EXPECT_EQ(pathsAndNames(flat), QList<Entry>({{"/docs/", "a"}, {"/docs/", "b"}}));

    CDBQuery deep = api.listFileVersionsInFS(space, QStringLiteral("/docs/"), true, false);
    EXPECT_EQ(boundValues(deep), QVariantList({space, QString("/docs/*")}));
    EXPECT_EQ(pathsAndNames(deep), QList<Entry>({{"/docs/sub/", "c"}, {"/docs/", "a"}, {"/docs/", "b"}}));
    ASSERT_TRUE(deep.first());
    EXPECT_NE(deep.valueAsUInt(QStringLiteral("VersionID"), nullptr, true), 0u);
    EXPECT_EQ(deep.valueAsUInt(QStringLiteral("FileFlags"), nullptr, true), VisibleFile);
}

TEST_F(CDBAPIFilesTest, dataRetentionNeverExpiresADocumentEarly)
{
    struct Case
    {
        const char* name;
        QDate today;
        unsigned int period;
        unsigned int year;
        unsigned int month;
        bool expired;
    };
    const QList<Case> cases = {
        {"23 months: 13 months old is kept", QDate(2024, 1, 15), 23, 2022, 12, false},
        {"23 months: 25 months old expires", QDate(2024, 1, 15), 23, 2021, 12, true},
        {"12 months: last year is kept", QDate(2024, 6, 15), 12, 2023, 1, false},
        {"12 months: two years back expires", QDate(2024, 6, 15), 12, 2022, 12, true},
        {"24 months: two years back is kept", QDate(2024, 6, 15), 24, 2022, 1, false},
        {"11 months: exactly the period is kept", QDate(2024, 6, 15), 11, 2023, 7, false},
        {"11 months: a month more expires", QDate(2024, 6, 15), 11, 2023, 6, true},
        // No known document date (a first version not taken in yet): never past.
        {"6 months: year 0 is kept", QDate(2024, 6, 15), 6, 0, 0, false},
        {"24 months: year 0 is kept", QDate(2024, 6, 15), 24, 0, 0, false},
        {"6 months: month 0 of an old year is kept", QDate(2024, 6, 15), 6, 2001, 0, false},
        {"6 months: month 13 is kept", QDate(2024, 6, 15), 6, 2001, 13, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(exec(QStringLiteral("DELETE FROM tbl_file")));
        // The day is the one passed, whatever this computer's clock says.
        setNow(QDateTime(QDate(2100, 1, 1), QTime(12, 0), Qt::UTC));
        const unsigned int id =
            addFile(3, QStringLiteral("/"), QStringLiteral("doc"), VisibleFile,
                    {{"DocumentYear", c.year}, {"DocumentMonth", c.month}, {"CurrentVersionID", 1}});
        // The same date on a row without a version: never listed.
        addFile(3, QStringLiteral("/"), QStringLiteral("new"), VisibleFile,
                {{"DocumentYear", c.year}, {"DocumentMonth", c.month}});
        CDBQuery query = CDBAPI().listFilesWithExpiredDataRetention(3, c.period, c.today, CDBGlobal::LIMIT_1000);
        EXPECT_TRUE(query.getStatement().endsWith(QStringLiteral(" ORDER BY f.ID ASC LIMIT 1000")));
        EXPECT_EQ(firstColumn(query), c.expired ? QList<unsigned int>({id}) : QList<unsigned int>());
    }
}

TEST_F(CDBAPIFilesTest, versionsOfABlobAndOfAFile)
{
    const unsigned int file = addFile(3, QStringLiteral("/"), QStringLiteral("a"), VisibleFile);
    for (unsigned int id : {12u, 7u})
        ASSERT_EQ(addVersion(3, file, 0, {{"ID", id}, {"ResourceID", QByteArray("shared")}}), id);
    CDBAPI api;
    const auto shared = api.getVersionIDsByResourceID("shared");
    EXPECT_EQ(shared.first, 3u);
    EXPECT_EQ(shared.second, QVector<unsigned int>({7, 12}));
    const auto none = api.getVersionIDsByResourceID("none");
    EXPECT_EQ(none.first, 0u);
    EXPECT_TRUE(none.second.isEmpty());
    EXPECT_EQ(firstColumn(api.getFileVersionsByResourceIDAsc("shared")), QList<unsigned int>({7, 12}));
    EXPECT_EQ(firstColumn(api.getFileVersionsByResourceIDAsc("shared", QStringLiteral("1"))), QList<unsigned int>());

    CDBQuery one = api.getFilesByIDList({file}, QString());
    EXPECT_EQ(one.getStatement(), QStringLiteral("SELECT * FROM tbl_file WHERE ID IN (%1)").arg(file));
    EXPECT_FALSE(one.isPrepared());
    EXPECT_EQ(firstColumn(api.getFilesByIDList({}, QString())), QList<unsigned int>());
    EXPECT_EQ(firstColumn(api.getVersionsByIDList({7, 12})), QList<unsigned int>({7, 12}));

    EXPECT_TRUE(api.deleteAllFileVersions(file));
    EXPECT_EQ(count(QStringLiteral("tbl_version")), 0);
}

TEST_F(CDBAPIFilesTest, versionListsPageInBothDirections)
{
    const unsigned int file = addFile(3, QStringLiteral("/"), QStringLiteral("a"), VisibleFile);
    const unsigned int other = addFile(3, QStringLiteral("/"), QStringLiteral("b"), VisibleFile);
    QList<unsigned int> versions;
    for (unsigned int no = 1; no <= 4; ++no)
        versions.append(addVersion(3, file, 0, {{"VersionNo", no}}));
    const unsigned int otherVersion = addVersion(3, other, 0, {{"VersionNo", 0}});
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = %1, VersionNo = 4 WHERE ID = %2")
                         .arg(versions.last())
                         .arg(file)));

    CDBAPI api;
    CDBQuery first = api.getFileVersionsDesc(file, QString(), CDBVersion::NoCondition, CDBGlobal::LIMIT_One, 0);
    EXPECT_EQ(first.getStatement(), QStringLiteral("SELECT v.* FROM tbl_version v  WHERE v.FileID = ? LIMIT ?"));
    EXPECT_EQ(firstColumn(api.getFileVersionsDesc(file, QString(), CDBVersion::NotCurrent, CDBGlobal::LIMIT_1000,
                                                  versions.at(2))),
              QList<unsigned int>({versions.at(1), versions.at(0)}));
    EXPECT_EQ(firstColumn(api.getFileVersionsAsc(file, QString(), CDBVersion::OnlyCurrent, CDBGlobal::LIMIT_None, 0)),
              QList<unsigned int>({versions.last()}));

    EXPECT_EQ(firstColumn(api.listVersionsForSpaceOrderedByFileIDVersionID(3, QString(), CDBVersion::NoCondition, false,
                                                                           CDBGlobal::LIMIT_None, 0, 0)),
              QList<unsigned int>());
    EXPECT_EQ(firstColumn(api.listVersionsForSpaceOrderedByFileIDVersionID(3, QString(), CDBVersion::NoCondition, true,
                                                                           CDBGlobal::LIMIT_None, 0, 0)),
              versions + QList<unsigned int>({otherVersion}));
    EXPECT_EQ(firstColumn(api.listVersionsForSpaceOrderedByFileIDVersionID(3, QString(), CDBVersion::NoCondition, true,
                                                                           CDBGlobal::LIMIT_1000, file, versions.at(1))),
              QList<unsigned int>({versions.at(2), versions.at(3), otherVersion}));
    EXPECT_EQ(firstColumn(api.getVersionsForSpace(3, QString(), QString(), CDBVersion::OnlyUnconfirmed)),
              QList<unsigned int>({otherVersion}));

    // Keeping the two newest version numbers leaves versions 1 and 2.
    EXPECT_EQ(firstColumn(api.getRemainingVersionsByVersionLimit(file, 2, QStringLiteral("0"))),
              QList<unsigned int>({versions.at(0), versions.at(1)}));
    EXPECT_EQ(firstColumn(api.getFileEntriesByMinimumVersionNo(3, 3, QString())), QList<unsigned int>({file}));
    EXPECT_EQ(firstColumn(api.getFileEntriesByMinimumVersionNo(3, 4, QString())), QList<unsigned int>());
}

TEST_F(CDBAPIFilesTest, delayedVersionsAndTimeSpans)
{
    const unsigned int file = addFile(3, QStringLiteral("/"), QStringLiteral("a"), VisibleFile);
    const unsigned int early = addVersion(3, file, 0, {{"ResourceID", QByteArray("")}, {"AddedToSpaceTime", 100.0}});
    addVersion(3, file, 0, {{"ResourceID", QByteArray("")}, {"AddedToSpaceTime", 300.0}});
    const unsigned int deleted = addVersion(4, file, 0, {{"ResourceID", QByteArray("r")}, {"DeleteTime", 200.0}});
    CDBAPI api;
    EXPECT_EQ(firstColumn(api.getFilesWithDelayedVersion(3)), QList<unsigned int>({file, file}));
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(100, Qt::UTC);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(200, Qt::UTC);
    EXPECT_EQ(firstColumn(api.getVersionsBetweenTimestamps({3, 4}, from, to)).size(), 2);
    EXPECT_EQ(firstColumn(api.getVersionsBetweenTimestamps({4}, from, to)), QList<unsigned int>({deleted}));
    EXPECT_EQ(firstColumn(api.getVersionsBetweenTimestamps({3}, from, to)), QList<unsigned int>({early}));
    EXPECT_EQ(firstColumn(api.getVersionsBetweenTimestamps({}, from, to)), QList<unsigned int>());
}

TEST_F(CDBAPIFilesTest, filesInPathNeedIDsAndAValidKey)
{
    const unsigned int inFolder = addFile(3, QStringLiteral("/a/"), QStringLiteral("x"), VisibleFile);
    const unsigned int trashed = addFile(3, QStringLiteral("/a/"), QStringLiteral("y"), TrashedFile);
    const unsigned int elsewhere = addFile(3, QStringLiteral("/b/"), QStringLiteral("z"), VisibleFile);
    CDBAPI api;
    const QList<unsigned int> all = {inFolder, trashed, elsewhere};
    EXPECT_EQ(firstColumn(api.getFilesInPath(all, CSpacePathKey(3, CPath(QStringLiteral("/a")), false))),
              QList<unsigned int>({inFolder}));
    EXPECT_EQ(firstColumn(api.getFilesInPath(all, CSpacePathKey(3, CPath(QStringLiteral("/a")), true))),
              QList<unsigned int>({trashed}));

    CLogCapture log;
    EXPECT_FALSE(api.getFilesInPath({}, CSpacePathKey(3, CPath(QStringLiteral("/a")), false)).next());
    EXPECT_FALSE(api.getFilesInPath(all, CSpacePathKey(0, CPath(QStringLiteral("/a")), false)).next());
    EXPECT_TRUE(asserted(log, QStringLiteral("!fileIDs.isEmpty() && key.isValid()")));
}
