#include "core/CRightMap.h"

#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSingleton.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QMutexLocker>
#include <QtAlgorithms>

#include <algorithm>

KL_DEFINE_PLAIN_SINGLETON(CRightMap, klRightMap)

namespace {

struct SStandardRight
{
    const char* name;
    uint mask;
    const char* level;
};

// In subset order; the names are translated whenever they are read.
const SStandardRight kStandardRights[] = {
    {QT_TRANSLATE_NOOP("CRightMap", "Read (Anonymous)"), CRightMap::s_ReadAnonymousRights, "none"},
    {QT_TRANSLATE_NOOP("CRightMap", "Read"), CRightMap::s_ReadRights, "read"},
    {QT_TRANSLATE_NOOP("CRightMap", "Read/Write"), CRightMap::s_ReadWriteRights, "readWrite"},
    {QT_TRANSLATE_NOOP("CRightMap", "Superuser"), CRightMap::s_SuperuserRights, "superuser"},
    {QT_TRANSLATE_NOOP("CRightMap", "Administrator"), CRightMap::s_AdministratorRights, "administrator"},
    {QT_TRANSLATE_NOOP("CRightMap", "Master-User"), CRightMap::s_MasterUserRights, "masterUser"},
};

QString translated(const char* text)
{
    return QCoreApplication::translate("CRightMap", text);
}

QString storedCustomRightsSetting()
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getSettingAsString(CSetting::CustomUserRights) : QString();
}

} // namespace

CRightMap::CRightMap()
    : CRightMap(storedCustomRightsSetting())
{
}

CRightMap::CRightMap(const QString& storedCustomRights)
{
    readCustomRights(storedCustomRights);
    qRegisterMetaType<CRightMap::ERightFlags>("CRightMap::ERightFlags");
}

QMap<QString, CRightMap::ERightFlags> CRightMap::standardRights()
{
    QMap<QString, ERightFlags> rights;
    for (const SStandardRight& right : kStandardRights)
        rights.insert(translated(right.name), ERightFlags(right.mask));
    return rights;
}

void CRightMap::readCustomRights(const QString& stored)
{
    const QStringList entries = stored.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        const QStringList pieces = entry.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        if (pieces.size() != 2)
            continue;
        const QString name =
            QString::fromUtf8(QByteArray::fromPercentEncoding(pieces.at(0).trimmed().toLatin1()));
        bool ok = false;
        const uint mask = pieces.at(1).trimmed().toUInt(&ok, 16);
        if (!ok || name.isEmpty() || allRightsLocked().contains(name))
            continue;
        m_CustomRights.insert(name, ERightFlags(mask));
    }
}

