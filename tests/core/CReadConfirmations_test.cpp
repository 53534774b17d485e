// The read-confirmation report: one column per active member keyed by his
// user id (equal names keep two columns), one line per version that is not
// deleted, pages of 4000 rows joined into whole lines, the separator of the
// settings, a header even without versions, and nothing for a member who
// does not administer the Space.
#include "CSpaceTestSupport.h"

#include "core/CReadConfirmations.h"
#include "db/CDBReadConfirmation.h"
#include "db/CDBTransactionGuard.h"
#include "misc/CDateTimeHelper.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// The fields of every line of a CSV file as this client writes it.
QList<QStringList> readCsv(const QString& path, QChar separator = QLatin1Char(','))
{
    QList<QStringList> rows;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const QString text = QString::fromUtf8(file.readAll());
    QStringList row;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == separator) {
            row.append(field);
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            row.append(field);
            rows.append(row);
            row.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    return rows;
}

QString cell(double ms)
{
    return QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC).toLocalTime(),
                                      CDateTimeHelper::getDateTimeFormatString(QLocale::ShortFormat, true, false));
}

} // namespace

class CReadConfirmationsTest : public CSpaceTest
{
protected:
    void SetUp() override
    {
        CSpaceTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        setSetting(CSetting::CsvSeparator, QStringLiteral("comma"));
        m_File = m_Dir.filePath(QStringLiteral("report.csv"));
    }
    static bool addMember(quint32 spaceID, quint32 userID, const QString& name, int status = 0)
    {
        return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_addressbook (ID, RegistrationID, UserRegName, "
                                                "RegServerName) VALUES (?, 1, ?, 'reg1')"),
                                 {2000 + userID, name}) &&
               CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_user (ID, UserSpaceID, AddressID, UserStatus, "
                                                "UserRights, LastActiveTime) VALUES (?, ?, ?, ?, 1, 1.0e12)"),
                                 {userID, spaceID, 2000 + userID, status});
    }
    static bool addFile(quint32 id, quint32 spaceID, const QString& path, const QString& name)
    {
        return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, "
                                                "Path, Name) VALUES (?, ?, 1, 4, 0.0, ?, ?)"),
                                 {id, spaceID, path, name});
    }
    static bool addVersion(quint32 id, quint32 fileID, quint32 spaceID, quint32 number, int flags = 0)
    {
        return CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, "
                                                "CreateTime, VersionNo, Flags, GlobalID) VALUES (?, ?, ?, 1, 0.0, "
                                                "?, ?, ?)"),
                                 {id, spaceID, fileID, number, flags, QByteArray("V") + QByteArray::number(id)});
    }
    static bool confirm(quint32 spaceID, quint32 versionID, quint32 fileID, quint32 userID, double ms)
    {
        static quint32 remoteID = 0;
        CDBReadConfirmation confirmation;
        confirmation.setSpaceID(spaceID);
        confirmation.setRemoteID(++remoteID);
        confirmation.setVersionGlobalID(QByteArray("V") + QByteArray::number(versionID));
        confirmation.setUserName(QStringLiteral("user%1").arg(userID));
        confirmation.setConfirmationTimeDouble(ms);
        confirmation.setVersionID(versionID);
        confirmation.setFileID(fileID);
        confirmation.setUserID(userID);
        return confirmation.commitDB();
    }

    QTemporaryDir m_Dir;
    QString m_File;
};

TEST_F(CReadConfirmationsTest, oneColumnPerActiveMemberAndOneLinePerLiveVersion)
{
    // alice (the local administrator, user 310) and bob; carol left.
    ASSERT_TRUE(loadWithMember(3, 0x7FF));
    ASSERT_TRUE(addMember(3, 320, QStringLiteral("bob")));
    ASSERT_TRUE(addMember(3, 330, QStringLiteral("carol"), int(CSpaceUser::U_INACTIVE)));
    m_World->reload();
    ASSERT_TRUE(addFile(50, 3, QStringLiteral("/docs/"), QStringLiteral("plan.txt")));
    ASSERT_TRUE(addVersion(60, 50, 3, 1));
    ASSERT_TRUE(addVersion(61, 50, 3, 2));
    ASSERT_TRUE(addVersion(62, 50, 3, 3, 1)); // deleted
    ASSERT_TRUE(confirm(3, 60, 50, 310, 1.7e12));
    ASSERT_TRUE(confirm(3, 60, 50, 330, 1.7e12));
    ASSERT_TRUE(confirm(3, 62, 50, 320, 1.7e12));

    ASSERT_TRUE(CReadConfirmations::exportReadConfirmations(3, m_File));
    const QList<QStringList> rows = readCsv(m_File);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0), QStringList({QStringLiteral("File"), QStringLiteral("Version"), QStringLiteral("alice"),
                                       QStringLiteral("bob")}));
    EXPECT_EQ(rows.at(1), QStringList({QStringLiteral("/docs/plan.txt"), QStringLiteral("1"), cell(1.7e12), QString()}));
    EXPECT_EQ(rows.at(2), QStringList({QStringLiteral("/docs/plan.txt"), QStringLiteral("2"), QString(), QString()}));
}

