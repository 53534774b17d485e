#include "kernel/CDontShowAgainAlerts.h"

#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QCoreApplication>
#include <QGlobalStatic>
#include <QRegularExpression>

KL_DEFINE_SINGLETON(CDontShowAgainAlerts, klDontShowAgainAlerts)

namespace {

// The texts a persisted entry can carry and still read back.
bool isStorableInfo(const QString& info)
{
    static const QRegularExpression word(QStringLiteral("^\\w*$"));
    return info.isNull() || word.match(info).hasMatch();
}

} // namespace

CDontShowAgainAlerts::CDontShowAgainAlerts()
    : QObject(nullptr)
{
}

void CDontShowAgainAlerts::initialize()
{
    QMutexLocker lock(&m_Mutex);
    m_Alerts = fromString(CSettings::instance()->getSettingAsString(CSetting::DontShowAgainAlerts));
}

bool CDontShowAgainAlerts::hasAlert(AlertType type, KLSpaceID spaceID, const QString& info) const
{
    QMutexLocker lock(&m_Mutex);
    const auto space = m_Alerts.constFind(spaceID);
    if (space == m_Alerts.constEnd())
        return false;
    const auto entry = space->constFind(type);
    if (entry == space->constEnd())
        return false;
    return info.isNull() || *entry == info;
}

void CDontShowAgainAlerts::setAlert(AlertType type, KLSpaceID spaceID, const QString& info)
{
    // A text the reader would not keep could split into other entries on
    // the next start ("x,100-7:y" would plant a standing "yes").
    if (!isStorableInfo(info)) {
        KL_WARNING << "Refusing alert text that cannot be stored:" << info.toUtf8().toPercentEncoding();
        return;
    }
    QMutexLocker lock(&m_Mutex);
    m_Alerts[spaceID][type] = info;
    writeSetting();
}

QString CDontShowAgainAlerts::toString() const
{
    QMutexLocker lock(&m_Mutex);
    QStringList entries;
    for (auto space = m_Alerts.constBegin(); space != m_Alerts.constEnd(); ++space) {
        for (auto entry = space->constBegin(); entry != space->constEnd(); ++entry) {
            QString text = space.key() == 0 ? QString::number(entry.key())
                                            : QStringLiteral("%1-%2").arg(entry.key()).arg(space.key());
            if (!entry->isEmpty())
                text += QLatin1Char(':') + *entry;
            entries.append(text);
        }
    }
    return entries.join(QLatin1Char(','));
}

CDontShowAgainAlerts::AnswerMap CDontShowAgainAlerts::fromString(const QString& text) const
{
    static const QRegularExpression piece(QStringLiteral("^(\\d+)(?:-(\\d+))?(?::(\\w+))?$"));
    AnswerMap map;
    if (text.isEmpty())
        return map;
    const QStringList pieces = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& p : pieces) {
        const QRegularExpressionMatch m = piece.match(p);
        if (!m.hasMatch())
            continue;
        bool ok = false;
        const uint type = m.captured(1).toUInt(&ok, 10);
        if (!ok)
            continue;
        KLSpaceID spaceID = 0;
        if (!m.captured(2).isEmpty()) {
            spaceID = m.captured(2).toUInt(&ok, 10);
            if (!ok)
                continue;
        }
        map[spaceID][static_cast<AlertType>(type)] = m.captured(3).isEmpty() ? QString() : m.captured(3);
    }
    return map;
}

void CDontShowAgainAlerts::clear()
{
    QMutexLocker lock(&m_Mutex);
    m_Alerts.clear();
    CSettings::instance()->setSetting(CSetting::DontShowAgainAlerts, QStringLiteral(""));
}

void CDontShowAgainAlerts::clear(KLSpaceID spaceID)
{
    QMutexLocker lock(&m_Mutex);
    m_Alerts.remove(spaceID);
    writeSetting();
}

void CDontShowAgainAlerts::clear(AlertType type)
{
    QMutexLocker lock(&m_Mutex);
    for (auto space = m_Alerts.begin(); space != m_Alerts.end(); ++space)
        space->remove(type);
    writeSetting();
}

bool CDontShowAgainAlerts::featureHasOldBehaviour(AlertType feature) const
{
    return feature == PublishEncryptionShortURL;
}

