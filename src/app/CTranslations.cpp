#include "app/CTranslations.h"

#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CFormatsLocale.h"
#include "system/CTranslator.h"

#include <QCoreApplication>
#include <QMap>
#include <QMutexLocker>

KL_DEFINE_SINGLETON(CTranslations, klTranslations)

CTranslations::CTranslations()
    : m_QtPrefix(QStringLiteral("qt_")),
      m_AppPrefix(QStringLiteral("application_")),
      m_Suffix(QStringLiteral(".qm")),
      m_QtTranslator(new CTranslator),
      m_AppTranslator(new CTranslator)
{
}

// The application may still hold the translators at exit; take them back
// before they go so it never asks a deleted one.
CTranslations::~CTranslations()
{
    if (QCoreApplication::instance()) {
        QCoreApplication::removeTranslator(m_AppTranslator.data());
        QCoreApplication::removeTranslator(m_QtTranslator.data());
    }
}

void CTranslations::setQtPrefix(const QString& prefix)
{
    QMutexLocker lock(&m_Mutex);
    m_QtPrefix = prefix;
}

void CTranslations::setAppPrefix(const QString& prefix)
{
    QMutexLocker lock(&m_Mutex);
    m_AppPrefix = prefix;
}

void CTranslations::setSuffix(const QString& suffix)
{
    QMutexLocker lock(&m_Mutex);
    m_Suffix = suffix;
}

QString CTranslations::qtPrefix() const
{
    QMutexLocker lock(&m_Mutex);
    return m_QtPrefix;
}

QString CTranslations::appPrefix() const
{
    QMutexLocker lock(&m_Mutex);
    return m_AppPrefix;
}

QString CTranslations::suffix() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Suffix;
}

void CTranslations::addSearchPath(const CPath& path)
{
    QMutexLocker lock(&m_Mutex);
    if (!m_SearchPaths.contains(path))
        m_SearchPaths.append(path);
}

QList<CPath> CTranslations::searchPaths() const
{
    QMutexLocker lock(&m_Mutex);
    return m_SearchPaths;
}

// ---- Installing -------------------------------------------------------------------

bool CTranslations::isTranslationAvailable(const QString& prefix, const QLocale& locale,
                                           CTranslator* translator) const
{
    QMutexLocker lock(&m_Mutex);
    QScopedPointer<CTranslator> temporary;
    if (!translator) {
        temporary.reset(new CTranslator);
        translator = temporary.data();
    }
    // QTranslator::load shortens the name at its last "_" or "." until a
    // file is found: application_de_DE falls back to application_de.
    const QString name = prefix + locale.name();
    for (const CPath& path : m_SearchPaths) {
        if (translator->load(name, path.absolutePathAndName(), QString(), m_Suffix))
            return true;
    }
    return false;
}

bool CTranslations::isQtTranslationAvailable(const QLocale& locale, CTranslator* translator) const
{
    QMutexLocker lock(&m_Mutex);
    return isTranslationAvailable(m_QtPrefix, locale, translator);
}

bool CTranslations::isAppTranslationAvailable(const QLocale& locale, CTranslator* translator) const
{
    QMutexLocker lock(&m_Mutex);
    return isTranslationAvailable(m_AppPrefix, locale, translator);
}

bool CTranslations::installTranslationFor(const QString& prefix, const QLocale& locale,
                                          QScopedPointer<CTranslator>& installed, QLocale& current, const char* kind)
{
    QScopedPointer<CTranslator> replacement(new CTranslator);
    if (!isTranslationAvailable(prefix, locale, replacement.data())) {
        // The texts are written in English: without an English file they
        // show as written, which is no fault.
        if (locale.language() == QLocale::English)
            KL_LOG << QStringLiteral("no %1 translation for locale: %2, the texts stay as written")
                          .arg(QLatin1String(kind), locale.name());
        else
            KL_WARNING << QStringLiteral("failed to install %1 translation for locale: %2")
                              .arg(QLatin1String(kind), locale.name());
        return false;
    }
    KL_LOG << QStringLiteral("installing %1 translation for locale: %2").arg(QLatin1String(kind), locale.name());
    refreshTranslator(installed, replacement);
    current = locale;
    return true;
}

bool CTranslations::installQtTranslation(const QLocale& locale)
{
    QMutexLocker lock(&m_Mutex);
    return installTranslationFor(m_QtPrefix, locale, m_QtTranslator, m_CurrentQtLocale, "qt");
}

