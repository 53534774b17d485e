#include "misc/CStringHelper.h"

#include "support/CLogCapture.h"
#include "support/CTestFormatsLocale.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {
// Numbers in these texts follow the formats' locale: pin it.
class CStringHelperTest : public ::testing::Test
{
protected:
    CTestFormatsLocale m_Formats{QLocale::c()};
};

int sign(int value)
{
    return (value > 0) - (value < 0);
}
} // namespace

TEST_F(CStringHelperTest, byteCountsReadInTheLargestFittingUnit)
{
    struct Case
    {
        qint64 bytes;
        const char* text;
    };
    const Case cases[] = {
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048576, "1.0 MB"},
        {1258291, "1.2 MB"},
        {1073741824, "1.0 GB"},
        {5LL * 1024 * 1024 * 1024 * 1024, "5120.0 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(CStringHelper::bytesToTextRepresentation(c.bytes), QLatin1String(c.text));
    }
    EXPECT_EQ(CStringHelper::bytesToTextRepresentation(1536, 6, 'f', 2, QLatin1Char('_')), QStringLiteral("__1.50 KB"));
    EXPECT_EQ(CStringHelper::bytesToTextRepresentation(35, 4, 'f', 2, QLatin1Char('_')).left(4),
              QStringLiteral("__35"));
}

// Sizes as a person reads them in the program's languages: whole bytes with
// the right plural, the larger units with one decimal, numbers as the
// locale writes them.
TEST_F(CStringHelperTest, byteCountsReadAsAPersonWritesThemInEachLanguage)
{
    struct Case
    {
        const char* language;
        qint64 bytes;
        const char* text;
    };
    const Case cases[] = {
        {"en", 0, "0 bytes"},           {"en", 1, "1 byte"},          {"en", 35, "35 bytes"},
        {"en", 1023, "1,023 bytes"},    {"en", -5, "-5 bytes"},       {"en", 1536, "1.5 KB"},
        {"en", 1258291, "1.2 MB"},      {"en", 5LL << 40, "5,120.0 GB"},
        {"de", 0, "0 Bytes"},           {"de", 1, "1 Byte"},          {"de", 35, "35 Bytes"},
        {"de", 1023, "1.023 Bytes"},    {"de", 1536, "1,5 KB"},       {"de", 1258291, "1,2 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.bytes));
        const QString language = QLatin1String(c.language);
        QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(":/translations/Translations/application_%1.qm").arg(language)));
        QCoreApplication::installTranslator(&translator);
        CFormatsLocale::setLocale(QLocale(language == QLatin1String("de") ? QLocale::German : QLocale::English,
                                          language == QLatin1String("de") ? QLocale::Germany : QLocale::UnitedStates));
        EXPECT_EQ(CStringHelper::bytesToTextRepresentation(c.bytes), QString::fromUtf8(c.text));
        QCoreApplication::removeTranslator(&translator);
    }
}

TEST_F(CStringHelperTest, unitsConvertBothWays)
{
    EXPECT_EQ(CStringHelper::convertToBytes(1.9, CStringHelper::Bytes), 1);
    EXPECT_EQ(CStringHelper::convertToBytes(1.5, CStringHelper::Kilobytes), 1536);
    EXPECT_EQ(CStringHelper::convertToBytes(2, CStringHelper::Gigabytes), 2147483648LL);
    EXPECT_EQ(CStringHelper::convertToBytes(-1.5, CStringHelper::Megabytes), -1572864);

    double value = 0;
    CStringHelper::ByteUnit unit = CStringHelper::Gigabytes;
    CStringHelper::convertBytes(1048575, value, unit);
    EXPECT_EQ(unit, CStringHelper::Kilobytes);
    EXPECT_DOUBLE_EQ(value, 1048575.0 / 1024.0);
    CStringHelper::convertBytes(-2048, value, unit);
    EXPECT_EQ(unit, CStringHelper::Bytes);
    EXPECT_DOUBLE_EQ(value, -2048.0);

    EXPECT_EQ(CStringHelper::byteUnitAsString(CStringHelper::Megabytes), QStringLiteral("MB"));
}