QMap<QString, CRightMap::ERightFlags> CRightMap::allRightsLocked() const
{
    QMap<QString, ERightFlags> all = standardRights();
    for (auto it = m_CustomRights.constBegin(); it != m_CustomRights.constEnd(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

QMap<QString, CRightMap::ERightFlags> CRightMap::allRights() const
{
    QMutexLocker locker(&m_CustomMutex);
    return allRightsLocked();
}

CRightMap::ERightFlags CRightMap::getFlags(const QString& name) const
{
    QMutexLocker locker(&m_CustomMutex);
    return allRightsLocked().value(name, ERightFlags());
}

bool CRightMap::contains(const QString& name) const
{
    QMutexLocker locker(&m_CustomMutex);
    return standardRights().contains(name) || m_CustomRights.contains(name);
}

bool CRightMap::isStandardRight(const QString& name) const
{
    return standardRights().contains(name);
}

int CRightMap::getRightCount() const
{
    QMutexLocker locker(&m_CustomMutex);
    return allRightsLocked().size();
}

QString CRightMap::getRightNameByFlags(ERightFlags mask)
{
    // Looking and adding under one lock: two threads meeting the same new
    // mask get the same role, not two.
    QMutexLocker locker(&m_CustomMutex);
    const QMap<QString, ERightFlags> all = allRightsLocked();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        if (it.value() == mask && !it.key().isEmpty())
            return it.key();
    }
    for (int number = 1;; ++number) {
        const QString name = translated(QT_TRANSLATE_NOOP("CRightMap", "Custom Role %1")).arg(number);
        if (!all.contains(name)) {
            m_CustomRights.insert(name, mask);
            return name;
        }
    }
}

QString CRightMap::getShortNameForFlags(ERightFlags mask) const
{
    if (uint(mask) == 0)
        return translated(QT_TRANSLATE_NOOP("CRightMap", "R (A)"));
    QString name = translated(QT_TRANSLATE_NOOP("CRightMap", "R"));
    if (isReadWrite(mask))
        name += translated(QT_TRANSLATE_NOOP("CRightMap", "+W"));
    if (isSuperuser(mask))
        name += translated(QT_TRANSLATE_NOOP("CRightMap", "+I"));
    if (isAdmin(mask))
        name += translated(QT_TRANSLATE_NOOP("CRightMap", "+D"));
    return name;
}

QStringList CRightMap::getAllRightNamesLocked() const
{
    QStringList names = standardRights().keys();
    names += m_CustomRights.keys();
    return names;
}

QStringList CRightMap::getAllRightNames(bool sorted) const
{
    QMutexLocker locker(&m_CustomMutex);
    QStringList names = getAllRightNamesLocked();
    if (sorted) {
        // This map's own masks: the same order as sortRightsByFlagsDesc
        // gives for the process-wide map, and usable on any map.
        const QMap<QString, ERightFlags> all = allRightsLocked();
        std::stable_sort(names.begin(), names.end(), [&all](const QString& a, const QString& b) {
            return uint(all.value(a)) > uint(all.value(b));
        });
    }
    return names;
}

QStringList CRightMap::getAllRightNamesSubOrEqualMask(ERightFlags mask, bool sorted) const
{
    const QStringList names = getAllRightNames(sorted);
    const QMap<QString, ERightFlags> all = allRights();
    QStringList result;
    for (const QString& name : names) {
        if (isSubOrEqualMask(mask, all.value(name)))
            result.append(name);
    }
    return result;
}

QList<CRightMap::ERightFlags> CRightMap::getAllRightsSubOrEqualMask(ERightFlags mask, bool sorted) const
{
    const QStringList names = getAllRightNames(sorted);
    const QMap<QString, ERightFlags> all = allRights();
    QList<ERightFlags> result;
    for (const QString& name : names) {
        const ERightFlags flags = all.value(name);
        if (isSubOrEqualMask(mask, flags))
            result.append(flags);
    }
    return result;
}

QList<CRightMap::ERightFlags> CRightMap::getDefaultRightFlags() const
{
    QList<ERightFlags> masks = standardRights().values();
    // A mask that strictly contains another has more bits, so ordering by
    // the number of bits puts every mask before those that contain it.
    std::stable_sort(masks.begin(), masks.end(), [](ERightFlags a, ERightFlags b) {
        const int bitsA = qPopulationCount(uint(a));
        const int bitsB = qPopulationCount(uint(b));
        return bitsA != bitsB ? bitsA < bitsB : uint(a) < uint(b);
    });
    return masks;
}

void CRightMap::addCustomRight(const QString& name, ERightFlags mask)
{
    QMutexLocker locker(&m_CustomMutex);
    m_CustomRights.insert(name, mask);
}

bool CRightMap::deleteCustomRight(const QString& name)
{
    QMutexLocker locker(&m_CustomMutex);
    return m_CustomRights.remove(name) > 0;
}

QString CRightMap::customRightsToString() const
{
    QMutexLocker locker(&m_CustomMutex);
    QStringList entries;
    for (auto it = m_CustomRights.constBegin(); it != m_CustomRights.constEnd(); ++it) {
        entries.append(QStringLiteral("%2: %1")
                           .arg(uint(it.value()), 4, 16, QLatin1Char('0'))
                           .arg(QString::fromLatin1(it.key().toUtf8().toPercentEncoding())));
    }
    return entries.join(QStringLiteral(", "));
}

bool CRightMap::writeRightSettings() const
{
    CSettings* settings = CSettings::instance();
    if (!settings)
        return false;
    const QString stored = customRightsToString();
    if (settings->getSettingAsString(CSetting::CustomUserRights) == stored)
        return true;
    return settings->setSetting(CSetting::CustomUserRights, stored);
}

QString CRightMap::rightFlagsToPermissionLevel(ERightFlags mask)
{
    for (const SStandardRight& right : kStandardRights) {
        if (uint(mask) == right.mask)
            return QString::fromLatin1(right.level);
    }
    KL_ASSERT(false);
    return QString();
}

COptional<CRightMap::ERightFlags> CRightMap::permissionLevelToRightFlags(const QString& word)
{
    for (const SStandardRight& right : kStandardRights) {
        if (word == QLatin1String(right.level))
            return ERightFlags(right.mask);
    }
    return COptional<ERightFlags>();
}

bool sortRightsByFlagsDesc(const QString& a, const QString& b)
{
    CRightMap* map = CRightMap::instance();
    if (!map)
        return false;
    return uint(map->getFlags(a)) > uint(map->getFlags(b));
}
