#include "CatalogueTestSupport.h"

#include "db/CDBFlags.h"

namespace {

class CDBAPIListingsTest : public CCatalogueTest
{
protected:
    static CDBQuery details(const QList<unsigned int>& spaces, const QString& path, bool recursive, bool orderByPath,
                            bool orderByFileID, bool ascending, CDBFile::FilterCondition condition,
                            CDBGlobal::Limit limit, unsigned int lastSeen, const QString& pattern = QString(),
                            Qt::CaseSensitivity cs = Qt::CaseSensitive)
    {
        return CDBAPI().listFilesWithDetails(spaces, path, QString(), recursive, orderByPath, orderByFileID, ascending,
                                             condition, pattern, CDBGlobal::LOC_Anywhere, cs, limit, lastSeen, true);
    }
    static QStringList names(CDBQuery query)
    {
        QStringList list;
        while (query.next())
            list.append(query.valueAsString(QStringLiteral("Name")));
        return list;
    }
};

} // namespace

TEST_F(CDBAPIListingsTest, detailsBindAndPageAsAsked)
{
    const unsigned int b = addFile(3, QStringLiteral("/f/"), QStringLiteral("b"), VisibleFile);
    const unsigned int a = addFile(3, QStringLiteral("/f/"), QStringLiteral("A"), VisibleFile);
    const unsigned int c = addFile(5, QStringLiteral("/f/"), QStringLiteral("c"), VisibleFile);
    const unsigned int deep = addFile(3, QStringLiteral("/f/g/"), QStringLiteral("d"), VisibleFile);

    CLogCapture log;
    EXPECT_TRUE(details({3}, QStringLiteral("/f/"), false, true, false, true, CDBFile::FC_None, CDBGlobal::LIMIT_1000, 500)
                    .getStatement()
                    .isEmpty());
    EXPECT_TRUE(asserted(log, QStringLiteral("orderByFileID")));
    EXPECT_FALSE(details({}, QStringLiteral("/f/"), false, true, false, true, CDBFile::FC_None, CDBGlobal::LIMIT_None, 0)
                     .next());
    EXPECT_TRUE(asserted(log, QStringLiteral("!spaceIDs.isEmpty()")));

    CDBQuery byPath = details({3}, QStringLiteral("/f"), false, true, false, true, CDBFile::FC_None, CDBGlobal::LIMIT_None, 0);
    EXPECT_EQ(boundValues(byPath), QVariantList({3u, QString("/f/")}));
    EXPECT_EQ(names(byPath), QStringList({"A", "b"}));

    CDBQuery two = details({3, 5}, QStringLiteral("/f/"), true, false, true, false, CDBFile::FC_None, CDBGlobal::LIMIT_1000, deep);
    EXPECT_TRUE(two.getStatement().contains(QStringLiteral("F.SpaceID IN (3, 5)")));
    EXPECT_TRUE(two.getStatement().endsWith(QStringLiteral(" AND F.ID < ? ORDER BY F.ID DESC LIMIT ?")));
    EXPECT_EQ(boundValues(two), QVariantList({QString("/f/*"), deep, 1000}));
    EXPECT_EQ(firstColumn(two), QList<unsigned int>({c, a, b}));

    CDBQuery one = details({3}, QStringLiteral("/f/"), false, true, false, true, CDBFile::FC_None, CDBGlobal::LIMIT_One, 0);
    EXPECT_TRUE(one.getStatement().endsWith(QStringLiteral("F.Path = ? LIMIT ?")));

    CDBQuery pattern = details({3}, QStringLiteral("/f/"), true, true, false, true, CDBFile::FC_None,
                               CDBGlobal::LIMIT_None, 0, QStringLiteral("a"), Qt::CaseInsensitive);
    EXPECT_EQ(boundValues(pattern), QVariantList({3u, QString("/f/*"), QString("%a%")}));
    EXPECT_EQ(names(pattern), QStringList({"A"}));
}

