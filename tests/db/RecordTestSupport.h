// The world of the record tests: a database file of schema 51 in a temporary
// folder, the neighbour services reset, and builders of complete records.
#pragma once

#include "RecordNeighbours.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "support/CLogCapture.h"
#include "support/CTestDatabase.h"
#include "support/QtPrinters.h"

#include <QDateTime>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

class CRecordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CRecordNeighbours::reset();
        ASSERT_TRUE(m_DB.createSchemaFromCopy());
    }
    void TearDown() override { CRecordNeighbours::reset(); }

    static QVariant scalar(const QString& statement) { return CTestDatabase::scalar(statement); }
    static bool exec(const QString& statement) { return CTestDatabase::exec(statement); }
    static int count(const QString& table)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
    }

    CTestDatabase m_DB;
};

inline QDateTime utc(const QString& iso) { return QDateTime::fromString(iso, Qt::ISODateWithMs).toUTC(); }

// A file (or folder) that passes isValid(false).
inline CDBFile makeFile(unsigned int spaceID, const QString& path, const QString& name, const QByteArray& globalID,
                        bool folder = false)
{
    CDBFile file;
    file.setSpaceID(spaceID);
    file.setPath(path);
    file.setName(name);
    file.setGlobalID(globalID);
    file.setCreatorID(1);
    file.setCreateTime(utc(QStringLiteral("2021-03-04T05:06:07.089Z")));
    file.setFlags(folder ? CDBFileFlag::Flags(CDBFileFlag::Directory | CDBFileFlag::Visible)
                         : CDBFileFlag::Flags(CDBFileFlag::Visible));
    return file;
}

// A version that passes isValid(false).
inline CDBVersion makeVersion(unsigned int spaceID, unsigned int fileID, const QByteArray& globalID)
{
    CDBVersion version;
    version.setSpaceID(spaceID);
    version.setFileID(fileID);
    version.setGlobalID(globalID);
    version.setCreatorID(1);
    version.setCreateTime(utc(QStringLiteral("2021-03-04T05:06:07.089Z")));
    return version;
}

// The column names an INSERT statement lists.
inline QStringList insertedColumns(const QString& statement)
{
    const int open = statement.indexOf(QLatin1Char('('));
    const int close = statement.indexOf(QLatin1Char(')'), open);
    if (open < 0 || close < 0)
        return QStringList();
    QStringList columns = statement.mid(open + 1, close - open - 1).split(QLatin1Char(','));
    for (QString& column : columns)
        column = column.trimmed();
    return columns;
}

inline bool loggedContaining(const CLogCapture& log, const QString& text) { return !log.containing(text).isEmpty(); }