TEST_F(CStringHelperTest, unknownUnitIsReportedAndGivesNothing)
{
    CLogCapture catcher;
    const auto bogus = static_cast<CStringHelper::ByteUnit>(7);
    EXPECT_TRUE(CStringHelper::byteUnitAsString(bogus).isNull());
    EXPECT_EQ(CStringHelper::convertToBytes(3.0, bogus), 0);
    EXPECT_EQ(catcher.assertions(QStringLiteral("false")), 2);
}

TEST_F(CStringHelperTest, durationsPickTheirUnit)
{
    struct Case
    {
        qint64 msec;
        int precision;
        const char* text;
    };
    const Case cases[] = {
        {999, 1, "999 millisecond(s)"},
        {999, 5, "999 millisecond(s)"},
        {-3000, 1, "-3000 millisecond(s)"},
        {1000, 1, "1.0 second(s)"},
        {59999, 0, "60 second(s)"},
        {60000, 1, "1.0 minute(s)"},
        {90LL * 60000, 1, "1.5 hour(s)"},
        {86400000, 1, "1.0 day(s)"},
        {31535999999LL, 1, "365.0 day(s)"},
        {31536000000LL, 1, "1.0 year(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msec);
        EXPECT_EQ(CStringHelper::msecToTextRepresentation(c.msec, 0, 'f', c.precision), QLatin1String(c.text));
    }
    EXPECT_EQ(CStringHelper::secToTextRepresentation(120), QStringLiteral("2.0 minute(s)"));
    EXPECT_EQ(CStringHelper::msecToTextRepresentation(5, 4, 'f', 1, QLatin1Char('0')), QStringLiteral("0005 millisecond(s)"));
}

TEST_F(CStringHelperTest, naturalOrderComparesDigitRunsByValue)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected; // sign
        Qt::CaseSensitivity cs;
    };
    const Case cases[] = {
        {"file2", "file10", -1, Qt::CaseSensitive},
        {"a2b", "a10", -1, Qt::CaseSensitive},
        {"12", "9", 1, Qt::CaseSensitive},
        {"a0b", "a0c", -1, Qt::CaseSensitive},
        {"x01", "x1", -1, Qt::CaseSensitive},
        {"a 1", "a1", -1, Qt::CaseSensitive},
        {"00", "0", 1, Qt::CaseSensitive},
        {"a b", "ab", -1, Qt::CaseSensitive},
        {"", "a", -1, Qt::CaseSensitive},
        {"", "1", -1, Qt::CaseSensitive},
        {"File", "file", 0, Qt::CaseInsensitive},
        {"file10", "file10", 0, Qt::CaseSensitive},
        {"v1.10", "v1.9", 1, Qt::CaseSensitive},
        {"img007", "img7", -1, Qt::CaseSensitive},
        {"img008", "img7", 1, Qt::CaseSensitive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const QString a = QString::fromLatin1(c.a);
        const QString b = QString::fromLatin1(c.b);
        EXPECT_EQ(sign(CStringHelper::naturalCompare(a, b, c.cs)), c.expected);
        EXPECT_EQ(sign(CStringHelper::naturalCompare(b, a, c.cs)), -c.expected);
    }
}

