#include "kernel/CKernelPhrase.h"
#include "kernel/CPhrase.h"

#include <QVariant>

#include <gtest/gtest.h>

TEST(CPhrase, defaultAndClearedPhrasesAreEmpty)
{
    CPhrase phrase(42, QStringLiteral("3"), 2, true);
    EXPECT_FALSE(phrase.isEmpty());
    phrase.clear();

    for (const CPhrase& p : {CPhrase(), phrase}) {
        EXPECT_EQ(p.m_PhraseID, KLPhrase_Empty);
        EXPECT_TRUE(p.m_Argument.isNull());
        EXPECT_EQ(p.m_Count, 0);
        EXPECT_FALSE(p.m_NoDot);
        EXPECT_TRUE(p.isEmpty());
        EXPECT_TRUE(p.toString().isEmpty());
        EXPECT_FALSE(p.toString().isNull());
    }
}

TEST(CPhrase, showsTextWithTheFullStopRule)
{
    struct SCase {
        int id;
        const char* argument;
        bool noDot;
        const char* expected;
    };
    const SCase cases[] = {
        {5, "", false, "Download Canceled."},
        {5, "", true, "Download Canceled"},
        {42, "3", false, "Username must be at least 3 characters long."},
        {42, "3", true, "Username must be at least 3 characters long"},
        {1, "", false, "Connecting to Registration Server..."},
        {1, "", true, "Connecting to Registration Server.."},
        {12, "", false, "Your authorization has expired. Please login again."},
        {KLPhrase_Last + 1, "x", false, "."},
        {KLPhrase_Last + 1, "x", true, ""},
        {0, "", true, ""},
    };
    for (const SCase& c : cases) {
        const CPhrase phrase(c.id, QString::fromUtf8(c.argument), 0, c.noDot);
        EXPECT_EQ(phrase.toString(), QString::fromUtf8(c.expected)) << c.id << " noDot " << c.noDot;
    }
}

TEST(CPhrase, copiesAllFieldsAndTravelsInAVariant)
{
    CPhrase original(2, QStringLiteral("srv"), 5, true);
    CPhrase copy;
    copy = original;
    EXPECT_EQ(copy.m_PhraseID, KLPhraseID(2));
    EXPECT_EQ(copy.m_Argument, QStringLiteral("srv"));
    EXPECT_EQ(copy.m_Count, 5);
    EXPECT_TRUE(copy.m_NoDot);

    const CPhrase back = QVariant::fromValue(original).value<CPhrase>();
    EXPECT_EQ(back.toString(), original.toString());
    EXPECT_EQ(QMetaType::typeName(qMetaTypeId<CPhrase>()), QByteArray("CPhrase"));
}

TEST(CPhrase, handsItsArgumentToTheLoginDialogAsUtf8)
{
    const CPhrase phrase(46, QStringLiteral("Zo\u00eb"), 3, true);
    QByteArray buffer;
    const KLPhrase handed = phrase.toPhrase(buffer);

    EXPECT_EQ(handed.phraseID, phrase.m_PhraseID);
    EXPECT_EQ(handed.count, 3);
    EXPECT_TRUE(handed.noDot);
    ASSERT_NE(handed.argument, nullptr);
    EXPECT_EQ(handed.argument, buffer.constData());
    EXPECT_EQ(QByteArray(handed.argument), QByteArray("Zo\xc3\xab"));

    CKernelPhrase translator;
    EXPECT_EQ(translator.translate(handed), QStringLiteral("User \"Zo\u00eb\" is unknown"));
    EXPECT_EQ(translator.translate(handed), translator.translate(phrase));
}

TEST(CPhrase, nullArgumentStaysNullThroughTheLoginDialogForm)
{
    QByteArray buffer("stale");
    const KLPhrase handed = CPhrase(5).toPhrase(buffer);
    EXPECT_EQ(handed.argument, nullptr);

    CKernelPhrase translator;
    EXPECT_EQ(translator.translate(handed), QStringLiteral("Download Canceled."));

    KLPhrase empty;
    EXPECT_TRUE(translator.translate(empty).isEmpty());
}
