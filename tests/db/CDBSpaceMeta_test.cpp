#include "CatalogueTestSupport.h"

#include "db/CDBSpaceMeta.h"

namespace {

class CDBSpaceMetaTest : public CCatalogueTest
{
protected:
    static CDBSpaceMeta meta(unsigned int space, const QString& name, const QString& value, CDBSpaceMetaType::Type type)
    {
        CDBSpaceMeta m;
        m.setSpaceID(space);
        m.setMetaName(name);
        m.setMetaValueString(value);
        m.setType(type);
        return m;
    }
};

} // namespace

TEST_F(CDBSpaceMetaTest, typedValuesAreStoredAsText)
{
    CDBSpaceMeta m = meta(3, QStringLiteral("count"), QString(), CDBSpaceMetaType::Local);
    m.setMetaValue(42);
    EXPECT_EQ(m.getMetaValueString(), QStringLiteral("42"));
    EXPECT_EQ(m.getMetaValue().type(), QVariant::Int);
    EXPECT_EQ(m.getMetaValue().toInt(), 42);
    ASSERT_TRUE(m.commitDB());

    bool ok = false;
    const CDBSpaceMeta loaded = CDBSpaceMeta::getEntryByName(3, QStringLiteral("count"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(loaded.getMetaValue().type(), QVariant::String);
    EXPECT_EQ(loaded.getMetaValue().toString(), QStringLiteral("42"));

    m.setMetaValueString(QStringLiteral("42"));
    EXPECT_EQ(m.getMetaValue().type(), QVariant::Int);
    m.setMetaValueString(QStringLiteral("43"));
    EXPECT_EQ(m.getMetaValue(), QVariant(QStringLiteral("43")));
    EXPECT_TRUE(m.commitDB());
    EXPECT_EQ(scalar(QStringLiteral("SELECT SpaceMetaValue FROM tbl_spacemeta")).toString(), QStringLiteral("43"));
}

TEST_F(CDBSpaceMetaTest, lookUpsByNameAndType)
{
    for (const auto& m : {meta(3, QStringLiteral("a"), QStringLiteral("1"), CDBSpaceMetaType::Local),
                          meta(3, QStringLiteral("b"), QStringLiteral("2"), CDBSpaceMetaType::Global),
                          meta(4, QStringLiteral("a"), QStringLiteral("3"), CDBSpaceMetaType::Global)}) {
        CDBSpaceMeta copy = m;
        ASSERT_TRUE(copy.commitDB());
    }
    bool ok = false;
    EXPECT_EQ(CDBSpaceMeta::getAllEntriesForSpace(3, CDBSpaceMetaType::Undefined, &ok).size(), 2);
    const QList<CDBSpaceMeta> global = CDBSpaceMeta::getAllEntriesForSpace(3, CDBSpaceMetaType::Global, &ok);
    ASSERT_EQ(global.size(), 1);
    EXPECT_EQ(global.first().getMetaName(), QStringLiteral("b"));

    const CDBSpaceMeta missing = CDBSpaceMeta::getEntryByName(3, QStringLiteral("c"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(missing.isValid(false));

    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_spacemeta (SpaceID, SpaceMetaName) VALUES (3, 'a')")));
    CLogCapture log;
    const CDBSpaceMeta twice = CDBSpaceMeta::getEntryByName(3, QStringLiteral("a"), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(twice, CDBSpaceMeta::s_Empty);

    // A bad row among good ones leaves the good ones.
    ASSERT_TRUE(exec(QStringLiteral("UPDATE tbl_spacemeta SET ID = 0 WHERE SpaceMetaName = 'b'")));
    EXPECT_EQ(CDBSpaceMeta::getAllEntriesForSpace(3, CDBSpaceMetaType::Undefined, &ok).size(), 2);
    EXPECT_TRUE(ok);
}

TEST_F(CDBSpaceMetaTest, aLocalEntryWrittenAgainIsKeptOrOverwrittenAsAsked)
{
    ASSERT_TRUE(CDBSpaceMeta::writeLocalEntry(3, QStringLiteral("n"), QStringLiteral("first"), CDBSpaceMeta::SE_Keep));
    ASSERT_TRUE(CDBSpaceMeta::writeLocalEntry(3, QStringLiteral("n"), QStringLiteral("second"), CDBSpaceMeta::SE_Keep));
    const auto value = [] { return CDBSpaceMeta::getEntryByName(3, QStringLiteral("n")).getMetaValueString(); };
    EXPECT_EQ(value(), QStringLiteral("first"));
    ASSERT_TRUE(
        CDBSpaceMeta::writeLocalEntry(3, QStringLiteral("n"), QStringLiteral("third"), CDBSpaceMeta::SE_Overwrite));
    EXPECT_EQ(value(), QStringLiteral("third"));
    EXPECT_EQ(CDBSpaceMeta::getEntryByName(3, QStringLiteral("n")).getType(), CDBSpaceMetaType::Local);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_spacemeta")).toInt(), 1);
    // Another Space's entry of the name is its own.
    ASSERT_TRUE(
        CDBSpaceMeta::writeLocalEntry(4, QStringLiteral("n"), QStringLiteral("other"), CDBSpaceMeta::SE_Overwrite));
    EXPECT_EQ(value(), QStringLiteral("third"));
    // Two rows of one name are no entry to write over.
    ASSERT_TRUE(exec(QStringLiteral("INSERT INTO tbl_spacemeta (SpaceID, SpaceMetaName) VALUES (3, 'n')")));
    CLogCapture log;
    EXPECT_FALSE(
        CDBSpaceMeta::writeLocalEntry(3, QStringLiteral("n"), QStringLiteral("fourth"), CDBSpaceMeta::SE_Overwrite));
}

TEST_F(CDBSpaceMetaTest, validityAndTextForm)
{
    CLogCapture log;
    const CDBSpaceMeta empty;
    EXPECT_EQ(empty.toString(), QStringLiteral("empty CDBSpaceMeta"));
    EXPECT_FALSE(empty.isValid(false));
    EXPECT_FALSE(empty.isValid(true));
    EXPECT_TRUE(log.withTag(QStringLiteral("[Critical]")).isEmpty());

    const CDBSpaceMeta m = meta(3, QStringLiteral("a"), QStringLiteral("b"), CDBSpaceMetaType::Local);
    EXPECT_EQ(m.toString(), QStringLiteral("ID: 0 SID: 3 Name: a Value: b Type: 0 "));
    EXPECT_TRUE(m.isValid(false));
    EXPECT_FALSE(m.isValid(true));
    ASSERT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 1);
    EXPECT_TRUE(log.withTag(QStringLiteral("[Critical]")).first().message.contains(m.toString().trimmed()));

    CDBSpaceMeta stored = m;
    ASSERT_TRUE(stored.commitDB());
    EXPECT_TRUE(stored.deleteDB());
    EXPECT_EQ(stored.getID(), 0u);
    EXPECT_EQ(count(QStringLiteral("tbl_spacemeta")), 0);
}
