#include "system/CTranslator.h"

#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/KLLabel.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

QString translatorSettingText(CSetting::ID id, const char* fallback)
{
    CSettings* settings = CSettings::instance();
    KL_ASSERT(settings);
    const QString value = settings ? settings->getSettingAsString(id) : QString();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

bool isMacApplicationMenuText(const char* sourceText)
{
    static const char* const kTexts[] = {"Services", "Hide %1", "Hide Others", "Show All",
                                         "Preferences...", "Quit %1", "About %1"};
    for (const char* text : kTexts) {
        if (qstrcmp(sourceText, text) == 0)
            return true;
    }
    return false;
}

// The texts of that menu, listed here so that lupdate offers them for
// translation in this class's context.
[[maybe_unused]] void macApplicationMenuTextsForTranslation()
{
    (void)QT_TRANSLATE_NOOP("CTranslator", "Services");
    (void)QT_TRANSLATE_NOOP("CTranslator", "Hide %1");
    (void)QT_TRANSLATE_NOOP("CTranslator", "Hide Others");
    (void)QT_TRANSLATE_NOOP("CTranslator", "Show All");
    (void)QT_TRANSLATE_NOOP("CTranslator", "Preferences...");
    (void)QT_TRANSLATE_NOOP("CTranslator", "Quit %1");
    (void)QT_TRANSLATE_NOOP("CTranslator", "About %1");
}

}  // namespace

CTranslator::CTranslator(QObject* parent)
    : QTranslator(parent),
      m_ProductName(QStringLiteral("Keldarine")),
      m_VersionedProductName(QStringLiteral("Keldarine 3")),
      m_MakerName(QStringLiteral("Keldarine Systems")),
      m_BrandLabel(klLabel(KLT_ProductLabel)),
      m_VersionedBrandLabel(klLabel(KLT_ApplicationName)),
      m_SpaceTerm(QStringLiteral("Space")),
      m_SpaceReplacement(translatorSettingText(CSetting::SpaceReplacement, "Space")),
      m_SpacesTerm(QStringLiteral("Spaces")),
      m_SpacesReplacement(translatorSettingText(CSetting::SpacesReplacement, "Spaces"))
{
}

QString CTranslator::translate(const char* context, const char* sourceText, const char* disambiguation,
                               int n) const
{
    const QString menuText = handleMacApplicationMenu(context, sourceText);
    if (!menuText.isEmpty())
        return menuText;
    return handleCustomization(QTranslator::translate(context, sourceText, disambiguation, n), context, sourceText,
                               disambiguation);
}

QString CTranslator::handleMacApplicationMenu(const char* context, const char* sourceText) const
{
    if (!context || !sourceText || qstrcmp(context, "MAC_APPLICATION_MENU") != 0 ||
        !isMacApplicationMenuText(sourceText))
        return QString();
    // Asks every installed translator; in this context the menu step does
    // not apply again, so there is no loop.
    return QCoreApplication::translate("CTranslator", sourceText);
}

QString CTranslator::handleCustomization(const QString& translation, const char* context, const char* sourceText,
                                         const char* disambiguation) const
{
    QString result = translation;
    if (result.isEmpty() && sourceText) {
        const QString source = QString::fromUtf8(sourceText);
        if (source.isEmpty())
            return result;
        const bool hasDisambiguation = disambiguation && *disambiguation;
        if (source.contains(m_ProductName, Qt::CaseInsensitive)) {
            result = source;
        } else if (source.contains(m_SpaceTerm)) {
            const QString ctx = QString::fromUtf8(context ? context : "");
            if (hasDisambiguation) {
                const QString marks = QString::fromUtf8(disambiguation);
                if (marks.contains(QLatin1String("SPACEFOLDER")))
                    result = source;
                else if (!marks.contains(QLatin1String("OTHER")))
                    KL_WARNING << "Space with unknown disambiguation" << source << ctx << marks;
            } else if (ctx != QLatin1String("QShortcut")) {
                result = source;
                if (ctx != QLatin1String("frmKeldarineMain"))
                    KL_WARNING << "'Space' without disambiguation" << source << ctx;
            }
        }
    }
    if (result.isEmpty())
        return result;

    // A text that names the maker keeps every product name in it.
    if (result.contains(m_ProductName, Qt::CaseInsensitive) && !result.contains(m_MakerName) &&
        !result.contains(m_BrandLabel)) {
        result.replace(m_VersionedProductName, m_VersionedBrandLabel);
        result.replace(m_ProductName, m_BrandLabel);
    }
    if (result.contains(m_SpaceTerm) &&
        QRegularExpression(QStringLiteral("\\bSpaces?\\b")).match(result).hasMatch()) {
        result.replace(QRegularExpression(QStringLiteral("\\bSpace\\b")), m_SpaceReplacement);
        result.replace(QRegularExpression(QStringLiteral("\\bSpaces\\b")), m_SpacesReplacement);
    }
    return result;
}