bool CTranslations::installAppTranslation(const QLocale& locale)
{
    QMutexLocker lock(&m_Mutex);
    return installTranslationFor(m_AppPrefix, locale, m_AppTranslator, m_CurrentAppLocale, "app");
}

bool CTranslations::installTranslation(const QLocale& wanted, const QLocale& fallback)
{
    QMutexLocker lock(&m_Mutex);
    // The C and POSIX locales name no language: they get the fallback.
    const QLocale locale = wanted.language() == QLocale::C ? fallback : wanted;
    if (!installQtTranslation(locale) && locale != fallback)
        installQtTranslation(fallback);
    if (installAppTranslation(locale) || installAppTranslation(fallback)) {
        followLanguageInFormats(m_CurrentAppLocale);
        return true;
    }
    // Without any file the program's texts still pass the customisation.
    QScopedPointer<CTranslator> empty(new CTranslator);
    refreshTranslator(m_AppTranslator, empty);
    return true;
}

// Numbers, sizes and dates are written the way the shown language writes
// them ("1,2 MB" beside German texts), not the way the system's locale does
// when the two differ; where they agree the system's own country stays.
// The language changes while the engine's threads write texts: it reaches
// them through CFormatsLocale, never through Qt's default locale.
void CTranslations::followLanguageInFormats(const QLocale& language)
{
    const QLocale system = QLocale::system();
    const QLocale formats = system.language() == language.language() ? system : language;
    if (!CFormatsLocale::isSet() || CFormatsLocale::locale() != formats) {
        KL_LOG << "formats follow locale" << formats.name();
        CFormatsLocale::setLocale(formats);
    }
}

void CTranslations::refreshTranslator(QScopedPointer<CTranslator>& installed,
                                      QScopedPointer<CTranslator>& replacement)
{
    QMutexLocker lock(&m_Mutex);
    KL_ASSERT(klCheckMainThread());
    if (!replacement)
        return;
    if (installed)
        QCoreApplication::removeTranslator(installed.data());
    installed.reset(replacement.take());
    QCoreApplication::installTranslator(installed.data());
}

void CTranslations::updateTranslations(const QStringList& languageCodes)
{
    QMutexLocker lock(&m_Mutex);
    const QString current = currentAppLanguageCode();
    for (const QString& code : languageCodes) {
        if (!isAppTranslationAvailable(QLocale(code), nullptr))
            continue;
        if (code == current)
            return;
        if (installTranslation(QLocale(code), QLocale(QLocale::English, QLocale::AnyCountry))) {
            if (CSettings* settings = CSettings::instance())
                settings->setSetting(CSetting::Language, code);
        }
        return;
    }
}

// ---- Queries ------------------------------------------------------------------------

QLocale CTranslations::currentQtLocale() const
{
    QMutexLocker lock(&m_Mutex);
    return m_CurrentQtLocale;
}

QLocale CTranslations::currentAppLocale() const
{
    QMutexLocker lock(&m_Mutex);
    return m_CurrentAppLocale;
}

QString CTranslations::currentQtLanguageCode() const
{
    QMutexLocker lock(&m_Mutex);
    return languageCodeFromLocale(m_CurrentQtLocale);
}

QString CTranslations::currentAppLanguageCode() const
{
    QMutexLocker lock(&m_Mutex);
    return languageCodeFromLocale(m_CurrentAppLocale);
}

