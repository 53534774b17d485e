// The record template, seen through the file record and the other records
// on a real schema-51 database.
#include "RecordTestSupport.h"
#include "db/CDBInbox.h"
#include "db/CDBSnapshot.h"
#include "db/CDownloadResource.h"
#include "db/CUploadResource.h"
#include "support/CTestStatementTrace.h"

#include <QSet>

#include <functional>

namespace {

class CDBObjectTest : public CRecordTest
{
protected:
    CDBFile storedFile(const QString& name, const QByteArray& globalID)
    {
        CDBFile file = makeFile(3, QStringLiteral("/docs/"), name, globalID);
        EXPECT_TRUE(file.commitDB());
        return file;
    }
};

QSet<QString> tableColumns(const QString& table)
{
    QSet<QString> columns;
    CDBQuery query = CDBQuery::mkQuery(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    EXPECT_TRUE(query.execute());
    while (query.next())
        columns.insert(query.valueAsString(QStringLiteral("name"), nullptr, true));
    return columns;
}

} // namespace

TEST_F(CDBObjectTest, autoCommitInsertsEveryColumnButTheIDAndTakesTheNewID)
{
    CDBFile file = makeFile(3, QStringLiteral("/docs/"), QStringLiteral("a"), "gid-a");
    CTestStatementTrace trace;
    ASSERT_TRUE(file.commitDB(CDBFile::CM_Auto));

    ASSERT_NE(file.getID(), 0u);
    const QStringList inserts = trace.startingWith(QStringLiteral("INSERT"));
    ASSERT_EQ(inserts.size(), 1);
    const QStringList columns = insertedColumns(inserts.first());
    EXPECT_EQ(columns.size(), 17);
    EXPECT_FALSE(columns.contains(QStringLiteral("ID")));

    bool ok = false;
    const CDBFile loaded = CDBFile::getEntryByID<unsigned int>(file.getID(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(loaded == file) << qPrintable(loaded.toString()) << "\n" << qPrintable(file.toString());
}

TEST_F(CDBObjectTest, updateWritesOnlyTheChangedColumn)
{
    CDBFile file = storedFile(QStringLiteral("a"), "gid-a");
    file.setName(QStringLiteral("b"));
    CTestStatementTrace trace;
    ASSERT_TRUE(file.commitDB());

    EXPECT_EQ(trace.statements(), QStringList{QStringLiteral("UPDATE tbl_file SET Name = ? WHERE ID = ?")});
    EXPECT_EQ(scalar(QStringLiteral("SELECT Name FROM tbl_file WHERE ID = %1").arg(file.getID())).toString(),
              QStringLiteral("b"));

    trace.clear();
    EXPECT_TRUE(file.commitDB());
    EXPECT_TRUE(trace.statements().isEmpty()) << "a stored record has nothing left to write";
}

TEST_F(CDBObjectTest, settingTheHeldValueOrNothingRunsNoStatement)
{
    CDBFile file = storedFile(QStringLiteral("a"), "gid-a");
    bool ok = false;
    CDBFile loaded = CDBFile::getEntryByID<unsigned int>(file.getID(), &ok);
    ASSERT_TRUE(ok);

    CTestStatementTrace trace;
    EXPECT_TRUE(loaded.commitDB());
    loaded.setName(QStringLiteral("a"));
    loaded.setSpaceID(3);
    EXPECT_TRUE(loaded.commitDB());
    EXPECT_TRUE(trace.statements().isEmpty());
}

TEST_F(CDBObjectTest, insertWithAGivenIDWritesTheIDColumnAndKeepsTheID)
{
    CDBFile file = makeFile(3, QStringLiteral("/docs/"), QStringLiteral("a"), "gid-a");
    file.setID(500);
    CTestStatementTrace trace;
    ASSERT_TRUE(file.commitDB(CDBFile::CM_Insert));

    EXPECT_EQ(file.getID(), 500u);
    ASSERT_EQ(trace.startingWith(QStringLiteral("INSERT")).size(), 1);
    EXPECT_EQ(insertedColumns(trace.startingWith(QStringLiteral("INSERT")).first()).size(), 18);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Name FROM tbl_file WHERE ID = 500")).toString(), QStringLiteral("a"));
}

TEST_F(CDBObjectTest, deletedRecordHasNoIDAndIsInsertedAgainByAutoCommit)
{
    CDBFile file = storedFile(QStringLiteral("a"), "gid-a");
    const unsigned int firstID = file.getID();
    ASSERT_TRUE(file.deleteDB());
    EXPECT_EQ(file.getID(), 0u);
    EXPECT_EQ(count(QStringLiteral("tbl_file")), 0);

    ASSERT_TRUE(file.commitDB(CDBFile::CM_Auto));
    EXPECT_NE(file.getID(), 0u);
    EXPECT_NE(file.getID(), firstID);
    EXPECT_EQ(count(QStringLiteral("tbl_file")), 1);
}

TEST_F(CDBObjectTest, deleteWithoutIDIsRefused)
{
    CDBFile file = makeFile(3, QStringLiteral("/"), QStringLiteral("a"), "gid-a");
    CLogCapture log;
    CTestStatementTrace trace;
    EXPECT_FALSE(file.deleteDB());
    EXPECT_TRUE(trace.statements().isEmpty());
    EXPECT_TRUE(loggedContaining(log, QStringLiteral("\"idMember\"")));
}

TEST_F(CDBObjectTest, neverLoadedUpdateWritesOnlyWhatDiffersFromTheDefaults)
{
    const CDBFile stored = storedFile(QStringLiteral("a"), "gid-a");
    CDBFile blind;
    blind.setID(stored.getID());
    blind.setName(QStringLiteral("z"));
    CTestStatementTrace trace;
    ASSERT_TRUE(blind.commitDB(CDBFile::CM_Update));
    EXPECT_EQ(trace.statements(), QStringList{QStringLiteral("UPDATE tbl_file SET Name = ? WHERE ID = ?")});
}

// A failed update stores nothing, so it must say so and write the same
// columns again next time.
TEST_F(CDBObjectTest, updateOfAVanishedRowFailsAndIsRetried)
{
    CDBFile file = storedFile(QStringLiteral("a"), "gid-a");
    const unsigned int id = file.getID();
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM tbl_file WHERE ID = %1").arg(id)));

    file.setName(QStringLiteral("b"));
    {
        CLogCapture log;
        EXPECT_FALSE(file.commitDB());
        EXPECT_TRUE(loggedContaining(log, QStringLiteral("rowsAffected == 1")));
    }

    // The row comes back (as the old one); the retry writes the name again.
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, Path, Name) "
                                    "VALUES (%1, 3, 1, 4, 1.0, '/docs/', 'a')")
                         .arg(id)));
    CTestStatementTrace trace;
    EXPECT_TRUE(file.commitDB());
    EXPECT_EQ(trace.statements(), QStringList{QStringLiteral("UPDATE tbl_file SET Name = ? WHERE ID = ?")});
    EXPECT_EQ(scalar(QStringLiteral("SELECT Name FROM tbl_file WHERE ID = %1").arg(id)).toString(), QStringLiteral("b"));
}

