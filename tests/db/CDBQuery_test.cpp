#include "db/CDBConnection.h"
#include "db/CDBQuery.h"

#include "DBTestHelpers.h"
#include "support/CTestDatabase.h"

#include <gtest/gtest.h>

namespace {

class CDBQueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral(
            "CREATE TABLE q (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT UNIQUE, Data TEXT, Size NUMERIC)")));
    }
    CTestDatabase m_DB;
};

CDBQuery selectAll(const QString& where = QString())
{
    CDBQuery query = CDBQuery::mkPrepared(QStringLiteral("SELECT * FROM q ") + where);
    EXPECT_TRUE(query.execute());
    return query;
}

} // namespace

TEST_F(CDBQueryTest, emptySelectCountsZeroAndLogsMismatch)
{
    CDBQuery query = selectAll();
    EXPECT_EQ(query.getRows(), 0);
    EXPECT_FALSE(query.next());
    EXPECT_TRUE(query.checkRows(CDBQuery::Zero));
    CLogCapture log;
    EXPECT_FALSE(query.checkRows(CDBQuery::One));
    EXPECT_TRUE(loggedAt(log, QtCriticalMsg, QStringLiteral("unexpected rowCount expected: 1 retrieved: 0")));
}

TEST_F(CDBQueryTest, insertGivesIdAndDuplicateFailsTheRowCheck)
{
    CDBQuery insert = CDBQuery::mkPrepared(QStringLiteral("INSERT INTO q (Name) VALUES (?)"));
    insert.bindValue(0, QStringLiteral("one"));
    unsigned int id = 0;
    EXPECT_TRUE(insert.executeAndGetLastInsertID(id));
    EXPECT_EQ(id, 1u);

    CLogCapture log;
    bool duplicate = false;
    EXPECT_FALSE(insert.executeAndGetLastInsertID(id, nullptr, &duplicate));
    EXPECT_TRUE(duplicate);
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(logged(log, QStringLiteral("unexpected rowsAffected expected: 1 retrieved: 0")));
}

TEST_F(CDBQueryTest, typedGettersReportExactTypeUnlessConverting)
{
    ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("INSERT INTO q (Name, Size) VALUES ('a', 42)")));
    CDBQuery query = selectAll();
    ASSERT_TRUE(query.next());
    bool ok = true;
    EXPECT_EQ(query.valueAsUInt(QStringLiteral("Size"), &ok, false), 42u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(query.valueAsUInt(QStringLiteral("Size"), &ok, true), 42u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(query.valueAsLongLong(QStringLiteral("Size"), &ok, false), 42);
    EXPECT_TRUE(ok);

    EXPECT_EQ(query.valueAsDouble(QStringLiteral("Missing"), &ok, true), 0.0);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(query.valueAsString(QStringLiteral("Missing")).isNull());
    EXPECT_EQ(query.valueAsString(0, QStringLiteral("Name"), &ok, false), QStringLiteral("a"));
}

TEST_F(CDBQueryTest, nullAndEmptyTextsBindDifferently)
{
    CDBQuery insert = CDBQuery::mkPrepared(QStringLiteral("INSERT INTO q (Name, Data) VALUES (?, ?)"));
    insert.bindValue(0, QStringLiteral("null"));
    insert.bindValue(1, QString());
    ASSERT_TRUE(insert.execute());
    insert.bindValue(0, QStringLiteral("empty"));
    insert.bindValue(1, QStringLiteral(""));
    ASSERT_TRUE(insert.execute());
    insert.bindValue(0, QStringLiteral("bytes"));
    insert.bindValue(1, QByteArray("\x01\x02", 2));
    ASSERT_TRUE(insert.execute());
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT typeof(Data) FROM q WHERE Name = 'null'")).toString(),
              QStringLiteral("null"));
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT typeof(Data) FROM q WHERE Name = 'empty'")).toString(),
              QStringLiteral("text"));
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("SELECT typeof(Data) FROM q WHERE Name = 'bytes'")).toString(),
              QStringLiteral("blob"));
}