TEST_F(CStringHelperTest, naturalOrderSortsAListOfNames)
{
    QStringList names = {"x10", "x9", "X1", "x01", "x100", "x2"};
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return CStringHelper::naturalCompare(a, b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(names, (QStringList{"x01", "X1", "x2", "x9", "x10", "x100"}));
}

TEST_F(CStringHelperTest, asciiMeansOneTo127)
{
    EXPECT_TRUE(CStringHelper::isAsciiString(QString()));
    EXPECT_TRUE(CStringHelper::isAsciiString(QStringLiteral("plain ~text\x7f")));
    EXPECT_FALSE(CStringHelper::isAsciiString(QString(QChar(0))));
    EXPECT_FALSE(CStringHelper::isAsciiString(QStringLiteral("Gr\u00fc\u00dfe")));
}

TEST_F(CStringHelperTest, permissionsAndAttributesAsLetters)
{
    EXPECT_EQ(CStringHelper::permissionsAsText(QFile::Permissions(0x7755)), QStringLiteral("rwxr-xr-x"));
    EXPECT_EQ(CStringHelper::permissionsAsText(QFile::Permissions(0x0700)), QStringLiteral("---------"));
    EXPECT_EQ(CStringHelper::permissionsAsText(QFile::Permissions(0x6642)), QStringLiteral("rw-r---w-"));
    EXPECT_EQ(CStringHelper::attributesAsText(0), QStringLiteral(""));
    EXPECT_FALSE(CStringHelper::attributesAsText(0).isNull());
    EXPECT_EQ(CStringHelper::attributesAsText(0x5), QStringLiteral("HS"));
    EXPECT_EQ(CStringHelper::attributesAsText(0xF), QStringLiteral("HRS"));
}

TEST_F(CStringHelperTest, wildcardsBecomeAnchoredPatterns)
{
    struct Case
    {
        const char* wildcard;
        const char* pattern;
    };
    const Case cases[] = {
        {"*.tmp", "^\\Q\\E.*\\Q.tmp\\E$"},
        {"[ab]c?", "^\\Q\\E[\\Qab\\E]\\Qc\\E.\\Q\\E$"},
        {"a\\b", "^\\Qa\\E\\\\\\Qb\\E$"},
        {"plain", "^\\Qplain\\E$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wildcard);
        EXPECT_EQ(CStringHelper::wildcardToRegExpSyntax(QLatin1String(c.wildcard)), QLatin1String(c.pattern));
    }
}

TEST_F(CStringHelperTest, wildcardPatternsMatchTheNamesTheyDescribe)
{
    struct Case
    {
        const char* wildcard;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*.tmp", "draft.TMP", true},
        {"*.tmp", "draft.tmp.txt", false},
        {"[ab]c?", "bcx", true},
        {"[ab]c?", "ccx", false},
        {"a\\b", "a\\b", true},
        {"a\\b", "a\\\\b", false},
        {"x\\E(", "x\\E(", true},
        {"file(1).*", "file(1).doc", true},
        {"a+b", "aab", false},
        {"a+b", "a+b", true},
        {"~$*", "~$report.docx", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wildcard) + " on " + c.name);
        const QRegularExpression re(CStringHelper::wildcardToRegExpSyntax(QLatin1String(c.wildcard)),
                                    QRegularExpression::CaseInsensitiveOption);
        ASSERT_TRUE(re.isValid()) << re.errorString().toStdString();
        EXPECT_EQ(re.match(QLatin1String(c.name)).hasMatch(), c.matches);
    }
}

TEST_F(CStringHelperTest, versionNumbersFallBackToTheMap)
{
    const QMap<uint, uint> numbers = {{7, 3}, {8, 4}};
    EXPECT_EQ(CStringHelper::versionNumberAsText(7, 12, numbers), QStringLiteral("12"));
    EXPECT_EQ(CStringHelper::versionNumberAsText(7, 0, numbers), QStringLiteral("3 (*)"));
    EXPECT_EQ(CStringHelper::versionNumberAsText(9, 0, numbers), QStringLiteral("0 (*)"));
}

TEST_F(CStringHelperTest, initialsTakeFirstAndLastWord)
{
    struct Case
    {
        const char* name;
        const char* initials;
    };
    const Case cases[] = {
        {"Anna Maria Schmidt", "AS"}, {"anna", "an"}, {"Jo", "Jo"},  {"  Bob   Lee ", "BL"},
        {"A B", "AB"},                {"Ann ", "An"}, {"    ", ""},   {"", ""},
        {"x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString initials = CStringHelper::computeUserInitials(QLatin1String(c.name));
        EXPECT_EQ(initials, QLatin1String(c.initials));
        EXPECT_FALSE(initials.isNull());
    }
}

TEST_F(CStringHelperTest, hashesMatchTheirReferenceValues)
{
    EXPECT_EQ(CStringHelper::fnv1aHash("a", 1), 0xE40C292Cu);
    EXPECT_EQ(CStringHelper::fnv1aHash("foobar", 6), 0xBF9CF968u);
    EXPECT_EQ(CStringHelper::fnv1aHash("foobar", 100), 0xBF9CF968u); // stops at the zero byte
    EXPECT_EQ(CStringHelper::fnv1aHash("a", -1), 0x811C9DC5u);
    EXPECT_EQ(CStringHelper::fnv1aHash("", 5), 0x811C9DC5u);
    EXPECT_EQ(CStringHelper::fnv1aHash("a", 0), 0u);
    EXPECT_EQ(CStringHelper::fnv1aHash(nullptr, 3), 0u);

    EXPECT_EQ(CStringHelper::sdbmHash("a", 1), 97u);
    EXPECT_EQ(CStringHelper::sdbmHash("ab", 2), 97u * 65599u + 98u);
    EXPECT_EQ(CStringHelper::sdbmHash("ab", 1), 97u);
    EXPECT_EQ(CStringHelper::sdbmHash("a", -1), 0u);
    EXPECT_EQ(CStringHelper::sdbmHash("a", 0), 0u);
    EXPECT_EQ(CStringHelper::sdbmHash(nullptr, 1), 0u);
    // Bytes count as unsigned values.
    EXPECT_EQ(CStringHelper::fnv1aHash("\xff", 1), (0x811C9DC5u ^ 0xFFu) * 16777619u);
}

TEST_F(CStringHelperTest, integerContainersJoinForSql)
{
    enum Kind { First = 3, Second = 11 };
    EXPECT_EQ(CStringHelper::intContainerToString(QList<quint32>{1, 20, 4000000000u}, QStringLiteral(",")),
              QStringLiteral("1,20,4000000000"));
    EXPECT_EQ(CStringHelper::intContainerToString(QList<Kind>{Second, First}, QStringLiteral(", ")),
              QStringLiteral("11, 3"));
    EXPECT_EQ(CStringHelper::intContainerToStringList(QSet<int>{-7}), QStringList{QStringLiteral("-7")});
    EXPECT_EQ(CStringHelper::intContainerToString(QList<int>(), QStringLiteral(",")), QString());
}

TEST(CStringHelperAssets, suffixDecidesTheAssetName)
{
    struct Case
    {
        const char* name;
        const char* asset;
    };
    const Case cases[] = {
        {"Report.PDF", "pdf"},
        {"report.pdf", "pdf"},
        {"a.pptx", "presentaion"},
        {"archive.tar.gz", "archive"},
        {"data.bz2", "archive"},
        {"photo.jpeg.txt", "text"},
        {"Makefile", "default"},
        {"ends.with.", "default"},
        {"/home/u/Music/track.FLAC", "audio"},
        {"letter.docx", "text_document"},
        {"sheet.xlsx", "spreadsheet"},
        {"movie.mkv", "video"},
        {"font.woff", "font"},
        {"x.db", "database"},
        {"page.indd", "layout"},
        {"main.cpp", "code"},
        {"pic.PNG", "image"},
        {"unknown.qqq", "default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CStringHelper::fileNameToAssetName(QLatin1String(c.name), QString()), QLatin1String(c.asset));
    }
    EXPECT_EQ(CStringHelper::fileNameToAssetName(QStringLiteral("a.zip"), QStringLiteral("icon_file_type_")),
              QStringLiteral("icon_file_type_archive"));
}

TEST(CStringHelperAssets, suffixListsHold174DistinctEntries)
{
    QSet<QString> seen;
    int total = 0;
    for (const auto& list : CStringHelper::assetSuffixLists()) {
        for (const QString& suffix : list.second) {
            EXPECT_FALSE(seen.contains(suffix)) << suffix.toStdString();
            EXPECT_EQ(suffix, suffix.toLower());
            seen.insert(suffix);
            ++total;
        }
    }
    EXPECT_EQ(total, 174);
    EXPECT_EQ(CStringHelper::assetSuffixLists().size(), 13);
}