TEST_F(CDBObjectTest, updateThatHitsAUniqueKeyFailsAndIsRetried)
{
    CDBFile first = storedFile(QStringLiteral("a"), "gid-a");
    CDBFile second = storedFile(QStringLiteral("b"), "gid-b");
    second.setGlobalID("gid-a");
    {
        CLogCapture log;
        EXPECT_FALSE(second.commitDB());
        EXPECT_TRUE(loggedContaining(log, QStringLiteral("!duplicateKeyError")));
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT GlobalID FROM tbl_file WHERE ID = %1").arg(second.getID())).toByteArray(),
              QByteArray("gid-b"));

    ASSERT_TRUE(first.deleteDB());
    EXPECT_TRUE(second.commitDB());
    EXPECT_EQ(scalar(QStringLiteral("SELECT GlobalID FROM tbl_file WHERE ID = %1").arg(second.getID())).toByteArray(),
              QByteArray("gid-a"));
}

TEST_F(CDBObjectTest, insertWithAGivenIDThatExistsFails)
{
    CDBFile first = storedFile(QStringLiteral("a"), "gid-a");
    CDBFile second = makeFile(3, QStringLiteral("/docs/"), QStringLiteral("b"), "gid-b");
    second.setID(first.getID());
    CLogCapture log;
    EXPECT_FALSE(second.commitDB(CDBFile::CM_Insert));
    EXPECT_EQ(count(QStringLiteral("tbl_file")), 1);
}