TEST_F(CDBAPIListingsTest, detailsConditionsJoinCommentsAndPublications)
{
    const unsigned int commented = addFile(3, QStringLiteral("/"), QStringLiteral("c"), VisibleFile);
    const unsigned int published = addFile(3, QStringLiteral("/"), QStringLiteral("p"), VisibleFile);
    const unsigned int expired = addFile(3, QStringLiteral("/"), QStringLiteral("e"), VisibleFile);
    const unsigned int local = addFile(3, QStringLiteral("/"), QStringLiteral("l"), VisibleFile, {{"CurrentVersionIDInFS", 9}});
    insertRow(QStringLiteral("tbl_comment"), {{"SpaceID", 3}, {"FileID", commented}, {"VersionID", 1}, {"CreatorID", 1},
                                              {"CreateTime", 1.0}, {"GlobalID", QByteArray("c1")}});
    auto publish = [](unsigned int file, double expiry) {
        return insertRow(QStringLiteral("tbl_publishedversion"),
                         {{"SpaceID", 3}, {"FileID", file}, {"VersionID", 1}, {"PublisherID", 1}, {"PublishTime", 1.0},
                          {"ExpiryTime", expiry}, {"PublishName", QStringLiteral("n")}});
    };
    publish(published, double(nowMs()) + 1000.0);
    publish(expired, double(nowMs()) - 1000.0);

    EXPECT_EQ(firstColumn(details({3}, QStringLiteral("/"), false, false, true, true, CDBFile::FilterCondition(5),
                                  CDBGlobal::LIMIT_None, 0)),
              QList<unsigned int>({commented}));
    CDBQuery live = details({3}, QStringLiteral("/"), false, false, true, true, CDBFile::FilterCondition(6),
                            CDBGlobal::LIMIT_None, 0);
    EXPECT_EQ(boundValues(live), QVariantList({3u, double(nowMs()), QString("/")}));
    EXPECT_EQ(firstColumn(live), QList<unsigned int>({published}));
    EXPECT_EQ(firstColumn(details({3}, QStringLiteral("/"), false, false, true, true, CDBFile::FC_InFileSystem,
                                  CDBGlobal::LIMIT_None, 0)),
              QList<unsigned int>({local}));

    addFile(3, QStringLiteral("/"), QStringLiteral("dir"), VisibleFolder, {{"CurrentVersionIDInFS", 1}});
    addFile(3, QStringLiteral("/"), QStringLiteral("Bdir"), VisibleFolder, {{"CurrentVersionIDInFS", 1}});
    addFile(3, QStringLiteral("/"), QStringLiteral("notlocal"), VisibleFolder);
    EXPECT_EQ(names(CDBAPI().listDirsInFS(3, QStringLiteral("/"), false, true)), QStringList({"Bdir", "dir"}));
}

TEST_F(CDBAPIListingsTest, countsTrashAndGlobalIDs)
{
    addFile(3, QStringLiteral("/a/"), QStringLiteral("b"), VisibleFolder);
    addFile(3, QStringLiteral("/a/b/"), QStringLiteral("x"), VisibleFile, {{"GlobalID", QByteArray("g1")}});
    addFile(3, QStringLiteral("/a/b/c/"), QStringLiteral("y"), VisibleFile, {{"GlobalID", QByteArray("g2")}});
    addFile(3, QStringLiteral("/a/bb/"), QStringLiteral("z"), VisibleFile);
    CDBAPI api;
    EXPECT_EQ(api.getListFilesCount(3, QStringLiteral("/a"), QStringLiteral("b"), QString(), QString(), Qt::CaseSensitive), 2);
    EXPECT_EQ(api.getListFilesCount(3, QStringLiteral("/a"), QStringLiteral("b"), QString(), QStringLiteral("Y"),
                                    Qt::CaseInsensitive),
              1);

    CDBQuery byIDs = api.listFilesByGlobalIDs({"g1", "g2", "x'00' OR 1=1"}, QStringLiteral("/a/b"), QString(), true,
                                              QString(), CDBGlobal::LOC_Exact, Qt::CaseSensitive);
    EXPECT_TRUE(byIDs.getStatement().contains(QStringLiteral("GlobalID IN (?, ?, ?)")));
    EXPECT_EQ(boundValues(byIDs).first().type(), QVariant::ByteArray);
    EXPECT_EQ(names(byIDs), QStringList({"x", "y"}));
    EXPECT_EQ(names(api.listFilesByGlobalIDs({"g1", "g2"}, QStringLiteral("/a/b"), QString(), false, QString(),
                                             CDBGlobal::LOC_Exact, Qt::CaseSensitive)),
              QStringList({"x"}));

    addFile(3, QStringLiteral("/t/"), QStringLiteral("a"), TrashedFolder, {{"TrashTime", 10.0}});
    addFile(3, QStringLiteral("/t/a/"), QStringLiteral("b"), TrashedFolder, {{"TrashTime", 10.0}});
    addFile(3, QStringLiteral("/t/a/"), QStringLiteral("c"), TrashedFolder, {{"TrashTime", 10.0}});
    EXPECT_EQ(names(api.listTrashedDirs(3, QDateTime(), QStringLiteral("/t"))), QStringList({"c", "b", "a"}));
    EXPECT_EQ(names(api.listTrashedDirs(3, QDateTime::fromMSecsSinceEpoch(5, Qt::UTC), QString())), QStringList());
    CLogCapture log;
    EXPECT_FALSE(api.listTrashedDirs(3, QDateTime::fromMSecsSinceEpoch(5, Qt::UTC), QStringLiteral("/t")).next());
    EXPECT_TRUE(asserted(log, QStringLiteral("ts.isNull() != path.isEmpty()")));
}

