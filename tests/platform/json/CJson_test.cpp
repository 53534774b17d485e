#include "platform/json/CJson.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <clocale>
#include <limits>

namespace {

QVariantMap sampleReply()
{
    return QVariantMap{{"b", 1.5}, {"a", QVariantList{true, QVariant(), "x\ny"}}};
}

} // namespace

TEST(CJsonSerialize, writesTheReplyFormWithSortedKeysOnOneLine)
{
    EXPECT_EQ(CJson::serialize(sampleReply()), QByteArray(R"({ "a" : [ true, null, "x\ny" ], "b" : 1.5 })"));
}

TEST(CJsonSerialize, writesEachKindOfValueInItsForm)
{
    const QDateTime utc(QDate(2021, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    QVariantHash hash;
    hash.insert("z", 1);
    hash.insert("m", 2);
    hash.insert("a", 3);
    struct Case {
        const char* what;
        QVariant value;
        QByteArray expected;
    };
    const Case cases[] = {
        {"empty object", QVariantMap(), "{  }"},
        {"empty list", QVariantList(), "[  ]"},
        {"invalid variant", QVariant(), "null"},
        {"nullptr", QVariant::fromValue(nullptr), "null"},
        {"false", false, "false"},
        {"negative int", -42, "-42"},
        {"largest unsigned 64-bit", std::numeric_limits<qulonglong>::max(), "18446744073709551615"},
        {"smallest signed 64-bit", std::numeric_limits<qlonglong>::min(), "-9223372036854775808"},
        {"whole double", 1.0, "1.0"},
        {"negative whole double", -3.0, "-3.0"},
        {"double with 20 digits", 0.1, "0.10000000000000000555"},
        {"large double uses exponent", 1e25, "1.0000000000000000906e+25"},
        {"small double uses exponent", 1e-7, "9.9999999999999995475e-08"},
        {"trailing zeros dropped", 1.234567890123456789e23, "1.234567890123456858e+23"},
        {"float widened", QVariant(0.5f), "0.5"},
        {"escaped characters", QString("q\" b\\ \b\f\n\r\t /"), R"("q\" b\\ \b\f\n\r\t /")"},
        {"other control characters", QString(QChar(1)) + QChar(0x1f), R"("\u0001\u001f")"},
        {"non-ASCII as UTF-8", QString::fromUtf8("Grüße €"), "\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac\""},
        {"lone surrogate replaced", QString(QChar(0xD800)) + "x", "\"\xef\xbf\xbdx\""},
        {"byte array as text", QByteArray("raw"), "\"raw\""},
        {"date-time with milliseconds", utc, "\"2021-03-04T05:06:07.089Z\""},
        {"date-time of an early year", QDateTime(QDate(33, 1, 2), QTime(3, 4, 5, 6), Qt::UTC),
         "\"0033-01-02T03:04:05.006Z\""},
        {"date-time with an offset", QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::OffsetFromUTC, 3600),
         "\"2021-03-04T05:06:07.000+01:00\""},
        {"invalid date-time", QDateTime(), "\"\""},
        {"string list", QStringList{"a", "b"}, R"([ "a", "b" ])"},
        {"hash in key order", hash, R"({ "a" : 3, "m" : 2, "z" : 1 })"},
        {"registered container", QVariant::fromValue(QList<int>{1, 2}), "[ 1, 2 ]"},
        {"export comment", QVariantList{QVariantMap{{"fileId", 12u}}, QVariantMap{{"versionId", 34u}}},
         R"([ { "fileId" : 12 }, { "versionId" : 34 } ])"},
        {"text written before, unchanged in its place",
         QVariantMap{{"b", QVariant::fromValue(CJsonText{R"([ { "x" : "" } ])"})}, {"a", 1}},
         R"({ "a" : 1, "b" : [ { "x" : "" } ] })"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(CJson::serialize(c.value, &ok), c.expected) << c.what;
        EXPECT_TRUE(ok) << c.what;
    }
}

TEST(CJsonSerialize, nonFiniteDoubleAnywhereEmptiesTheWholeResult)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QVariant cases[] = {
        nan,
        -inf,
        QVariant(std::numeric_limits<float>::quiet_NaN()),
        QVariantMap{{"a", 1}, {"z", QVariantList{1, QVariantMap{{"deep", inf}}}}},
        QVariantList{"before", nan, "after"},
    };
    for (const QVariant& value : cases) {
        bool ok = true;
        EXPECT_TRUE(CJson::serialize(value, &ok).isEmpty()) << value.toString().toStdString();
        EXPECT_FALSE(ok);
    }
}

TEST(CJsonSerialize, decimalPointDoesNotFollowTheLocale)
{
    const QLocale previousDefault;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string previousNumeric = std::setlocale(LC_NUMERIC, nullptr);
    // The locale may not be installed; the Qt default locale is set anyway.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    const QByteArray text = CJson::serialize(QVariantList{1.5, 1e30});

    std::setlocale(LC_NUMERIC, previousNumeric.c_str());
    QLocale::setDefault(previousDefault);
    EXPECT_EQ(text, QByteArray("[ 1.5, 1.0000000000000000199e+30 ]"));
}

TEST(CJsonParse, readsBackWhatTheWriterWrote)
{
    const QVariantMap nested{
        {"id", std::numeric_limits<qlonglong>::max()},
        {"big", std::numeric_limits<qulonglong>::max()},
        {"ratio", 0.1},
        {"tiny", -1.25e-300},
        {"text", QString::fromUtf8("Zeile 1\r\nZeile \"2\"\t\\ äö 😀") + QChar(2)},
        {"list", QVariantList{QVariantMap(), QVariantList(), false, QVariant(), -7}},
    };
    const QVariant inputs[] = {sampleReply(), nested, QVariantList{nested, nested}, QString(), 0};
    for (const QVariant& input : inputs) {
        const QByteArray text = CJson::serialize(input);
        bool ok = false;
        const QVariant back = CJson::parse(text, &ok);
        EXPECT_TRUE(ok) << text.constData();
        EXPECT_EQ(back, input) << text.constData();
        EXPECT_EQ(CJson::serialize(back), text);
    }
}

TEST(CJsonParse, readsValuesWithTheirTypes)
{
    struct Case {
        const char* text;
        QVariant expected;
        int type;
    };
    const Case cases[] = {
        {"12", qlonglong(12), QMetaType::LongLong},
        {"-0", qlonglong(0), QMetaType::LongLong},
        {"9223372036854775807", std::numeric_limits<qlonglong>::max(), QMetaType::LongLong},
        {"18446744073709551615", std::numeric_limits<qulonglong>::max(), QMetaType::ULongLong},
        {"-9223372036854775809", -9223372036854775809.0, QMetaType::Double},
        {"1.5", 1.5, QMetaType::Double},
        {"2E3", 2000.0, QMetaType::Double},
        {"1e-2", 0.01, QMetaType::Double},
        {"true", true, QMetaType::Bool},
        {R"("a\/b\u00e9\ud83d\ude00")", QString::fromUtf8("a/bé😀"), QMetaType::QString},
        {R"("\ud800x\udc00")", QString(QChar(QChar::ReplacementCharacter)) + "x" + QChar(QChar::ReplacementCharacter),
         QMetaType::QString},
        {R"({"k":{"k":"v"}})", QVariantMap{{"k", QVariantMap{{"k", "v"}}}}, QMetaType::QVariantMap},
        {" [ 1 , \"two\" , null ] ", QVariantList{1, "two", QVariant()}, QMetaType::QVariantList},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const QVariant value = CJson::parse(QByteArray(c.text), &ok);
        EXPECT_TRUE(ok) << c.text;
        EXPECT_EQ(value.userType(), c.type) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
    }
    bool ok = false;
    EXPECT_FALSE(CJson::parse(QByteArray("null"), &ok).isValid());
    EXPECT_TRUE(ok);
}

// A caller that must refuse what is no text (a name) reads the lone
// surrogates as they came and learns that they were there; the value with
// replacement characters is what parse() gives. A pair and U+FFFD itself
// are text.
TEST(CJsonParse, keepsLoneSurrogatesForACallerThatRefusesThem)
{
    struct Case {
        const char* text;
        QString kept;
        bool lone;
    };
    const QChar high(0xD800);
    const QChar low(0xDCFF);
    const Case cases[] = {
        {R"({"n":"x\udcffy"})", QStringLiteral("x") + low + QStringLiteral("y"), true},
        {R"({"n":"\ud800"})", QString(high), true},
        {R"({"n":"\ud83d\ude00"})", QString::fromUtf8("😀"), false},
        {"{\"n\":\"\xef\xbf\xbd\"}", QString(QChar(QChar::ReplacementCharacter)), false},
        {R"({"n":"plain"})", QStringLiteral("plain"), false},
    };
    for (const Case& c : cases) {
        bool ok = false;
        bool lone = !c.lone;
        const QVariant value = CJson::parseKeepingLoneSurrogates(QString::fromUtf8(c.text), &ok, &lone);
        ASSERT_TRUE(ok) << c.text;
        EXPECT_EQ(lone, c.lone) << c.text;
        const QString kept = value.toMap().value(QStringLiteral("n")).toString();
        EXPECT_EQ(kept, c.kept) << c.text;
        EXPECT_EQ(CJson::hasLoneSurrogate(kept), c.lone) << c.text;
        EXPECT_EQ(CJson::withoutLoneSurrogates(value), CJson::parse(QByteArray(c.text))) << c.text;
    }
}

TEST(CJsonParse, toleratesWhatServerRepliesCarryAroundTheValue)
{
    const QVariantMap envelope{{"type", "spaces"}};
    const char* texts[] = {
        "{\"type\":\"spaces\"}x",                  // one character after the envelope
        "{\"type\":\"spaces\"}Zm9vYmFy",           // an authorisation tail
        "\xef\xbb\xbf {\"type\":\"spaces\"}\n",    // byte-order mark and white space
        "{\"type\":\"sp\001aces\"}",            // raw control character (kept)
    };
    for (const char* text : texts) {
        bool ok = false;
        const QVariantMap value = CJson::parse(QByteArray(text), &ok).toMap();
        EXPECT_TRUE(ok) << text;
        EXPECT_EQ(value.value("type").toString().remove(QChar(1)), "spaces") << text;
    }
    // A later key of the same name wins.
    EXPECT_EQ(CJson::parse(QByteArray(R"({"a":1,"a":2})")).toMap().value("a"), 2);
}

TEST(CJsonParse, rejectsMalformedInputWithoutAValue)
{
    const char* texts[] = {
        "", "   ", "{", "[", "[1,]", "[1 2]", "{\"a\" 1}", "{\"a\":}", "{a:1}", "{\"a\":1,}",
        "tru", "nul", "-", "1.", ".5", "1e", "+1", "\"abc", "\"\\x\"", "\"\\u12G4\"", "\"\\u12",
        "1e999", "-1e999", "]",
    };
    for (const char* text : texts) {
        bool ok = true;
        const QVariant value = CJson::parse(QByteArray(text), &ok);
        EXPECT_FALSE(ok) << text;
        EXPECT_FALSE(value.isValid()) << text;
    }
}

TEST(CJsonParse, aLeadingZeroStandsAlone)
{
    const struct {
        const char* text;
        bool ok;
        QVariant expected;
    } cases[] = {
        {"[0]", true, QVariantList{qlonglong(0)}},
        {"[-0]", true, QVariantList{qlonglong(0)}},
        {"[0.5]", true, QVariantList{0.5}},
        {"[-0.5]", true, QVariantList{-0.5}},
        {"[0e1]", true, QVariantList{0.0}},
        {"[0E-1]", true, QVariantList{0.0}},
        {"[10]", true, QVariantList{qlonglong(10)}},
        {"[100.05]", true, QVariantList{100.05}},
        {"0", true, qlonglong(0)},
        {"[012]", false, QVariant()},
        {"[-01]", false, QVariant()},
        {"[00]", false, QVariant()},
        {"[00.5]", false, QVariant()},
        {"[-00]", false, QVariant()},
        {"[01e2]", false, QVariant()},
        {R"({"a":01})", false, QVariant()},
        {"012", false, QVariant()},  // not a zero followed by tolerated trailing text
        {"-012", false, QVariant()},
    };
    for (const auto& c : cases) {
        bool ok = !c.ok;
        const QVariant value = CJson::parse(QByteArray(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
    }
}

TEST(CJsonParse, boundsTheNestingDepth)
{
    const auto nested = [](int depth) {
        return QByteArray(depth, '[') + QByteArray(depth, ']');
    };
    bool ok = false;
    CJson::parse(nested(CJson::c_MaxDepth), &ok);
    EXPECT_TRUE(ok);
    CJson::parse(nested(CJson::c_MaxDepth + 1), &ok);
    EXPECT_FALSE(ok);
    // Far deeper input, objects and arrays mixed, is refused without
    // running out of stack.
    QByteArray deep;
    for (int i = 0; i < 200000; ++i)
        deep.append(i % 2 ? "[" : "{\"k\":");
    EXPECT_FALSE(CJson::parse(deep, &ok).isValid());
    EXPECT_FALSE(ok);
}
