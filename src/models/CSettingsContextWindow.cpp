// The per-user UI store (the default QSettings store, group "qml"): window
// geometry and state, side menu, landscape layout and language; and the
// tint colour, which lives in the settings table. A new QSettings object is
// made for every read and write, so no operation shares one.
#include "models/CSettingsContext.h"

#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QSettings>

namespace {

const char* const s_UiGroup = "qml";
const char* const s_UiGeometryKey = "qmlGeometry";
const char* const s_UiStateKey = "qmlState";
const char* const s_UiMenuStateKey = "qmlMenuState";
const char* const s_UiLandscapeKey = "qmlLandscapeMode";
// Read by the process entry before the translations are loaded, outside the
// group.
const char* const s_UiLanguageKey = "qml/language";
// The colour of the UI when the stored one is no colour.
const char* const s_FallbackTintColor = "#e2037a";

QVariant readUiValue(const char* key, const QVariant& fallback = QVariant())
{
    QSettings store;
    store.beginGroup(QLatin1String(s_UiGroup));
    return store.value(QLatin1String(key), fallback);
}

void writeUiValue(const char* key, const QVariant& value)
{
    QSettings store;
    store.beginGroup(QLatin1String(s_UiGroup));
    store.setValue(QLatin1String(key), value);
}

} // namespace

// ---- Geometry and state ----------------------------------------------------------

QRect CSettingsContext::windowGeometry() const
{
    return readUiValue(s_UiGeometryKey, QRect()).toRect();
}

void CSettingsContext::setWindowGeometry(const QRect& rect)
{
    const QRect before = readUiValue(s_UiGeometryKey).toRect();
    writeUiValue(s_UiGeometryKey, rect);
    if (before.topLeft() != rect.topLeft() || before.topRight() != rect.topRight()
        || before.bottomLeft() != rect.bottomLeft() || before.bottomRight() != rect.bottomRight())
        emit windowGeometryChanged();
}

Qt::WindowState CSettingsContext::windowState() const
{
    return Qt::WindowState(readUiValue(s_UiStateKey, 0).toInt());
}

void CSettingsContext::setWindowState(Qt::WindowState state)
{
    writeUiValue(s_UiStateKey, int(state));
}

CSettingsContext::MenuState CSettingsContext::menuState() const
{
    return MenuState(readUiValue(s_UiMenuStateKey, 0).toInt());
}

void CSettingsContext::setMenuState(MenuState state)
{
    if (state == MenuUnknown)
        klPrintAssert("state != CSettingsContext::MenuUnknown", __FILE__, __LINE__);
    const MenuState before = menuState();
    writeUiValue(s_UiMenuStateKey, int(state));
    // Bindings on the menu follow the stored state.
    if (before != state)
        emit menuStateChanged(state);
}

// ---- Landscape layout ------------------------------------------------------------

void CSettingsContext::enableLandscapeModeChange()
{
    m_LandscapeChangeEnabled = true;
}

bool CSettingsContext::landscapeMode() const
{
    if (!m_LandscapeChangeEnabled)
        return s_defaultLandscapeMode;
    return readUiValue(s_UiLandscapeKey, s_defaultLandscapeMode).toBool();
}

void CSettingsContext::setLandscapeMode(bool on)
{
    const bool before = readUiValue(s_UiLandscapeKey, s_defaultLandscapeMode).toBool();
    writeUiValue(s_UiLandscapeKey, on);
    if (before != on)
        emit landscapeModeChanged(on);
}

// ---- Language --------------------------------------------------------------------

QString CSettingsContext::language()
{
    const QString tableValue = getFromSettingsAsString(CSetting::Language);
    QSettings store;
    return store.value(QLatin1String(s_UiLanguageKey), tableValue).toString();
}

void CSettingsContext::setLanguage(const QString& language)
{
    {
        QSettings store;
        if (store.value(QLatin1String(s_UiLanguageKey)).toString() == language)
            return;
    }
    CSettings* settings = CSettings::instance();
    if (!settings || !settings->setSetting(CSetting::Language, language))
        return;
    QSettings store;
    store.setValue(QLatin1String(s_UiLanguageKey), language);
    emit languageChanged(language);
}

void CSettingsContext::refreshLanguage()
{
    const QString current = language();
    QSettings store;
    if (store.value(QLatin1String(s_UiLanguageKey)).toString() != current)
        setLanguage(current);
}

// ---- Tint colour -----------------------------------------------------------------

QColor CSettingsContext::tintColor()
{
    CSettings* settings = CSettings::instance();
    const QString text =
        QStringLiteral("#%1").arg(settings ? settings->getSettingAsString(CSetting::TintColor) : QString());
    const QColor color = QColor::isValidColor(text) ? QColor(text) : QColor(QLatin1String(s_FallbackTintColor));
    m_ValueCache.insert(CSetting::TintColor, color);
    return color;
}

void CSettingsContext::setTintColor(const QColor& color)
{
    if (!color.isValid())
        return;
    const auto cached = m_ValueCache.constFind(CSetting::TintColor);
    if (cached != m_ValueCache.constEnd() && cached->value<QColor>() == color)
        return;
    CSettings* settings = CSettings::instance();
    if (!settings || !settings->setSetting(CSetting::TintColor, color.name().mid(1)))
        return;
    m_ValueCache.insert(CSetting::TintColor, color);
    emit tintColorChanged(color);
}

void CSettingsContext::refreshTintColor()
{
    emit tintColorChanged(tintColor());
}