TEST_F(CDBQueryTest, columnNamesMapToTheLaterColumnAndTakeAliases)
{
    ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("INSERT INTO q (Name, Data) VALUES ('n', 'd')")));
    CLogCapture log;
    CDBQuery query = CDBQuery::mkQuery(QStringLiteral("select Name AS X, Data AS X FROM q"));
    ASSERT_TRUE(query.execute());
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.valueAsString(QStringLiteral("X")), QStringLiteral("d"));

    CDBQuery all = selectAll();
    QStringList plain = all.getColumnNames(QString());
    QStringList dotted = all.getColumnNames(QStringLiteral("f."));
    QStringList bare = all.getColumnNames(QStringLiteral("f"));
    plain.sort();
    dotted.sort();
    bare.sort();
    EXPECT_EQ(plain, (QStringList{QStringLiteral("Data"), QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Size")}));
    EXPECT_EQ(dotted, bare);
    EXPECT_EQ(dotted.first(), QStringLiteral("f.Data"));
}

TEST_F(CDBQueryTest, textFormShowsBoundValuesAndHidesSecrets)
{
    CDBQuery query = CDBQuery::mkPrepared(QStringLiteral("INSERT INTO q (Name, Data) VALUES (?, ?)"));
    query.bindValue(0, QStringLiteral("visible"));
    query.bindValue(1, QStringLiteral("hunter2"));
    EXPECT_TRUE(query.toString().endsWith(QStringLiteral("\n0 : visible\n1 : hunter2")));

    query.markSecret(1);
    ASSERT_TRUE(query.execute());
    CLogCapture log;
    CDBQuery failing = CDBQuery::mkPrepared(QStringLiteral("INSERT INTO q (ID, Name, Data) VALUES (?, ?, ?)"));
    failing.bindValue(0, QStringLiteral("not a number"));
    failing.bindValue(1, QStringLiteral("x"));
    failing.bindValue(2, QStringLiteral("hunter2"));
    failing.markSecret(2);
    EXPECT_FALSE(failing.execute());
    EXPECT_TRUE(logged(log, QStringLiteral("2 : <secret>")));
    EXPECT_FALSE(logged(log, QStringLiteral("hunter2")));

    CDBQuery unprepared = CDBQuery::mkQuery(QStringLiteral("SELECT 1"));
    unprepared.bindValue(0, 5);
    EXPECT_FALSE(unprepared.boundValue(0).isValid());
    EXPECT_EQ(unprepared.toString(), QStringLiteral("SELECT 1"));
}

TEST_F(CDBQueryTest, selectIsRecognisedByItsText)
{
    CDBQuery lower = CDBQuery::mkQuery(QStringLiteral("  select 1"));
    EXPECT_TRUE(lower.isSelect());
    EXPECT_FALSE(CDBQuery::mkQuery(QStringLiteral("PRAGMA page_size")).isSelect());
    EXPECT_EQ(CDBQuery::quantifierToString(CDBQuery::ZeroOrOne), QStringLiteral("{0,1}"));
    EXPECT_TRUE(CDBQuery::quantifierToString(static_cast<CDBQuery::Quantifier>(9)).isNull());
}

TEST_F(CDBQueryTest, rowsCanBeReadAgainFromMemory)
{
    ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("INSERT INTO q (Name) VALUES ('a'), ('b'), ('c')")));
    CDBQuery query = selectAll(QStringLiteral("ORDER BY Name"));
    EXPECT_EQ(query.rowCount(), 3);
    EXPECT_EQ(query.valueAsString(2, QStringLiteral("Name"), nullptr, false), QStringLiteral("c"));
    EXPECT_EQ(query.valueAsString(0, QStringLiteral("Name"), nullptr, false), QStringLiteral("a"));
    EXPECT_FALSE(query.value(7, 0).isValid());
}