QList<QLocale> CTranslations::availableTranslations(const QString& prefix, const QString& suffix) const
{
    QMutexLocker lock(&m_Mutex);
    if (prefix.isEmpty() || suffix.isEmpty()) {
        KL_RETURN_ASSERT(!prefix.isEmpty() && !suffix.isEmpty(), "QList<QLocale>()");
        return QList<QLocale>();
    }
    const QStringList patterns{QStringLiteral("%1*%2").arg(prefix, suffix)};
    QStringList names;
    for (const CPath& path : m_SearchPaths)
        names += CDir(path).entryList(patterns, false, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    QList<QLocale> locales;
    for (const QString& fileName : qAsConst(names)) {
        QString rest = fileName;
        if (rest.endsWith(suffix))
            rest.chop(suffix.size());
        if (rest.startsWith(prefix))
            rest.remove(0, prefix.size());
        const QLocale locale(rest);
        if (locale == QLocale::c()) {
            KL_CRITICAL << QStringLiteral("invalid locale format: %1").arg(fileName);
            continue;
        }
        locales.append(locale);
    }
    return locales;
}

QList<QLocale> CTranslations::availableQtTranslations() const
{
    QMutexLocker lock(&m_Mutex);
    return availableTranslations(m_QtPrefix, m_Suffix);
}

QList<QLocale> CTranslations::availableAppTranslations() const
{
    QMutexLocker lock(&m_Mutex);
    return availableTranslations(m_AppPrefix, m_Suffix);
}

QStringList CTranslations::availableAppTranslationCodes() const
{
    QMutexLocker lock(&m_Mutex);
    QMap<QString, QString> byNativeName;
    for (const QLocale& locale : availableAppTranslations())
        byNativeName.insert(nativeLanguageName(locale.language()), locale.name());
    if (byNativeName.isEmpty())
        byNativeName.insert(nativeLanguageName(QLocale::English),
                            QLocale(QLocale::English, QLocale::AnyCountry).name());
    return byNativeName.values();
}

QString CTranslations::nativeLanguageName(const QString& lang) const
{
    return nativeLanguageName(QLocale(lang).language());
}

QString CTranslations::nativeLanguageName(QLocale::Language language)
{
    switch (language) {
    case QLocale::Dutch: return QStringLiteral("Nederlands");
    case QLocale::English: return QStringLiteral("English");
    case QLocale::Finnish: return QStringLiteral("Suomi");
    case QLocale::French: return QStringLiteral("Fran\u00e7ais");
    case QLocale::German: return QStringLiteral("Deutsch");
    case QLocale::Italian: return QStringLiteral("Italiano");
    case QLocale::NorwegianBokmal: return QStringLiteral("Norsk");
    case QLocale::Portuguese: return QStringLiteral("Portugu\u00eas");
    case QLocale::Spanish: return QStringLiteral("Espa\u00f1ol");
    default: break;
    }
    KL_ASSERT(false);
    return QLocale(language, QLocale::AnyCountry).nativeLanguageName();
}

QString CTranslations::languageCodeFromLocale(const QLocale& locale)
{
    const QStringList localeSplit = locale.name().split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (localeSplit.isEmpty()) {
        KL_RETURN_ASSERT(!localeSplit.isEmpty(), "QString()");
        return QString();
    }
    return localeSplit.first().toLower();
}

QString CTranslations::languageFromLocale(const QLocale& locale)
{
    const char* name = nullptr;
    switch (locale.language()) {
    case QLocale::Chinese:
        if (locale.country() == QLocale::Taiwan)
            return QStringLiteral("%1 (%2)").arg(tr("Chinese"), countryFromLocale(locale));
        name = QT_TR_NOOP("Chinese");
        break;
    case QLocale::Czech: name = QT_TR_NOOP("Czech"); break;
    case QLocale::English: name = QT_TR_NOOP("English"); break;
    case QLocale::Finnish: name = QT_TR_NOOP("Finnish"); break;
    case QLocale::French: name = QT_TR_NOOP("French"); break;
    case QLocale::German: name = QT_TR_NOOP("German"); break;
    case QLocale::Hungarian: name = QT_TR_NOOP("Hungarian"); break;
    case QLocale::Italian: name = QT_TR_NOOP("Italian"); break;
    case QLocale::Japanese: name = QT_TR_NOOP("Japanese"); break;
    case QLocale::NorwegianBokmal: name = QT_TR_NOOP("Norwegian"); break;
    case QLocale::Polish: name = QT_TR_NOOP("Polish"); break;
    case QLocale::Portuguese: name = QT_TR_NOOP("Portuguese"); break;
    case QLocale::Russian: name = QT_TR_NOOP("Russian"); break;
    case QLocale::Slovak: name = QT_TR_NOOP("Slovak"); break;
    case QLocale::Slovenian: name = QT_TR_NOOP("Slovenian"); break;
    case QLocale::Spanish: name = QT_TR_NOOP("Spanish"); break;
    case QLocale::Swedish: name = QT_TR_NOOP("Swedish"); break;
    case QLocale::Ukrainian: name = QT_TR_NOOP("Ukrainian"); break;
    default: return QLocale::languageToString(locale.language());
    }
    return QCoreApplication::translate("CTranslations", name);
}

QString CTranslations::countryFromLocale(const QLocale& locale)
{
    return QLocale::countryToString(locale.country());
}
