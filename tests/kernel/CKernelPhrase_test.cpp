#include "kernel/CKernelPhrase.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

struct SCatalogueCase {
    int id;
    const char* argument;
    int count;
    const char* expected;
};

// Texts as the catalogue holds them, placeholders filled where the phrase
// takes its argument.
const SCatalogueCase s_CatalogueCases[] = {
    {1, "", 0, "Connecting to Registration Server..."},
    {2, "reg.example.com", 3, "Not authorized to contact Registration Server(s): reg.example.com."},
    {5, "ignored", 0, "Download Canceled"},
    {42, "3", 0, "Username must be at least 3 characters long."},
    {46, "bob", 0, "User \"bob\" is unknown."},
    {74, "1F", 0, "Control characters are not allowed in usernames (0x1F)."},
    {138, "PROMO", 0, "Unknown Provider/Promotion Code: PROMO"},
    {156, "", 0, "Super PIN may not be used as a password"},
    {157, "", 0, "The password you entered is different to the one you defined for DAVO"},
    {172, "admin@example.com", 0,
     "You are not permitted to create a Space on this Host Server, contact your administrator %1, to enable Space "
     "creation"},
    {206, "", 0, "Space deleted on Server"},
    {208, "", 0,
     "Possible reasons for failure: no internet connection, the server is not reachable or you have the wrong "
     "username/password."},
    {213, "", 0, "Timeout"},
    {214, "", 0, "Set Keldarine applicaton data path"},
    {248, "ignored", 0,
     "\"Once a day\" notifications will be sent as a daily report between 00:00 and 01:00 (local time). If the "
     "application is not running at this time the daily report will be sent after starting the application on "
     "the next calendar day."},
    {257, "", 0, "Soft-locked files will be marked as read-only in the file system"},
    {258, "16", 0, "Too many incorrect PINs. Please wait 16 seconds before the next try."},
};

} // namespace

TEST(CKernelPhrase, translatesCatalogueEntries)
{
    CKernelPhrase translator;
    for (const SCatalogueCase& c : s_CatalogueCases) {
        EXPECT_EQ(translator.translate(KLPhraseID(c.id), QString::fromUtf8(c.argument), c.count),
                  QString::fromUtf8(c.expected))
            << "phrase " << c.id;
    }
}

TEST(CKernelPhrase, takesPhrasesByTheirCatalogueNumber)
{
    CKernelPhrase translator;
    EXPECT_EQ(translator.translate(42, "3", 0), QStringLiteral("Username must be at least 3 characters long."));
}

TEST(CKernelPhrase, emptyPhraseIsEmptyAndUnknownIDsAreNull)
{
    CKernelPhrase translator;
    const QString empty = translator.translate(KLPhrase_Empty, QStringLiteral("x"), 0);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());

    for (int id : {KLPhrase_Last + 1, 1000, -1})
        EXPECT_TRUE(translator.translate(KLPhraseID(id), QStringLiteral("x"), 0).isNull()) << id;
}

TEST(CKernelPhrase, everyListedIDHasTextAndFreeIDsHaveNone)
{
    CKernelPhrase translator;
    const QList<int> freeIDs = {70, 86, 87, 91, 142, 166, 185, 207};
    for (int id = 1; id <= KLPhrase_Last; ++id) {
        const QString text = translator.translate(KLPhraseID(id), QString(), 0);
        if (freeIDs.contains(id))
            EXPECT_TRUE(text.isNull()) << id;
        else
            EXPECT_FALSE(text.isEmpty()) << id;
    }
}

TEST(CKernelPhrase, twinPhrasesShareTheirText)
{
    CKernelPhrase translator;
    EXPECT_EQ(translator.translate(KLPhraseID(170), QString(), 0), QStringLiteral("File not found"));
    EXPECT_EQ(translator.translate(KLPhraseID(170), QString(), 0), translator.translate(KLPhraseID(171), QString(), 0));
    EXPECT_EQ(translator.translate(KLPhraseID(23), QString(), 0), QStringLiteral("Email address is invalid."));
    EXPECT_EQ(translator.translate(KLPhraseID(23), QString(), 0), translator.translate(KLPhraseID(94), QString(), 0));
}

