// The activity CSV export of a Space against a real database: the header and
// columns, quoting, the separator setting, paging and who may export.
#include "CActivitiesTestSupport.h"

#include "core/CUserManager.h"
#include "misc/CDateTimeHelper.h"

#include "support/CLogCapture.h"

#include <QBuffer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

namespace {

const QByteArray kHeader = "\"Date\",\"Time\",\"Type\",\"Username\",\"Devicename\",\"Target_Username\",\"Detail_1\","
                           "\"Detail_2\",\"Detail_3\",\"Detail_4\",\"Message\",\"Sub_Message\",\"Metas_JSON\"\n";

class CActivitiesExportTest : public CActivitiesWorld
{
protected:
    void SetUp() override
    {
        CActivitiesWorld::SetUp();
        // alice administers Space 3 (bob is a member there) and is a plain
        // member of Space 5.
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET LocalUser = 310, LocalDevice = 320 "
                                                     "WHERE ID = 3")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET LocalUser = 510, LocalDevice = 520 "
                                                     "WHERE ID = 5")));
        ASSERT_TRUE(m_World.addMember(3, 310, QStringLiteral("alice"), 0x7FF, 320, QStringLiteral("DEV-A3")));
        ASSERT_TRUE(m_World.addMember(3, 311, QStringLiteral("bob"), 1, 321, QStringLiteral("DEV-B3")));
        ASSERT_TRUE(m_World.addMember(5, 510, QStringLiteral("alice"), 0x541, 520, QStringLiteral("DEV-A5")));
        m_World.reload();
        ASSERT_TRUE(CUserManager::instance()->loadAddressBook(1));
        m_Separator = CKernel::sSettings()->getSettingAsString(CSetting::CsvSeparator);
        m_Language = CKernel::sSettings()->getSettingAsString(CSetting::Language);
        setSeparator(QStringLiteral("comma"), QStringLiteral("en_US"));
    }
    void TearDown() override
    {
        setSeparator(m_Separator, m_Language);
        CActivitiesWorld::TearDown();
    }
    static void setSeparator(const QString& separator, const QString& language)
    {
        CKernel::sSettings()->setSetting(CSetting::CsvSeparator, separator);
        CKernel::sSettings()->setSetting(CSetting::Language, language);
    }
    static bool exportTo(QByteArray& bytes, unsigned int spaceID, const JulianDayRange& range)
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        return CActivities::exportSpaceActivities(spaceID, range, &buffer);
    }

    QString m_Separator;
    QString m_Language;
};

} // namespace

TEST_F(CActivitiesExportTest, eachEntryIsOneQuotedRowUnderTheHeader)
{
    CDBLog joined;
    joined.setSpaceID(3);
    joined.setType(CDBLogType::LT_UserJoined);
    joined.setUserID(311);
    joined.setDeviceID(321);
    const QDateTime at(QDate::fromJulianDay(base() + 5), QTime(11, 30, 15), Qt::UTC);
    joined.setTimestamp(at);
    joined.addMeta(CDBLogMetaType::LMT_UserID, 311);
    ASSERT_TRUE(joined.insert());
    write(3, 5, CDBLogType::LT_CommentCreated, {QStringLiteral("/notes.txt"), QString(),
                                                QStringLiteral("say \"hi\"\nthere")}, 0, 311);

    QByteArray bytes;
    ASSERT_TRUE(exportTo(bytes, 3, days(5, 5)));
    ASSERT_TRUE(bytes.startsWith(kHeader));
    const QLocale locale = QLocale::system();
    const QDateTime local = at.toLocalTime();
    const QString joinRow =
        QStringList{locale.toString(local.date(), CDateTimeHelper::getDateFormatString(QLocale::ShortFormat, true, false)),
                    locale.toString(local.time(), CDateTimeHelper::getTimeFormatString(QLocale::ShortFormat, true, false)),
                    QStringLiteral("userJoined"), QStringLiteral("bob"), QStringLiteral("laptop"), QStringLiteral("bob"),
                    QString(), QString(), QString(), QString(), QStringLiteral("bob joined Space."), QString(),
                    QStringLiteral("[ { \"userId\": 311 } ]")}
            .replaceInStrings(QStringLiteral("\""), QStringLiteral("\"\""))
            .join(QStringLiteral("\",\""));
    EXPECT_EQ(bytes.mid(kHeader.size()).split('\n').value(0), "\"" + joinRow.toUtf8() + "\"");
    // The comment keeps its quote doubled and its line break inside the
    // field; without metas the last two columns stay empty.
    EXPECT_TRUE(bytes.contains("\"say \"\"hi\"\"\nthere\""));
    EXPECT_TRUE(bytes.endsWith("\"\"\n"));
    EXPECT_EQ(bytes.count(kHeader), 1);
}