CVersionNumber CDontShowAgainAlerts::getFeatureVersion(AlertType feature, const CVersionNumber& defaultValue) const
{
    switch (feature) {
    case Inbox:
        return CVersionNumber(4, 2, 2);
    case WebAccess:
        return CVersionNumber(4, 5, 1);
    case ReadConfirmation:
        return CVersionNumber(4, 6, 2);
    case PublishEncryptionShortURL:
    case AutomaticTrashCleanup:
        return CVersionNumber(4, 6, 3);
    case DefaultJoinMode:
        return CVersionNumber(4, 6, 7);
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        return defaultValue;
    }
}

QString CDontShowAgainAlerts::featureUpgradeQuestion(AlertType feature) const
{
    const char* text = nullptr;
    switch (feature) {
    case Inbox:
        text = QT_TRANSLATE_NOOP("CDontShowAgainAlerts",
                                  "The Inbox feature requires that all Space members upgrade to version %1 or later. "
                                  "Do you want to continue?");
        break;
    case WebAccess:
        text = QT_TRANSLATE_NOOP("CDontShowAgainAlerts",
                                  "The Web Access feature requires that all Space members upgrade to version %1 or "
                                  "later. Do you want to continue?");
        break;
    case ReadConfirmation:
        text = QT_TRANSLATE_NOOP("CDontShowAgainAlerts",
                                  "The Read Confirmation feature requires that all Space members upgrade to version %1 "
                                  "or later. Do you want to continue?");
        break;
    case PublishEncryptionShortURL:
        text = QT_TRANSLATE_NOOP("CDontShowAgainAlerts",
                                  "New publish features like encryption and short URL require that all Space members "
                                  "upgrade to version %1 or later. Do you want to publish using the new features or "
                                  "the old features?");
        break;
    case AutomaticTrashCleanup:
        text = QT_TRANSLATE_NOOP("CDontShowAgainAlerts",
                                  "The new Automatic Trash Cleanup feature is now synced between all clients and "
                                  "require that all Space members upgrade to version %1 or later. Do you want to "
                                  "continue?");
        break;
    case DefaultJoinMode:
        text = QT_TRANSLATE_NOOP("CDontShowAgainAlerts",
                                  "Setting a Default Join Mode requires that all Space members upgrade to version %1 "
                                  "or later. Do you want to continue?");
        break;
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        return QString();
    }
    const QString version = getFeatureVersion(feature, CVersionNumber()).toGuiString(false);
    return QCoreApplication::translate("CDontShowAgainAlerts", text, "SPACEFOLDER").arg(version);
}

CVersionNumber CDontShowAgainAlerts::minimumClientVersionOfSpace(KLSpaceID spaceID)
{
    CSpaceManager* manager = CSpaceManager::instance();
    const QSharedPointer<CSpace> space =
        manager ? manager->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    return space ? space->getMinimumClientVersionNumberOfActiveDevices() : CVersionNumber::s_Empty;
}

CDontShowAgainAlerts::AlertAction CDontShowAgainAlerts::featureUpgradeAction(AlertType feature,
                                                                             KLSpaceID spaceID) const
{
    if (hasAlert(feature, spaceID, QStringLiteral("y")))
        return Yes;
    if (hasAlert(feature, spaceID, QStringLiteral("n")))
        return No;
    const CVersionNumber required = getFeatureVersion(feature, CVersionNumber::s_Empty);
    if (required.toInt() == 0 || spaceID == 0)
        return AskUser;
    const CVersionNumber lowest = minimumClientVersionOfSpace(spaceID);
    // Whole versions are compared: a member on any version with build 0 is
    // not new enough merely because the feature's build is 0 too.
    if (lowest.toInt() != 0 && !(lowest < required))
        return Yes;
    return AskUser;
}

QString CDontShowAgainAlerts::answerCode(AlertAction action)
{
    switch (action) {
    case Yes:
        return QStringLiteral("y");
    case No:
        return QStringLiteral("n");
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        return QString();
    }
}

void CDontShowAgainAlerts::setFeatureUpgradeAction(AlertType feature, KLSpaceID spaceID, AlertAction action)
{
    QMutexLocker lock(&m_Mutex);
    switch (action) {
    case Yes:
    case No:
        m_Alerts[spaceID][feature] = answerCode(action);
        writeSetting();
        break;
    case AskUser: {
        auto space = m_Alerts.find(spaceID);
        if (space != m_Alerts.end() && space->contains(feature)) {
            space->remove(feature);
            writeSetting();
        }
        break;
    }
    case None:
        klPrintAssert("false", __FILE__, __LINE__);
        break;
    default:
        writeSetting();
        break;
    }
}

void CDontShowAgainAlerts::writeSetting()
{
    CSettings::instance()->setSetting(CSetting::DontShowAgainAlerts, toString());
}