TEST_F(CDBObjectTest, getEntryTakesZeroOrOneRow)
{
    storedFile(QStringLiteral("a"), "gid-a");
    storedFile(QStringLiteral("b"), "gid-b");

    bool ok = false;
    CDBQuery empty = CDBQuery::mkQuery(QStringLiteral("SELECT * FROM tbl_file WHERE ID = 0"));
    ASSERT_TRUE(empty.execute());
    EXPECT_FALSE(CDBFile::getEntry(empty, &ok).isValid(false));
    EXPECT_TRUE(ok);

    CDBQuery both = CDBQuery::mkQuery(QStringLiteral("SELECT * FROM tbl_file"));
    ASSERT_TRUE(both.execute());
    CLogCapture log;
    const CDBFile shared = CDBFile::getEntry(both, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(shared == CDBFile::s_Empty);
}

TEST_F(CDBObjectTest, getListLeavesOutAnInvalidRowAndKeepsTheOthers)
{
    storedFile(QStringLiteral("a"), "gid-a");
    const CDBFile broken = storedFile(QStringLiteral("b"), "gid-b");
    storedFile(QStringLiteral("c"), "gid-c");
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_file SET CreatorID = 0 WHERE ID = %1").arg(broken.getID())));

    CDBQuery query = CDBQuery::mkQuery(QStringLiteral("SELECT * FROM tbl_file ORDER BY ID"));
    ASSERT_TRUE(query.execute());
    CLogCapture log;
    bool ok = false;
    const QList<CDBFile> files = CDBFile::getList(query, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.at(0).getName(), QStringLiteral("a"));
    EXPECT_EQ(files.at(1).getName(), QStringLiteral("c"));
    // The skip is one record: the invalid row's own text, nothing more.
    const QList<CCapturedRecord> records = log.records();
    ASSERT_EQ(records.size(), 1) << log.messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(records.first().context.getCategory(), QStringLiteral("[Critical]"));
    EXPECT_TRUE(records.first().message.contains(QStringLiteral("Name: \"b\"")));
}

TEST_F(CDBObjectTest, failedStatementGivesNotOk)
{
    bool ok = true;
    CLogCapture log;
    const QList<CDBFile> files = CDBFile::getList(CDBQuery(), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(files.isEmpty());
    ok = true;
    EXPECT_TRUE(CDBFile::getEntry(CDBQuery(), &ok) == CDBFile::s_Empty);
    EXPECT_FALSE(ok);
}

TEST_F(CDBObjectTest, loadingAMissingColumnGivesItsZeroValue)
{
    storedFile(QStringLiteral("a"), "gid-a");
    CDBQuery query = CDBQuery::mkQuery(QStringLiteral("SELECT ID, Name FROM tbl_file"));
    ASSERT_TRUE(query.execute());
    ASSERT_TRUE(query.next());
    CLogCapture log;
    CDBFile partial;
    ASSERT_TRUE(partial.fromQuery(query));
    EXPECT_EQ(partial.getName(), QStringLiteral("a"));
    EXPECT_EQ(partial.getSpaceID(), 0u);
    EXPECT_TRUE(loggedContaining(log, QStringLiteral("canConvertFromDB<T>(var)")));
}

TEST_F(CDBObjectTest, fromQueryNeedsAnActiveQueryOnARow)
{
    CDBFile file;
    CLogCapture log;
    EXPECT_FALSE(file.fromQuery(CDBQuery()));
    EXPECT_TRUE(loggedContaining(log, QStringLiteral("query.isActive()")));

    CDBQuery query = CDBQuery::mkQuery(QStringLiteral("SELECT * FROM tbl_file"));
    ASSERT_TRUE(query.execute());
    EXPECT_FALSE(file.fromQuery(query));
    EXPECT_TRUE(loggedContaining(log, QStringLiteral("query.isValid()")));
}

TEST_F(CDBObjectTest, equalityComparesValuesNotLoadedCopies)
{
    const CDBFile stored = storedFile(QStringLiteral("a"), "gid-a");
    const CDBFile loaded = CDBFile::getEntryByID<unsigned int>(stored.getID());
    CDBFile copy = loaded;
    EXPECT_TRUE(copy == loaded);

    CDBFile rebuilt = makeFile(3, QStringLiteral("/docs/"), QStringLiteral("a"), "gid-a");
    rebuilt.setID(stored.getID());
    EXPECT_TRUE(rebuilt == loaded) << "never loaded, same values";
    rebuilt.setName(QStringLiteral("x"));
    EXPECT_FALSE(rebuilt == loaded);
}

// Each record registers every column of its table once and nothing else.
TEST_F(CDBObjectTest, recordsWriteExactlyTheColumnsOfTheirTables)
{
    struct Case
    {
        QString table;
        int columns;
        std::function<bool()> insertWithID;
    };
    const QList<Case> cases = {
        {QStringLiteral("tbl_file"), 18,
         [] {
             CDBFile file = makeFile(3, QStringLiteral("/"), QStringLiteral("a"), "g");
             file.setID(41);
             return file.commitDB(CDBFile::CM_Insert);
         }},
        {QStringLiteral("tbl_version"), 18,
         [] {
             CDBVersion version = makeVersion(3, 1, "g");
             version.setID(42);
             return version.commitDB(CDBVersion::CM_Insert);
         }},
        {QStringLiteral("tbl_transferout"), 8,
         [] {
             CUploadResource upload(43, "g", 3, {1, 2}, 10, CTransferTypes::DB_TRANSFEROUT_BLOB,
                                    CDBTransferOutFlag::Flags(), QByteArray(), QByteArray());
             upload.setBytesTotal(99);
             return upload.commitDB(CUploadResource::CM_Insert);
         }},
        {QStringLiteral("tbl_transferload"), 6,
         [] {
             CDownloadResource download;
             download.setID(44);
             download.setSpaceID(3);
             download.setGlobalID("r");
             download.setRetries(2);
             return download.commitDB(CDownloadResource::CM_Insert);
         }},
        {QStringLiteral("tbl_snapshot"), 14,
         [] {
             CDBSnapshot snapshot;
             snapshot.setID(45);
             snapshot.setSpaceID(3);
             snapshot.setGlobalID("g");
             snapshot.setCreatorGlobalID("c");
             return snapshot.commitDB(CDBSnapshot::CM_Insert);
         }},
        {QStringLiteral("tbl_inbox"), 19,
         [] {
             CDBInbox inbox;
             inbox.setID(46);
             inbox.setSpaceID(3);
             inbox.setGlobalID("g");
             inbox.setCreatorID(1);
             return inbox.commitDB(CDBInbox::CM_Insert);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        CTestStatementTrace trace;
        ASSERT_TRUE(c.insertWithID());
        const QStringList inserts = trace.startingWith(QStringLiteral("INSERT"));
        ASSERT_EQ(inserts.size(), 1);
        const QStringList columns = insertedColumns(inserts.first());
        EXPECT_EQ(columns.size(), c.columns);
        EXPECT_EQ(QSet<QString>(columns.cbegin(), columns.cend()), tableColumns(c.table));
    }
}
