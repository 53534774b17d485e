#include "app/CTranslations.h"

#include "app/CStartUp.h"
#include "kernel/CSettings.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CFormatsLocale.h"
#include "misc/CStringHelper.h"
#include "support/CFormatWriters.h"
#include "support/CLogCapture.h"
#include "support/CTestFormatsLocale.h"
#include "support/CTestSettings.h"
#include "support/TestHelperProcess.h"
#include "system/CTranslator.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeySequence>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace {

const QString kBuiltInTranslations = QStringLiteral(":/translations/Translations");
const QLocale kEnglish(QLocale::English, QLocale::AnyCountry);

// A translations object of the test's own, so that each test starts with
// nothing installed; its translators leave the application with it.
class CTranslationsUnderTest : public CTranslations
{
};

class TranslationsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(world.load()); }

    QString spaceKeyName() const { return QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText); }
    QString language() const { return CSettings::instance()->getSettingAsString(CSetting::Language); }

    CTestSettings world;
    // Installing a language sets the formats' locale: the C locale of a
    // bare environment until then, and the one before after the test.
    CTestFormatsLocale m_Formats{QLocale::c()};
    CTranslationsUnderTest translations;
};

// The start of the program in a process of its own: the translations it
// installs stay in the application to the end.
KL_TEST_HELPER(loadTranslationsAtStart)
{
    QCoreApplication app(argc, argv);
    CTestSettings world;
    CSettings* settings = world.load();
    if (!settings || argc < 3)
        return 2;
    settings->setSetting(CSetting::Language, QString::fromUtf8(argv[2]));
    CStartUp::loadTranslations(QString::fromUtf8(argv[1]));
    CTranslations* translations = CTranslations::instance();
    QStringList paths;
    for (const CPath& path : translations->searchPaths())
        paths << path.absolutePathAndName();
    std::cout << qPrintable(QStringList({translations->currentAppLanguageCode(), translations->currentQtLocale().name(),
                                         QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText),
                                         translations->appPrefix(), translations->qtPrefix(), translations->suffix(),
                                         paths.join(QLatin1Char(','))})
                                .join(QLatin1Char('|')))
              << std::endl;
    return 0;
}

} // namespace

TEST_F(TranslationsTest, startInstallsTheArgumentsOrTheSettingsLanguage)
{
    struct Case
    {
        const char* argument;
        const char* setting;
        const char* expected;
    };
    const Case cases[] = {
        {"de_DE", "fr_FR", "de|de_DE|Leertaste|application_|qt_|.qm|:/translations/Translations"},
        {"", "de_DE", "de|de_DE|Leertaste|application_|qt_|.qm|:/translations/Translations"},
        // No French file: the English texts, and Qt's own stay untranslated.
        {"", "fr_FR", "en|C|Space|application_|qt_|.qm|:/translations/Translations"},
    };
    for (const Case& c : cases) {
        QProcess helper;
        startTestHelper(helper, QStringLiteral("loadTranslationsAtStart"),
                        {QString::fromUtf8(c.argument), QString::fromUtf8(c.setting)});
        ASSERT_TRUE(helper.waitForFinished(60000));
        EXPECT_EQ(helper.exitCode(), 0);
        EXPECT_EQ(QString::fromUtf8(helper.readAllStandardOutput()).trimmed(), QString::fromUtf8(c.expected))
            << c.argument << "/" << c.setting;
    }
}

TEST_F(TranslationsTest, germanInstallsBothFilesAndFrenchFallsBackToEnglish)
{
    translations.addSearchPath(CPath(kBuiltInTranslations));
    {
        CLogCapture log(CLog::LL_Debug);
        EXPECT_TRUE(translations.installTranslation(QLocale(QStringLiteral("de_DE")), kEnglish));
        EXPECT_EQ(log.count(QStringLiteral("installing qt translation for locale: de_DE")), 1);
        EXPECT_EQ(log.count(QStringLiteral("installing app translation for locale: de_DE")), 1);
    }
    EXPECT_EQ(translations.currentQtLocale().name(), QStringLiteral("de_DE"));
    EXPECT_EQ(translations.currentAppLanguageCode(), QStringLiteral("de"));
    EXPECT_EQ(spaceKeyName(), QStringLiteral("Leertaste"));
    EXPECT_EQ(CTranslations::languageFromLocale(QLocale(QStringLiteral("fr_FR"))), QStringLiteral("Französisch"));

    {
        CLogCapture log(CLog::LL_Debug);
        EXPECT_TRUE(translations.installTranslation(QLocale(QStringLiteral("fr_FR")), kEnglish));
        EXPECT_EQ(log.count(QStringLiteral("failed to install qt translation for locale: fr_FR")), 1);
        EXPECT_EQ(log.count(QStringLiteral("failed to install app translation for locale: fr_FR")), 1);
    }
    EXPECT_EQ(translations.currentAppLocale().language(), QLocale::English);
    EXPECT_EQ(translations.currentAppLanguageCode(), QStringLiteral("en"));
    // Qt's German translator stays, the program's texts are English again.
    EXPECT_EQ(translations.currentQtLanguageCode(), QStringLiteral("de"));
    EXPECT_EQ(spaceKeyName(), QStringLiteral("Leertaste"));
    EXPECT_EQ(CTranslations::languageFromLocale(QLocale(QStringLiteral("fr_FR"))), QStringLiteral("French"));
    EXPECT_EQ(CTranslations::languageFromLocale(QLocale(QStringLiteral("zh_TW"))), QStringLiteral("Chinese (Taiwan)"));
}

