#include "misc/cont/ContVariant.h"

#include "core/CTask.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Puts the application state back whatever a test does with it.
class CAppStateRestore
{
public:
    CAppStateRestore()
        : m_Saved(CTask::s_AppState.load())
    {
    }
    ~CAppStateRestore() { CTask::s_AppState.store(m_Saved); }

private:
    int m_Saved;
};

} // namespace

TEST(ContVariant, listsBecomeArraysInOrder)
{
    const QList<unsigned int> ids{3, 5, 9};
    const QVariant doubled =
        mapToVariant<unsigned int>([](const unsigned int& id) { return QVariant(id * 2); }, ids);
    EXPECT_EQ(doubled.toList(), (QVariantList{6u, 10u, 18u}));
    const QList<QString> texts =
        map<unsigned int, QString>([](const unsigned int& id) { return QString::number(id); }, ids);
    EXPECT_EQ(texts, (QList<QString>{QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("9")}));

    // A variant item stays itself rather than becoming a variant of a variant.
    const QVariantMap object{{QStringLiteral("a"), 1}};
    const QVariant objects = containerToVariant<QVariant, QList>(QList<QVariant>{object});
    EXPECT_EQ(objects.toList().first().toMap(), object);

    // A set keeps its own iteration order.
    const QSet<unsigned int> set{7, 1, 4};
    QVariantList expected;
    for (unsigned int id : set)
        expected.append(id);
    const QVariant fromSet = containerToVariant<unsigned int, QSet>(set);
    EXPECT_EQ(fromSet.toList(), expected);
}

TEST(ContVariant, aStoppingApplicationGetsEmptyLists)
{
    CAppStateRestore restore;
    QList<int> handled;
    const QList<int> result = map<int, int>(
        [&handled](const int& n) {
            handled.append(n);
            if (n == 2)
                CTask::s_AppState.store(1);
            return n;
        },
        QList<int>{1, 2, 3});
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(handled, (QList<int>{1, 2}));

    const QVariant empty = containerToVariant<int, QList>(QList<int>());
    EXPECT_EQ(empty.userType(), QMetaType::QVariantList);
    EXPECT_TRUE(empty.toList().isEmpty());
    const QVariant stopped = containerToVariant<int, QList>(QList<int>{1, 2});
    EXPECT_EQ(stopped.userType(), QMetaType::QVariantList);
    EXPECT_TRUE(stopped.toList().isEmpty());
}
