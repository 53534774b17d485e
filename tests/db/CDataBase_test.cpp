#include "db/CDBConnectOptions.h"
#include "db/CDBConnection.h"
#include "db/CDataBase.h"
#include "kernel/CSettings.h"

#include "DBTestHelpers.h"
#include "support/CTestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(CDBConnectOptions, defaultsPerType)
{
    CLogCapture log;
    const CDBConnectOptions psql = CDBConnectOptions::getDefault(CDBConnection::QPSQL);
    CDBConnectOptions::getDefault(CDBConnection::QPSQL);
    EXPECT_EQ(loggedCount(log, QStringLiteral("QPSQL not supported ...")), 1);
    EXPECT_TRUE(psql.getDatabaseName().isEmpty());
    EXPECT_EQ(psql.getPort(), -1);

    const CDBConnectOptions sqlite = CDBConnectOptions::makeDefault(CDBConnection::QSQLITE);
    // The data folder's file, so that an early connection never leaves a
    // database in the folder the program was started from.
    EXPECT_EQ(sqlite.getDatabaseName(), CSettings::instance()->DBDataBaseName());
    EXPECT_TRUE(QFileInfo(sqlite.getDatabaseName()).isAbsolute());
    EXPECT_EQ(QFileInfo(sqlite.getDatabaseName()).fileName(), QStringLiteral("keldarine.sqlite"));
    EXPECT_TRUE(sqlite.getConnectOptions().startsWith(QStringLiteral("QSQLITE_OPEN_NOMUTEX;QSQLITE_TEMP_DIRECTORY=")));
    EXPECT_TRUE(sqlite.getConnectOptions().endsWith(QStringLiteral("sqltemp")));

    CDBConnectOptions::setDefaultSocket(CDBConnection::QMYSQL, QStringLiteral("/run/my.sock"));
    EXPECT_EQ(CDBConnectOptions::getDefault(CDBConnection::QMYSQL).getConnectOptions(),
              QStringLiteral("MYSQL_OPT_RECONNECT=1;CLIENT_FOUND_ROWS=1;UNIX_SOCKET=/run/my.sock"));
    CDBConnectOptions::setDefaultSocket(CDBConnection::QSQLITE, QStringLiteral("/run/my.sock"));
    EXPECT_TRUE(loggedAt(log, QtWarningMsg, QStringLiteral("socket not supported for QSQLITE")));
}

TEST(CDataBase, startKeepsAFolderThatHoldsFiles)
{
    CDataBase* database = CDataBase::instance();
    ASSERT_NE(database, nullptr);
    ASSERT_TRUE(database->startUp());
    const QString folder = database->sqlTempFolder().absolutePathAndName(false, true);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    {
        QFile leftover(folder + QStringLiteral("/etilqs_left"));
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    }
    CLogCapture log;
    EXPECT_TRUE(database->startUp());
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/etilqs_left")));
    EXPECT_FALSE(log.messages().isEmpty());
    QFile::remove(folder + QStringLiteral("/etilqs_left"));
    EXPECT_TRUE(database->shutDown(false));
    EXPECT_FALSE(QFileInfo::exists(folder));

    QString version = QStringLiteral("x");
    EXPECT_TRUE(database->getServerVersion(version));
    EXPECT_TRUE(version.isEmpty());
}

TEST(CDataBase, statementAfterShutDownReopensWithPragmas)
{
    CTestDatabase db;
    ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("CREATE TABLE s (V INTEGER)")));
    ASSERT_TRUE(CDataBase::instance()->startUp());
    EXPECT_TRUE(CDataBase::instance()->shutDown(true));
    EXPECT_EQ(CDBConnection::openConnectionCount(), 0);
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(CTestDatabase::scalar(QStringLiteral("PRAGMA cache_size")).toInt(), 4096);
    EXPECT_EQ(CDBConnection::openConnectionCount(), 1);
}