TEST_F(CReadConfirmationsTest, membersOfOneNameKeepTheirOwnColumns)
{
    // Two members whom the report names alike: placeholders invited by the
    // same address show that address.
    ASSERT_TRUE(loadWithMember(3, 0x7FF));
    for (const quint32 id : {320u, 330u}) {
        ASSERT_TRUE(addMember(3, id, QStringLiteral("$ABCD-%1").arg(id, 4, 10, QLatin1Char('0'))));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_addressbook SET RegEmail = 'team@example.com' "
                                                     "WHERE ID = ?"),
                                      {2000 + id}));
    }
    m_World->reload();
    ASSERT_TRUE(addFile(50, 3, QStringLiteral("/"), QStringLiteral("a.txt")));
    ASSERT_TRUE(addVersion(60, 50, 3, 1));
    ASSERT_TRUE(confirm(3, 60, 50, 330, 1.7e12));

    ASSERT_TRUE(CReadConfirmations::exportReadConfirmations(3, m_File));
    const QList<QStringList> rows = readCsv(m_File);
    ASSERT_EQ(rows.size(), 2);
    ASSERT_EQ(rows.at(0).size(), 5);
    EXPECT_EQ(rows.at(0).at(3), rows.at(0).at(4));
    // Equal names are ordered by user id: 330's confirmation is the last
    // cell, not lost in a shared one.
    EXPECT_EQ(rows.at(1).mid(2), QStringList({QString(), QString(), cell(1.7e12)}));
}

TEST_F(CReadConfirmationsTest, aSpaceWithoutVersionsGetsItsHeaderInTheSettingsSeparator)
{
    ASSERT_TRUE(loadWithMember(3, 0x7FF));
    setSetting(CSetting::CsvSeparator, QStringLiteral("default"));
    setSetting(CSetting::Language, QStringLiteral("de_DE"));
    ASSERT_TRUE(CReadConfirmations::exportReadConfirmations(3, m_File));
    QFile file(m_File);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("File;Version;alice\n"));
}

TEST_F(CReadConfirmationsTest, onlyAnAdministratorGetsAReport)
{
    ASSERT_TRUE(loadWithMember(3, 0x541));
    CLogCapture log;
    EXPECT_FALSE(CReadConfirmations::exportReadConfirmations(3, m_File));
    EXPECT_FALSE(QFile::exists(m_File));
    EXPECT_EQ(log.assertions(QStringLiteral("CRightMap::isAdmin(space->getLocalUserRights())")), 1);
    EXPECT_FALSE(CReadConfirmations::exportReadConfirmations(99, m_File));
}

TEST_F(CReadConfirmationsTest, aVersionAcrossThePageBoundaryIsOneLine)
{
    // Three members and 1334 versions: 4002 rows, the 1334th version's
    // rows split 1 + 2 across the first page's end.
    ASSERT_TRUE(loadWithMember(3, 0x7FF));
    ASSERT_TRUE(addMember(3, 320, QStringLiteral("bob")));
    ASSERT_TRUE(addMember(3, 330, QStringLiteral("carol")));
    m_World->reload();
    ASSERT_TRUE(addFile(50, 3, QStringLiteral("/"), QStringLiteral("big.txt")));
    {
        CDBTransactionGuard transaction;
        ASSERT_TRUE(transaction.begin());
        for (quint32 n = 1; n <= 1334; ++n)
            ASSERT_TRUE(addVersion(1000 + n, 50, 3, n));
        ASSERT_TRUE(transaction.commit());
    }
    ASSERT_TRUE(confirm(3, 2334, 50, 330, 1.7e12));
    ASSERT_TRUE(CReadConfirmations::exportReadConfirmations(3, m_File));
    const QList<QStringList> rows = readCsv(m_File);
    ASSERT_EQ(rows.size(), 1335);
    EXPECT_EQ(rows.last(), QStringList({QStringLiteral("/big.txt"), QStringLiteral("1334"), QString(), QString(),
                                        cell(1.7e12)}));
    for (const QStringList& row : rows)
        EXPECT_EQ(row.size(), 5);
}