// Numbers, sizes and dates are written as the language shown writes them,
// whatever the system's locale says: German texts with "1,2 MB", and
// English again after a language without a file.
TEST_F(TranslationsTest, numbersSizesAndDatesFollowTheInstalledLanguage)
{
    translations.addSearchPath(CPath(kBuiltInTranslations));
    const QDate day(2026, 3, 7);
    struct Case
    {
        const char* language;
        const char* size;
        const char* number;
        const char* month;
        const char* dateFormat;
    };
    const Case cases[] = {
        {"de_DE", "1,2 MB", "1.234,5", "März", "dd.MM.yy"},
        {"fr_FR", "1.2 MB", "1,234.5", "March", "M/d/yy"},
        {"de", "1,2 MB", "1.234,5", "März", "dd.MM.yy"},
        {"en_US", "1.2 MB", "1,234.5", "March", "M/d/yy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_TRUE(translations.installTranslation(QLocale(QString::fromUtf8(c.language)), kEnglish));
        EXPECT_EQ(CStringHelper::bytesToTextRepresentation(1258291), QString::fromUtf8(c.size));
        EXPECT_EQ(CFormatsLocale::locale().toString(1234.5, 'f', 1), QString::fromUtf8(c.number));
        EXPECT_EQ(CFormatsLocale::locale().monthName(day.month()), QString::fromUtf8(c.month));
        // The date formats of the list rows, made again after the change.
        EXPECT_EQ(CDateTimeHelper::getDateFormatString(QLocale::ShortFormat, false, false),
                  QString::fromUtf8(c.dateFormat));
    }
}

// A switch of language, as the window's choice and a browser's login make
// it, shows at once in sizes, dates and today's times, though the time of
// that minute was written before in the other language's form; Qt's default
// locale, which other threads copy without a lock, stays as it was.
TEST_F(TranslationsTest, aSwitchShowsAtOnceInSizesDatesAndTodaysTimes)
{
    translations.addSearchPath(CPath(kBuiltInTranslations));
    const QLocale defaultBefore;
    const QDateTime today(QDate::currentDate(), QTime(18, 6, 30));
    const QDateTime past(QDate(2026, 3, 7), QTime(18, 6));
    struct Case
    {
        const char* code;
        const char* size;
        const char* today;
        const char* past;
    };
    const Case cases[] = {
        {"en", "1.2 MB", "today 6:06 PM", "3/7/26 6:06 PM"},
        {"de", "1,2 MB", "heute 18:06", "07.03.26 18:06"},
        {"en", "1.2 MB", "today 6:06 PM", "3/7/26 6:06 PM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        translations.updateTranslations({QString::fromUtf8(c.code)});
        EXPECT_EQ(translations.currentAppLanguageCode(), QString::fromUtf8(c.code));
        EXPECT_EQ(CStringHelper::bytesToTextRepresentation(1258291), QString::fromUtf8(c.size));
        EXPECT_EQ(CDateTimeHelper::dateTimeToGuiString(today), QString::fromUtf8(c.today));
        EXPECT_EQ(CDateTimeHelper::dateTimeToGuiString(past), QString::fromUtf8(c.past));
        EXPECT_EQ(QLocale(), defaultBefore);
    }
}

// Switches back and forth while other threads write sizes and dates, as a
// sync's workers do when a browser logs in or the window's language changes:
// no thread copies a locale that a switch frees (the sanitizer would report
// it), and every size they write is in one language's form or the other's.
TEST_F(TranslationsTest, switchesWhileThreadsWriteSizesAndDates)
{
    translations.addSearchPath(CPath(kBuiltInTranslations));
    CFormatWriters writers(4);
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(writers.waitForMoreRounds(4));
        translations.updateTranslations({QLatin1String(i % 2 == 0 ? "de" : "en")});
    }
    // The formats alone, as often as the threads write; each locale made
    // afresh, so that the one replaced goes when nothing else holds it.
    for (int i = 0; i < 10000; ++i)
        CTranslations::followLanguageInFormats(i % 2 == 0 ? QLocale(QLocale::German, QLocale::Germany)
                                                          : QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(writers.waitForMoreRounds(4));
    EXPECT_EQ(translations.currentAppLanguageCode(), QStringLiteral("en"));
    EXPECT_EQ(CStringHelper::bytesToTextRepresentation(1258291), QStringLiteral("1.2 MB"));
    EXPECT_TRUE(writers.straySizes().isEmpty()) << writers.straySizes().join(' ').toStdString();
}

// A C or POSIX locale names no language: the texts are English, and nothing
// about it is a warning.
TEST_F(TranslationsTest, aCLocaleIsEnglishWithoutAWarning)
{
    translations.addSearchPath(CPath(kBuiltInTranslations));
    for (const QLocale& locale : {QLocale::c(), QLocale(QStringLiteral("POSIX"))}) {
        CLogCapture log(CLog::LL_Debug);
        EXPECT_TRUE(translations.installTranslation(locale, kEnglish));
        EXPECT_EQ(translations.currentAppLanguageCode(), QStringLiteral("en"));
        EXPECT_EQ(spaceKeyName(), QStringLiteral("Space"));
        EXPECT_TRUE(log.withTag(QStringLiteral("[Warning]")).isEmpty()) << log.messages().join('\n').toStdString();
    }
}

TEST_F(TranslationsTest, withoutAnyFileTheProgramsTextsAreStillCustomised)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    translations.addSearchPath(CPath(empty.path()));
    EXPECT_TRUE(translations.installTranslation(QLocale(QStringLiteral("de_DE")), kEnglish));
    EXPECT_EQ(translations.currentAppLocale(), QLocale());
    EXPECT_EQ(QCoreApplication::translate("Ctx", "Open Keldarine"), QStringLiteral("Open Moravelle"));
    EXPECT_EQ(spaceKeyName(), QStringLiteral("Space"));
}

TEST_F(TranslationsTest, browserLanguagesSwitchToTheFirstAvailableOne)
{
    translations.addSearchPath(CPath(kBuiltInTranslations));
    struct Case
    {
        const char* installed;
        QStringList codes;
        const char* expectedCode;
        const char* expectedSetting;
    };
    const Case cases[] = {
        {"en_US", {"fr", "de"}, "de", "de"},
        {"en_US", {}, "en", "marker"},
        {"en_US", {"fr", "it"}, "en", "marker"},
        // Already German: nothing is installed or stored again.
        {"de_DE", {"de", "en"}, "de", "marker"},
        {"de_DE", {"fr", "en"}, "en", "en"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(translations.installTranslation(QLocale(QString::fromUtf8(c.installed)), kEnglish));
        ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::Language, QStringLiteral("marker")));
        translations.updateTranslations(c.codes);
        EXPECT_EQ(translations.currentAppLanguageCode(), QString::fromUtf8(c.expectedCode)) << c.codes.join(',').toStdString();
        EXPECT_EQ(language(), QString::fromUtf8(c.expectedSetting)) << c.codes.join(',').toStdString();
    }
}

