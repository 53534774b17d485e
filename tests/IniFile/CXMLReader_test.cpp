// Reading server replies and stored XML files.
#include "IniFile/CXMLReader.h"
#include "support/CLogCapture.h"
#include "support/CTestHome.h"

#include <gtest/gtest.h>

namespace {

CXMLReader load(const QString& xml)
{
    CXMLReader reader;
    EXPECT_TRUE(reader.loadInXMLByString(xml)) << qPrintable(xml);
    return reader;
}

} // namespace

TEST(XMLReader, findsTheFirstElementInDocumentOrder)
{
    EXPECT_EQ(load("<r><b>1</b><c><b>2</b></c></r>").getStringValue("b", "d"), QStringLiteral("1"));
    EXPECT_EQ(load("<r><c><b>2</b></c><b>1</b></r>").getStringValue("b", "d"), QStringLiteral("2"));
    bool ok = true;
    EXPECT_EQ(load("<r/>").getStringValue("b", "d", &ok), QStringLiteral("d"));
    EXPECT_FALSE(ok);
    const CXMLReader empty = load("<r><e/></r>");
    EXPECT_TRUE(empty.hasValue("e"));
    EXPECT_EQ(empty.getStringValue("e", "d", &ok), QStringLiteral(""));
    EXPECT_TRUE(ok);
    EXPECT_EQ(load("<r><p>a<q>b</q>c</p></r>").getStringValue("p", ""), QStringLiteral("abc"));
}

TEST(XMLReader, numbersFallBackToTheDefault)
{
    const struct
    {
        const char* xml;
        int expected;
    } cases[] = {{"<r><x>7</x></r>", 7},  {"<r/>", 5},          {"<r><x>seven</x></r>", 5},
                 {"<r><x></x></r>", 5},   {"<r><x>-3</x></r>", -3}, {"<r><x>99999999999</x></r>", 5}};
    for (const auto& c : cases)
        EXPECT_EQ(load(c.xml).getIntValue("x", 5), c.expected) << c.xml;
    const CXMLReader r = load("<r><u>4294967295</u><l>-9000000000</l><n>x</n></r>");
    EXPECT_EQ(r.getUIntValue("u", 1), 4294967295u);
    EXPECT_EQ(r.getLongLongValue("l", 1), -9000000000LL);
    EXPECT_EQ(r.getULongLongValue("n", 0), 0u);
    EXPECT_EQ(r.getUIntValue("l", 8), 8u);
}

TEST(XMLReader, boolsAreTheWholeWordOnly)
{
    const struct
    {
        const char* xml;
        bool value;
        bool ok;
    } cases[] = {{"<r><f>  true  </f></r>", true, true}, {"<r><f>false</f></r>", false, true},
                 {"<r><f>TRUE</f></r>", true, false},    {"<r><f>untrue</f></r>", true, false},
                 {"<r><f>true false</f></r>", true, false}, {"<r><f>1</f></r>", true, false},
                 {"<r/>", true, false}};
    for (const auto& c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(load(c.xml).getBoolValue("f", true, &ok), c.value) << c.xml;
        EXPECT_EQ(ok, c.ok) << c.xml;
    }
    bool ok = true;
    EXPECT_FALSE(load("<r><f>untrue</f></r>").getBoolValue("f", false, &ok));
    EXPECT_FALSE(ok);
}

TEST(XMLReader, attributesAndChildren)
{
    CXMLReader r = load("<r><k a='1' b='2'>1</k><k>2</k><m/>text</r>");
    QString value = "unset";
    EXPECT_TRUE(r.getAttribute("k", "a", value));
    EXPECT_EQ(value, QStringLiteral("1"));
    EXPECT_TRUE(r.getAttribute("k", "z", value));
    EXPECT_TRUE(value.isNull());
    QMap<QString, QString> attributes{{"keep", "x"}, {"a", "old"}};
    EXPECT_TRUE(r.getAttributes("k", attributes));
    EXPECT_EQ(attributes, (QMap<QString, QString>{{"keep", "x"}, {"a", "1"}, {"b", "2"}}));
    CLogCapture log;
    EXPECT_FALSE(r.getAttribute("none", "a", value));
    EXPECT_EQ(log.count(QStringLiteral("tag \"none\" not found ...")), 1);
    const QMap<QString, QDomElement> children = r.getRootElements();
    EXPECT_EQ(children.keys(), (QStringList{"k", "m"}));
    EXPECT_EQ(children.value("k").text(), QStringLiteral("2"));
    EXPECT_EQ(load("<r><d>2026-12-13 08:00</d></r>").getDateTimeValue("d", "yyyy-MM-dd hh:mm"),
              QDateTime(QDate(2026, 12, 13), QTime(8, 0)));
    EXPECT_FALSE(load("<r/>").getDateTimeValue("d", "yyyy").isValid());
}

// A document that failed to parse answers nothing, and its text stays out of
// the log.
TEST(XMLReader, aFailedLoadLeavesNoDocument)
{
    CLogCapture log;
    CXMLReader r = load("<r><secret>old</secret></r>");
    EXPECT_FALSE(r.loadInXMLByString("<r><secret>hunter2</secret><broken></r>"));
    EXPECT_FALSE(r.isLoaded());
    EXPECT_EQ(r.getStringValue("secret", "default"), QStringLiteral("default"));
    EXPECT_EQ(log.count(QStringLiteral("hunter2")), 0);
    EXPECT_EQ(log.count(QStringLiteral("Failed to parse the file into a DOM tree:")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("m_FilePath.length() > 0")), 1);
    bool ok = true;
    r.getDocument(&ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(log.count(QStringLiteral("no data supplied ...")), 1);
    EXPECT_FALSE(r.loadInXMLByByteArray("<a>"));
    EXPECT_EQ(log.count(QStringLiteral("Failed to parse the file into a DOM tree.")), 1);
}

TEST(XMLReader, loadsFilesOnFirstQuestion)
{
    CTestHome home;
    home.writeFile("reg.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Login><RegServerName>Eu</RegServerName></Login>");
    CXMLReader lazy;
    EXPECT_TRUE(lazy.loadInXML(home.filePath("reg.xml")));
    EXPECT_EQ(lazy.getStringValue("RegServerName", ""), QStringLiteral("Eu"));
    CLogCapture log;
    CXMLReader missing;
    EXPECT_FALSE(missing.loadInXML(home.filePath("none.xml")));
    EXPECT_EQ(log.count(QStringLiteral("Failed to open file for reading.")), 1);
}