// An address typed by someone else ends up inside <b>...</b> of a rich text:
// it must show as text, not become markup.
TEST(CKernelPhrase, escapesArgumentsOfRichTextPhrases)
{
    CKernelPhrase translator;
    const QString hostile = QStringLiteral("<a href=\"http://evil\">x</a>&amp;");
    const QString escaped = QStringLiteral("&lt;a href=&quot;http://evil&quot;&gt;x&lt;/a&gt;&amp;amp;");

    EXPECT_EQ(translator.translate(KLPhraseID(17), hostile, 0),
              QStringLiteral("Another activation email has been sent to <b>%1</b>.").arg(escaped));
    EXPECT_EQ(translator.translate(KLPhraseID(20), hostile, 0),
              QStringLiteral("An Activation email has been sent to <b>%1</b>. Please click on the Activation Link in "
                             "the email, and then press the button below.")
                  .arg(escaped));
    // Plain-text phrases keep the argument as it is.
    EXPECT_EQ(translator.translate(KLPhraseID(46), QStringLiteral("<b>"), 0), QStringLiteral("User \"<b>\" is unknown."));
}

namespace {

// Answers every lookup with a marked text and remembers what was asked.
class CRecordingTranslator : public QTranslator
{
public:
    struct SLookup {
        QByteArray context;
        QByteArray source;
        QByteArray disambiguation;
        int n;
    };

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        m_Lookups.append({context, sourceText, disambiguation, n});
        if (qstrcmp(sourceText, "Another activation email has been sent to <b>%1</b>.") == 0)
            return QStringLiteral("Erneut an <b>%1</b> gesendet.");
        return QStringLiteral("[de] ") + QString::fromUtf8(sourceText);
    }

    mutable QList<SLookup> m_Lookups;
};

class CKernelPhraseTranslated : public ::testing::Test
{
protected:
    void SetUp() override { QCoreApplication::installTranslator(&m_Translator); }
    void TearDown() override { QCoreApplication::removeTranslator(&m_Translator); }

    CRecordingTranslator::SLookup lookupOf(int id, const QString& argument = QString(), int count = 0)
    {
        m_Translator.m_Lookups.clear();
        m_Text = m_Phrases.translate(KLPhraseID(id), argument, count);
        EXPECT_EQ(m_Translator.m_Lookups.size(), 1);
        return m_Translator.m_Lookups.value(0);
    }

    CRecordingTranslator m_Translator;
    CKernelPhrase m_Phrases;
    QString m_Text;
};

} // namespace

TEST_F(CKernelPhraseTranslated, looksUpContextDisambiguationAndPluralCount)
{
    struct SCase {
        int id;
        int count;
        const char* context;
        const char* disambiguation;
        int n;
    };
    const SCase cases[] = {
        {1, 7, "CKernelPhrase", "", -1},
        {2, 4, "CKernelPhrase", "", 4},
        {3, 1, "CKernelPhrase", "", 1},
        {72, 9, "CKernelPhrase", "OTHER", -1},
        {130, 0, "CKernelPhrase", "SPACEFOLDER", -1},
        {163, 2, "ATransfer", "SPACEFOLDER", -1},
        {187, 0, "ATransfer", "OTHER", -1},
        {191, 0, "ATransfer", "", -1},
        {211, 0, "CKernelPhrase", "", -1},
        {217, 0, "CSetting", "SPACEFOLDER", -1},
        {248, 0, "CSetting", "", -1},
    };
    for (const SCase& c : cases) {
        const CRecordingTranslator::SLookup lookup = lookupOf(c.id, QString(), c.count);
        EXPECT_EQ(lookup.context, QByteArray(c.context)) << c.id;
        EXPECT_EQ(lookup.disambiguation, QByteArray(c.disambiguation)) << c.id;
        EXPECT_EQ(lookup.n, c.n) << c.id;
        EXPECT_TRUE(m_Text.startsWith(QLatin1String("[de] "))) << c.id;
    }
}

TEST_F(CKernelPhraseTranslated, fillsTheTranslatedText)
{
    lookupOf(42, QStringLiteral("8"));
    EXPECT_EQ(m_Text, QStringLiteral("[de] Username must be at least 8 characters long."));

    lookupOf(17, QStringLiteral("a<b@example.com"));
    EXPECT_EQ(m_Text, QStringLiteral("Erneut an <b>a&lt;b@example.com</b> gesendet."));
}
