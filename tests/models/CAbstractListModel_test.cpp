#include "models/CAbstractListModel.h"

#include "CTestListModel.h"
#include "support/CLogCapture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A QObject with no enumeration of roles.
class CNoRolesObject : public QObject
{
    Q_OBJECT
};

} // namespace

TEST(AbstractListModel, roleNamesComeFromTheRoleEnumeration)
{
    const QHash<int, QByteArray> prefixed = CAbstractListModel::mkRoles<CTestListModel>("Role", QStringLiteral("space"));
    EXPECT_EQ(prefixed.value(CTestListModel::ID), QByteArray("space_iD"));
    EXPECT_EQ(prefixed.value(CTestListModel::Name), QByteArray("space_name"));
    EXPECT_EQ(prefixed.size(), 4);
    EXPECT_EQ(CAbstractListModel::mkRoles<CTestListModel>("Role", QString()).value(CTestListModel::Number),
              QByteArray("number"));

    CLogCapture log;
    EXPECT_TRUE(CAbstractListModel::mkRoles<CNoRolesObject>("Role", QStringLiteral("x")).isEmpty());
    EXPECT_EQ(log.assertions(QStringLiteral("metaEnum.isValid()")), 1);
}

TEST(AbstractListModel, filtersMatchAnyOfTheirRoles)
{
    CModelData row = testListRow(1, QStringLiteral("Quarterly Report"), 0, true);
    row.remove(CTestListModel::Number);
    const struct
    {
        const char* name;
        CModelDataFilter filter;
        bool installed;
        bool passes;
    } cases[] = {
        {"flag true", CAbstractListModel::mkBooleanFilter(CTestListModel::Flag, true), true, true},
        {"flag false", CAbstractListModel::mkBooleanFilter(CTestListModel::Flag, false), true, false},
        {"missing role counts as false", CAbstractListModel::mkBooleanFilter(CTestListModel::Number, false), true,
         true},
        {"any of two roles", CAbstractListModel::mkBooleanFilter({CTestListModel::Number, CTestListModel::Flag}, true),
         true, true},
        {"substring ignoring case", CAbstractListModel::mkRegExFilter(CTestListModel::Name, QStringLiteral("report")),
         true, true},
        {"no regular expression in the text form",
         CAbstractListModel::mkRegExFilter(CTestListModel::Name, QStringLiteral("Q.*t")), true, false},
        {"empty text", CAbstractListModel::mkRegExFilter(CTestListModel::Name, QString()), false, true},
        {"expression", CAbstractListModel::mkRegExFilter(CTestListModel::Name, QRegularExpression(QStringLiteral("^Q.*t$"))),
         true, true},
        {"invalid expression",
         CAbstractListModel::mkRegExFilter(CTestListModel::Name, QRegularExpression(QStringLiteral("("))), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<bool>(c.filter), c.installed);
        if (c.filter)
            EXPECT_EQ(c.filter(row), c.passes);
    }
}

TEST(AbstractListModel, actionsNeedRowsAndNoEmptyOne)
{
    const CModelData full = testListRow(1, QStringLiteral("a"));
    EXPECT_FALSE(CAbstractListModel::checkItems({}));
    EXPECT_FALSE(CAbstractListModel::checkItems({full, CModelData(), full}));
    EXPECT_TRUE(CAbstractListModel::checkItems({full, full}));
    EXPECT_FALSE(CAbstractListModel::checkItem(CModelData()));
    EXPECT_TRUE(CAbstractListModel::checkItem(full));
}

TEST(AbstractListModel, sectionIndexStartsUnsetAndAlwaysNotifies)
{
    CTestListModel model;
    EXPECT_EQ(model.getCurrentSectionIndex(), -1);
    QSignalSpy changed(&model, &CAbstractListModel::currentModelDataChanged);
    model.setCurrentSectionIndex(-1);
    model.setCurrentSectionIndex(2);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(model.getCurrentSectionIndex(), 2);
}

#include "CAbstractListModel_test.moc"