TEST_F(CActivitiesExportTest, theSeparatorFollowsTheSettingAndTheLanguage)
{
    write(3, 5);
    const struct
    {
        const char* separator;
        const char* language;
        const char* expected;
    } cases[] = {{"default", "de_DE", ";"}, {"default", "en_US", ","}, {"comma", "de_DE", ","},
                 {"semicolon", "en_US", ";"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.separator) + " " + c.language);
        setSeparator(QString::fromLatin1(c.separator), QString::fromLatin1(c.language));
        QByteArray bytes;
        ASSERT_TRUE(exportTo(bytes, 3, days(5, 5)));
        EXPECT_TRUE(bytes.startsWith(QByteArray("\"Date\"") + c.expected + "\"Time\""));
    }
}

TEST_F(CActivitiesExportTest, pagesFollowEachOtherUnderOneHeaderAndPagesOfUnknownTypesAreLeftOut)
{
    QByteArray bytes;
    EXPECT_TRUE(exportTo(bytes, 3, days(1, 9)));
    EXPECT_TRUE(bytes.isEmpty());

    ASSERT_TRUE(writeMany(3, 5, CDBLogType::LT_FileAdded, CActivities::kPageSize));
    ASSERT_TRUE(exportTo(bytes, 3, days(5, 5)));
    EXPECT_EQ(bytes.count('\n'), CActivities::kPageSize + 1);
    EXPECT_EQ(bytes.count(kHeader), 1);

    // A whole page of types the program does not know, then one it does.
    ASSERT_TRUE(writeMany(3, 6, CF::kLogTypeCount, CActivities::kPageSize));
    write(3, 7, CDBLogType::LT_FileAdded, {QStringLiteral("/after.txt")});
    bytes.clear();
    ASSERT_TRUE(exportTo(bytes, 3, days(6, 7)));
    EXPECT_TRUE(bytes.startsWith(kHeader));
    EXPECT_EQ(bytes.count('\n'), 2);
    EXPECT_TRUE(bytes.contains("\"/after.txt\""));
}

TEST_F(CActivitiesExportTest, onlyAnAdministratorExportsAndBadArgumentsWriteNothing)
{
    write(5, 5);
    write(3, 5);
    QByteArray bytes;
    {
        CLogCapture log;
        EXPECT_FALSE(exportTo(bytes, 5, days(5, 5)));
        EXPECT_EQ(log.assertions(QStringLiteral("CRightMap::isAdmin(space->getLocalUserRights())")), 1);
        EXPECT_FALSE(exportTo(bytes, 0, days(5, 5)));
        EXPECT_FALSE(exportTo(bytes, 3, JulianDayRange(0, 0)));
        EXPECT_FALSE(CActivities::exportSpaceActivities(3, days(5, 5), static_cast<QIODevice*>(nullptr)));
        EXPECT_FALSE(exportTo(bytes, 99, days(5, 5)));
    }
    EXPECT_TRUE(bytes.isEmpty());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("activities.csv"));
    {
        CLogCapture log;
        EXPECT_FALSE(CActivities::exportSpaceActivities(3, days(5, 5), QString()));
    }
    EXPECT_FALSE(CActivities::exportSpaceActivities(3, days(5, 5), dir.filePath(QStringLiteral("no/such.csv"))));
    ASSERT_TRUE(CActivities::exportSpaceActivities(3, days(5, 5), path));
    ASSERT_TRUE(exportTo(bytes, 3, days(5, 5)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}
