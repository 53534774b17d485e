#include "system/CTranslator.h"

#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// A translator built while the installation calls a Space a Team.
class TranslatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CSettings* settings = world.load();
        ASSERT_TRUE(settings);
        ASSERT_TRUE(settings->setSetting(CSetting::SpaceReplacement, QStringLiteral("Team")));
        ASSERT_TRUE(settings->setSetting(CSetting::SpacesReplacement, QStringLiteral("Teams")));
        translator.reset(new CTranslator);
    }

    CTestSettings world;
    QScopedPointer<CTranslator> translator;
};

struct CustomisationCase
{
    const char* translation;  // what the file gave; null: nothing
    const char* context;
    const char* source;
    const char* disambiguation;
    const char* expected;  // null: a null text, the source is shown as written
    const char* warning;   // a warning that must be logged, or null for none
};

} // namespace

TEST_F(TranslatorTest, customisesProductNameAndSpaceTerm)
{
    const CustomisationCase cases[] = {
        // The product name becomes the label, the versioned one the second label.
        {"Willkommen bei Keldarine", "Ctx", "Welcome to Keldarine", nullptr, "Willkommen bei Moravelle", nullptr},
        {"Keldarine 3 und Keldarine", "Ctx", "x", nullptr, "Moravelle und Moravelle", nullptr},
        // A text naming the maker keeps every product name; one naming the label too.
        {"Keldarine Systems baut Keldarine", "Ctx", "x", nullptr, "Keldarine Systems baut Keldarine", nullptr},
        {"Moravelle ist Keldarine", "Ctx", "x", nullptr, "Moravelle ist Keldarine", nullptr},
        // Lower case passes the test, but nothing is replaced.
        {nullptr, "Ctx", "keldarine help", nullptr, "keldarine help", nullptr},
        // Only whole capitalised words change, translated or not.
        {nullptr, "Ctx", "&Create Space", "SPACEFOLDER", "&Create Team", nullptr},
        {nullptr, "Ctx", "All Spaces", "SPACEFOLDER", "All Teams", nullptr},
        {nullptr, "Ctx", "Spacebar opens the Space", "SPACEFOLDER", "Spacebar opens the Team", nullptr},
        {"Neuer Space", "Ctx", "New Space", "SPACEFOLDER", "Neuer Team", nullptr},
        // Disk space and key names stay as written.
        {nullptr, "Ctx", "Free space", nullptr, nullptr, nullptr},
        {nullptr, "Ctx", "Space left", "OTHER", nullptr, nullptr},
        {nullptr, "QShortcut", "Space", nullptr, nullptr, nullptr},
        {nullptr, "Ctx", "Space left", "DISK", nullptr, "Space with unknown disambiguation"},
        // Without a mark the word is taken for the client's Space.
        {nullptr, "Ctx", "Open Space", nullptr, "Open Team", "'Space' without disambiguation"},
        {nullptr, "frmKeldarineMain", "Open Space", nullptr, "Open Team", nullptr},
        {nullptr, "Ctx", "Plain text", nullptr, nullptr, nullptr},
        {nullptr, "Ctx", "", nullptr, nullptr, nullptr},
    };
    for (const CustomisationCase& c : cases) {
        CLogCapture log(CLog::LL_Debug);
        const QString translation = c.translation ? QString::fromUtf8(c.translation) : QString();
        const QString result = translator->handleCustomization(translation, c.context, c.source, c.disambiguation);
        if (c.expected)
            EXPECT_EQ(result, QString::fromUtf8(c.expected)) << c.source;
        else
            EXPECT_TRUE(result.isEmpty()) << c.source << " gave " << result.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("Space with unknown disambiguation")) +
                      log.count(QStringLiteral("'Space' without disambiguation")),
                  c.warning ? 1 : 0)
            << c.source;
        if (c.warning)
            EXPECT_EQ(log.count(QString::fromUtf8(c.warning)), 1) << c.source;
    }
}

TEST_F(TranslatorTest, installedEmptyTranslatorCustomisesUntranslatedTexts)
{
    QCoreApplication::installTranslator(translator.data());
    EXPECT_EQ(QCoreApplication::translate("CSpaceListModel", "&Create Space", "SPACEFOLDER"),
              QStringLiteral("&Create Team"));
    EXPECT_EQ(QCoreApplication::translate("Ctx", "Keldarine 3"), QStringLiteral("Moravelle"));
    EXPECT_EQ(QCoreApplication::translate("Ctx", "Free space", "OTHER"), QStringLiteral("Free space"));
    QCoreApplication::removeTranslator(translator.data());
}

TEST_F(TranslatorTest, macApplicationMenuAnswersFromOwnContext)
{
    ASSERT_TRUE(translator->load(QStringLiteral("application_de"), QStringLiteral(":/translations/Translations")));
    QCoreApplication::installTranslator(translator.data());
    EXPECT_EQ(translator->handleMacApplicationMenu("MAC_APPLICATION_MENU", "Quit %1"), QStringLiteral("%1 beenden"));
    EXPECT_EQ(QCoreApplication::translate("MAC_APPLICATION_MENU", "Hide Others"), QStringLiteral("Andere ausblenden"));
    EXPECT_TRUE(translator->handleMacApplicationMenu("MAC_APPLICATION_MENU", "Open").isNull());
    EXPECT_TRUE(translator->handleMacApplicationMenu("Other", "Quit %1").isNull());
    EXPECT_TRUE(translator->handleMacApplicationMenu(nullptr, "Quit %1").isNull());
    QCoreApplication::removeTranslator(translator.data());
}