TEST_F(CDBAPIListingsTest, trashedVersionsAreMarkedDeletable)
{
    setNow(QDateTime(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC));
    struct Row
    {
        const char* name;
        double trashTime;
        unsigned int year;
        unsigned int flags;
    };
    const QList<Row> rows = {
        {"early-expired", 10.0, 2021, TrashedFile},
        {"early-recent-doc", 10.0, 2022, TrashedFile},
        {"late", 100.0, 2000, TrashedFile},
        {"blocked", 10.0, 2000, TrashedFile | CDBFileFlag::DeleteBlocker},
    };
    for (const Row& row : rows) {
        const unsigned int id = addFile(3, QStringLiteral("/t/"), QString::fromLatin1(row.name), row.flags,
                                        {{"TrashTime", row.trashTime}, {"DocumentYear", row.year}, {"DocumentMonth", 12}});
        addVersion(3, id, 0);
    }
    auto deletable = [](CDBQuery query) {
        QMap<QString, int> marks;
        while (query.next())
            marks.insert(query.valueAsString(QStringLiteral("Name")), query.valueAsInt(QStringLiteral("CanBeDeleted"), nullptr, true));
        return marks;
    };
    CDBAPI api;
    const QDateTime before = QDateTime::fromMSecsSinceEpoch(50, Qt::UTC);
    EXPECT_EQ(deletable(api.listExistingVersionsOfTrashedFiles(3, before, QString(), 0, false, CDBGlobal::LIMIT_None, 0)),
              (QMap<QString, int>{{"early-expired", 1}, {"early-recent-doc", 1}, {"late", 0}, {"blocked", 1}}));
    // 23 months: a document of December two years back is only 13 months old.
    EXPECT_EQ(deletable(api.listExistingVersionsOfTrashedFiles(3, before, QString(), 23, false, CDBGlobal::LIMIT_None, 0)),
              (QMap<QString, int>{{"early-expired", 1}, {"early-recent-doc", 0}, {"late", 0}, {"blocked", 0}}));
    EXPECT_EQ(deletable(api.listExistingVersionsOfTrashedFiles(3, QDateTime(), QStringLiteral("/t"), 23, false,
                                                               CDBGlobal::LIMIT_None, 0)),
              (QMap<QString, int>{{"early-expired", 1}, {"early-recent-doc", 1}, {"late", 1}, {"blocked", 1}}));
    CDBQuery guarded = api.listExistingVersionsOfTrashedFiles(3, QDateTime(), QStringLiteral("/t"), 23, true,
                                                              CDBGlobal::LIMIT_4000, 0);
    EXPECT_EQ(boundValues(guarded), QVariantList({2022u, 3u, QString("/t/*"), 4000}));
    EXPECT_EQ(deletable(guarded).value(QStringLiteral("early-recent-doc")), 0);
}

