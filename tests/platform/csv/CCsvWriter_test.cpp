#include "platform/csv/CCsvWriter.h"

#include <gtest/gtest.h>

#include <QBuffer>

namespace {

QByteArray written(const QList<QStringList>& rows, const QString& separator, CCsvWriter::EQuoting quoting,
                   bool* ok = nullptr)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CCsvWriter writer(&buffer, separator, quoting);
    const bool result = writer.writeRows(rows);
    if (ok)
        *ok = result;
    return buffer.data();
}

} // namespace

TEST(CCsvWriter, quotesOnlyFieldsThatNeedIt)
{
    struct Case {
        const char* field;
        const char* separator;
        const char* expected;
    };
    const Case cases[] = {
        {"a;\"b\"", ";", "\"a;\"\"b\"\"\"\n"},
        {"plain", ";", "plain\n"},
        {"", ";", "\n"},
        {"a,b", ";", "a,b\n"},
        {"a,b", ",", "\"a,b\"\n"},
        {"\"", ",", "\"\"\"\"\n"},
        {"line\nbreak", ",", "\"line\nbreak\"\n"},
        {"carriage\rreturn", ",", "\"carriage\rreturn\"\n"},
        {"a||b|c", "||", "\"a||b|c\"\n"},
        {"a|b", "||", "a|b\n"},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(written({{QString::fromUtf8(c.field)}}, c.separator, CCsvWriter::Q_WhenNeeded, &ok),
                  QByteArray(c.expected))
            << c.field;
        EXPECT_TRUE(ok);
    }
}

TEST(CCsvWriter, enclosesEveryFieldWhenAskedAndKeepsBreaksInside)
{
    const QList<QStringList> rows{
        {"Date", "Message", "Metas_JSON"},
        {"", "He said \"hi\"\nand left", "{ \"a\" : 1 }"},
    };
    EXPECT_EQ(written(rows, ";", CCsvWriter::Q_Always),
              QByteArray("\"Date\";\"Message\";\"Metas_JSON\"\n"
                         "\"\";\"He said \"\"hi\"\"\nand left\";\"{ \"\"a\"\" : 1 }\"\n"));
}

TEST(CCsvWriter, writesUtf8WithoutByteOrderMarkAndLineFeedEndings)
{
    const QByteArray bytes = written({{QString::fromUtf8("Größe"), "1"}, {"x", "2"}}, ",", CCsvWriter::Q_WhenNeeded);
    EXPECT_EQ(bytes, QByteArray("Gr\xc3\xb6\xc3\x9f" "e,1\nx,2\n"));
}

TEST(CCsvWriter, writesManyRowsCompletelyAndAppendsLaterPages)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    CCsvWriter writer(&buffer, ",", CCsvWriter::Q_WhenNeeded);
    QList<QStringList> page;
    for (int i = 0; i < 2500; ++i)
        page.append({QString::number(i), "v"});
    ASSERT_TRUE(writer.writeRow({"n", "value"}));
    ASSERT_TRUE(writer.writeRows(page));
    ASSERT_TRUE(writer.writeRows({{"last", "v"}}));
    const QList<QByteArray> lines = buffer.data().split('\n');
    ASSERT_EQ(lines.size(), 1 + 2500 + 1 + 1); // the final line feed leaves an empty tail
    EXPECT_EQ(lines.first(), "n,value");
    EXPECT_EQ(lines.at(2500), "2499,v");
    EXPECT_EQ(lines.at(2501), "last,v");
}

TEST(CCsvWriter, refusesUnusableSeparatorsAndTargetsWithoutWriting)
{
    for (const char* separator : {"", "\"", "\n", ";\r"}) {
        bool ok = true;
        EXPECT_TRUE(written({{"a", "b"}}, separator, CCsvWriter::Q_WhenNeeded, &ok).isEmpty()) << separator;
        EXPECT_FALSE(ok) << separator;
    }
    CCsvWriter noTarget(nullptr, ",");
    EXPECT_FALSE(noTarget.writeRow({"a"}));

    QByteArray data("untouched");
    QBuffer readOnly(&data);
    readOnly.open(QIODevice::ReadOnly);
    CCsvWriter writer(&readOnly, ",");
    EXPECT_FALSE(writer.writeRow({"a"}));
    EXPECT_EQ(data, QByteArray("untouched"));
}