TEST_F(TranslationsTest, availableTranslationsListLocalesOfTheSearchFolders)
{
    translations.addSearchPath(CPath(kBuiltInTranslations));
    translations.addSearchPath(CPath(kBuiltInTranslations));
    EXPECT_EQ(translations.searchPaths().size(), 1);
    EXPECT_EQ(translations.availableAppTranslationCodes(), QStringList({"de_DE", "en_US"}));
    ASSERT_EQ(translations.availableQtTranslations().size(), 1);
    EXPECT_EQ(translations.availableQtTranslations().first().name(), QStringLiteral("de_DE"));

    CTranslationsUnderTest other;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    other.addSearchPath(CPath(folder.path()));
    EXPECT_EQ(other.availableAppTranslationCodes(), QStringList({"en_US"}));

    ASSERT_TRUE(QFile::copy(kBuiltInTranslations + QStringLiteral("/application_de.qm"),
                            folder.filePath(QStringLiteral("application_xx.qm"))));
    ASSERT_TRUE(QFile::copy(kBuiltInTranslations + QStringLiteral("/application_en.qm"),
                            folder.filePath(QStringLiteral("application_fr.qm"))));
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(other.availableAppTranslationCodes(), QStringList({"fr_FR"}));
    EXPECT_EQ(log.count(QStringLiteral("invalid locale format: application_xx.qm")), 1);
    // The file named xx answers for no locale.
    EXPECT_FALSE(other.isAppTranslationAvailable(QLocale(QStringLiteral("de_DE")), nullptr));
    EXPECT_TRUE(other.isAppTranslationAvailable(QLocale(QStringLiteral("fr_CA")), nullptr));
}

TEST_F(TranslationsTest, languageNamesAndCodes)
{
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(translations.nativeLanguageName(QStringLiteral("de")), QStringLiteral("Deutsch"));
    EXPECT_EQ(translations.nativeLanguageName(QStringLiteral("fr_CA")), QStringLiteral("Français"));
    EXPECT_EQ(log.assertions(), 0);
    EXPECT_EQ(translations.nativeLanguageName(QStringLiteral("cs")), QStringLiteral("čeština"));
    EXPECT_EQ(log.assertions(QStringLiteral("false")), 1);

    const QPair<QLocale, QString> codes[] = {
        {QLocale(QStringLiteral("de_DE")), QStringLiteral("de")},
        {QLocale(QStringLiteral("pt_BR")), QStringLiteral("pt")},
        {kEnglish, QStringLiteral("en")},
    };
    for (const auto& c : codes)
        EXPECT_EQ(CTranslations::languageCodeFromLocale(c.first), c.second);
}
