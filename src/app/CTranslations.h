// The process-wide translations: finds the compiled translation files in the
// search folders, installs one translator for Qt's own texts and one for the
// program's, and answers what languages there are and which one is in use.
#pragma once

#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"
#include "misc/CPath.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QRecursiveMutex>
#include <QScopedPointer>
#include <QStringList>

class CTranslator;

class CTranslations : public QObject, private CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CTranslations)
protected:
    CTranslations();

public:
    ~CTranslations() override;

    void setQtPrefix(const QString& prefix);
    void setAppPrefix(const QString& prefix);
    void setSuffix(const QString& suffix);
    QString qtPrefix() const;
    QString appPrefix() const;
    QString suffix() const;
    // Appends the folder unless it is in the list already.
    void addSearchPath(const CPath& path);
    QList<CPath> searchPaths() const;

    // Loads the file for prefix and locale from the first search folder that
    // has one, into translator or (null) into a throw-away one.
    bool isTranslationAvailable(const QString& prefix, const QLocale& locale, CTranslator* translator) const;
    bool isQtTranslationAvailable(const QLocale& locale, CTranslator* translator) const;
    bool isAppTranslationAvailable(const QLocale& locale, CTranslator* translator) const;

    // These install translators in the application: main thread only.
    bool installQtTranslation(const QLocale& locale);
    bool installAppTranslation(const QLocale& locale);
    // Both translations for locale, each falling back to fallback; when the
    // program has neither, an empty translator still customises its texts.
    bool installTranslation(const QLocale& locale, const QLocale& fallback);
    void refreshTranslator(QScopedPointer<CTranslator>& installed, QScopedPointer<CTranslator>& replacement);
    // Switches the program to the first language of the list it has a
    // translation for, and remembers it in the setting "language".
    void updateTranslations(const QStringList& languageCodes);

    QLocale currentQtLocale() const;
    QLocale currentAppLocale() const;
    QString currentQtLanguageCode() const;
    // The code the operator's services get as the user's language ("de").
    QString currentAppLanguageCode() const;

    QList<QLocale> availableQtTranslations() const;
    QList<QLocale> availableAppTranslations() const;
    Q_INVOKABLE QStringList availableAppTranslationCodes() const;
    Q_INVOKABLE QString nativeLanguageName(const QString& lang) const;

    static QString languageCodeFromLocale(const QLocale& locale);
    static QString languageFromLocale(const QLocale& locale);
    static QString countryFromLocale(const QLocale& locale);
    static QString nativeLanguageName(QLocale::Language language);

    // Makes the formats' locale (CFormatsLocale), in which numbers, sizes
    // and dates are written, the one of the language shown. Qt's default
    // locale stays: other threads may be copying it.
    static void followLanguageInFormats(const QLocale& language);

private:
    bool installTranslationFor(const QString& prefix, const QLocale& locale, QScopedPointer<CTranslator>& installed,
                               QLocale& current, const char* kind);
    QList<QLocale> availableTranslations(const QString& prefix, const QString& suffix) const;

    mutable QRecursiveMutex m_Mutex;
    QList<CPath> m_SearchPaths;
    QString m_QtPrefix;
    QString m_AppPrefix;
    QString m_Suffix;
    QLocale m_CurrentQtLocale;
    QLocale m_CurrentAppLocale;
    QScopedPointer<CTranslator> m_QtTranslator;
    QScopedPointer<CTranslator> m_AppTranslator;
};