TEST_F(CDBAPIListingsTest, filesNeedingWorkForOfflineUse)
{
    const unsigned int offline = CDBFileFlag::Visible | CDBFileFlag::OfflineAvailable;
    const unsigned int stale = addFile(3, QStringLiteral("/o/"), QStringLiteral("stale"), offline);
    const unsigned int current = addFile(3, QStringLiteral("/o/"), QStringLiteral("current"), offline);
    const unsigned int plain = addFile(3, QStringLiteral("/o/"), QStringLiteral("plain"), VisibleFile);
    const unsigned int pinnedFile = addFile(3, QStringLiteral("/o/"), QStringLiteral("pinned"), VisibleFile);
    const unsigned int v1 = addVersion(3, stale, 0);
    const unsigned int v2 = addVersion(3, current, 0);
    addVersion(3, plain, 0);
    addVersion(3, pinnedFile, CDBVersionFlag::TemporaryPinned);
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = %1 WHERE ID = %2").arg(v1).arg(stale)));
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = %1, CurrentVersionIDInFS = %1 WHERE ID = %2")
                         .arg(v2)
                         .arg(current)));

    CDBAPI api;
    CDBQuery query = api.listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(
        {3}, CDBAPI::RC_Files, true, true, QStringLiteral("/o"), false, false, true, true, false, true, QStringLiteral("*"),
        CDBGlobal::LOC_Anywhere, Qt::CaseSensitive, CDBGlobal::LIMIT_1000, 0);
    EXPECT_EQ(boundValues(query), QVariantList({3u, QString("/o/"), QString("*[*]*"), 3u, QString("/o/"), QString("*[*]*"), 1000}));
    EXPECT_EQ(firstColumn(query), QList<unsigned int>());
    EXPECT_EQ(firstColumn(api.listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(
                  {3}, CDBAPI::RC_Files, true, true, QStringLiteral("/o"), false, false, true, true, false, true,
                  QString(), CDBGlobal::LOC_Anywhere, Qt::CaseSensitive, CDBGlobal::LIMIT_None, 0)),
              QList<unsigned int>({stale, pinnedFile}));
    CDBQuery versions = api.listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(
        {3}, CDBAPI::RC_VersionsWithFileName, true, true, QString(), false, false, true, true, false, true, QString(),
        CDBGlobal::LOC_Anywhere, Qt::CaseSensitive, CDBGlobal::LIMIT_None, 0);
    ASSERT_TRUE(versions.next());
    EXPECT_EQ(versions.valueAsUInt(QStringLiteral("fID"), nullptr, true), stale);

    CLogCapture log;
    EXPECT_FALSE(api.listFilesNotCurrentInFSOrWithNonOfflineArchivedVersions(
                        {3}, CDBAPI::RC_VersionsWithFileName, true, true, QString(), false, true, false, true, false,
                        true, QString(), CDBGlobal::LOC_Anywhere, Qt::CaseSensitive, CDBGlobal::LIMIT_None, 0)
                     .next());
    EXPECT_TRUE(asserted(log, QStringLiteral("false")));

    EXPECT_EQ(firstColumn(api.listFilesNotOfflineAvailable(3, QStringLiteral("/o"), false, false, true, true,
                                                           CDBGlobal::LIMIT_None)),
              QList<unsigned int>({plain, pinnedFile}));
    EXPECT_FALSE(api.listFilesNotOfflineAvailable(3, QString(), false, false, true, true, CDBGlobal::LIMIT_None).next());
}

TEST_F(CDBAPIListingsTest, unconfirmedVersionsAndDelayedUploadsOnce)
{
    const unsigned int both = addFile(3, QStringLiteral("/u/"), QStringLiteral("both"), VisibleFile);
    const unsigned int confirmed = addFile(3, QStringLiteral("/u/"), QStringLiteral("confirmed"), VisibleFile);
    addVersion(3, both, 0, {{"VersionNo", 0}, {"ResourceID", QByteArray("r")}});
    addVersion(3, confirmed, 0, {{"VersionNo", 1}});
    insertRow(QStringLiteral("tbl_transferout"), {{"SpaceID", 3}, {"Type", 1}, {"Flags", 1}, {"BlobMD5", QByteArray("m")},
                                                  {"GlobalID", QByteArray("r")}});
    CDBQuery query = CDBAPI().listFilesWithUnconfirmedVersionsOrDelayedUploads(
        {3}, QStringLiteral("/u"), QString(), true, false, true, QString(), CDBGlobal::LOC_Exact, Qt::CaseSensitive,
        CDBGlobal::LIMIT_1000);
    EXPECT_TRUE(query.getStatement().endsWith(QStringLiteral(" LIMIT 1000")));
    EXPECT_EQ(boundValues(query), QVariantList({3u, QString("/u/"), 3u, QString("/u/")}));
    EXPECT_EQ(firstColumn(query), QList<unsigned int>({both}));
}
