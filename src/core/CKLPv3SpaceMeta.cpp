#include "core/CKLPv3SpaceMeta.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/ALoginAccount.h"
#include "cryptography/CKeyAES.h"
#include "kernel/CGlobal.h"

#include <QDomElement>
#include <QXmlStreamWriter>

CKLPv3SpaceMeta::CKLPv3SpaceMeta()
    : CKLPv3SpaceMeta(QString())
{
}

CKLPv3SpaceMeta::CKLPv3SpaceMeta(const QString& id)
    : m_Id(id)
    , m_TimeStamp(QDateTime::currentDateTimeUtc())
{
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    m_DeviceId = account->getRegServerDeviceID();
    m_UserName = account->getRegUserName();
    // The name as the account shows its user by default: the full name only
    // where the user's display setting asks for it.
    m_DisplayName = account->getDisplayName(false);
}

bool CKLPv3SpaceMeta::fromTransferData(const ATransfer::CSpaceMetaData& data)
{
    if (!fromXML(data.mData))
        return false;
    m_CreationTime = data.mCreateTime;
    m_ModificationTime = data.mModifyTime;
    m_MetaId = data.mId;
    return true;
}

bool CKLPv3SpaceMeta::fromEncryptedTransferData(const ATransfer::CSpaceMetaData& data, const CKeyAES& key,
                                                std::function<bool()> goOn)
{
    const QByteArray plain = data.decryptedData(std::move(goOn), key);
    if (plain.isEmpty())
        return false;
    if (!fromXML(plain))
        return false;
    KL_TRACE << plain;
    m_CreationTime = data.mCreateTime;
    m_ModificationTime = data.mModifyTime;
    m_MetaId = data.mId;
    return true;
}

QByteArray CKLPv3SpaceMeta::settingDocument(const QVariant& value) const
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(false);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("setting"));
    writer.writeTextElement(QStringLiteral("id"), m_Id);
    const quint64 ts = m_TimeStamp.isValid() ? quint64(m_TimeStamp.toMSecsSinceEpoch()) : 0;
    writer.writeTextElement(QStringLiteral("ts"), QString::number(ts));
    writer.writeTextElement(QStringLiteral("user"), m_UserName);
    writer.writeTextElement(QStringLiteral("displayname"), m_DisplayName);
    writer.writeTextElement(QStringLiteral("dev"), QString::number(m_DeviceId));
    if (value.type() == QVariant::Map) {
        writer.writeStartElement(QStringLiteral("values"));
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            writer.writeTextElement(it.key(), it.value().toString());
        writer.writeEndElement();
    } else {
        writer.writeTextElement(QStringLiteral("value"), value.toString());
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return text.toUtf8();
}

bool CKLPv3SpaceMeta::readSettingDocument(const QByteArray& xml, QVariant& value)
{
    CXMLReader reader;
    if (!reader.loadInXMLByByteArray(xml)) {
        KL_CRITICAL << "Invalid Space Setting XML" << xml;
        return false;
    }
    m_Id = reader.getStringValue(QStringLiteral("id"), QString());
    bool ok = false;
    const quint64 ts = reader.getStringValue(QStringLiteral("ts"), QStringLiteral("0")).toULongLong(&ok);
    m_TimeStamp = ok && ts != 0 ? QDateTime::fromMSecsSinceEpoch(qint64(ts), Qt::UTC) : QDateTime();
    m_UserName = reader.getStringValue(QStringLiteral("user"), QString());
    m_DisplayName = reader.getStringValue(QStringLiteral("displayname"), QString());
    m_DeviceId = reader.getStringValue(QStringLiteral("dev"), QStringLiteral("0")).toULongLong();

    const QDomElement root = reader.getDocument().documentElement();
    const QDomElement values = root.firstChildElement(QStringLiteral("values"));
    if (!values.isNull()) {
        QVariantMap map;
        for (QDomElement child = values.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
            map.insert(child.tagName(), child.text());
        value = map;
    } else {
        value = reader.getStringValue(QStringLiteral("value"), QString());
    }
    return true;
}

// ---- settings ----

namespace {

const char* const kSettingNames[] = {nullptr,
                                     "webAccessEnabled",
                                     "readConfirmationEnabled",
                                     "dataRetentionEnabled",
                                     "automaticTrashCleanupEnabled",
                                     "defaultJoinMode"};

} // namespace

bool CKLPv3SpaceSetting::isKnownSetting(const QString& name)
{
    for (int i = 1; i <= DefaultJoinMode; ++i) {
        if (name == QLatin1String(kSettingNames[i]))
            return true;
    }
    return false;
}

CKLPv3SpaceSetting::Type CKLPv3SpaceSetting::type() const
{
    for (int i = 1; i <= DefaultJoinMode; ++i) {
        if (m_Id == QLatin1String(kSettingNames[i]))
            return Type(i);
    }
    return NoSetting;
}

QString CKLPv3SpaceSetting::typeToString(Type type)
{
    if (type <= NoSetting || type > DefaultJoinMode)
        return QString();
    return QLatin1String(kSettingNames[type]);
}

CKLPv3SpaceSetting CKLPv3SpaceSetting::make(Type type, const QVariant& value)
{
    CKLPv3SpaceSetting setting;
    setting.m_Id = typeToString(type);
    setting.m_Value = value;
    return setting;
}

CKLPv3SpaceSetting CKLPv3SpaceSetting::webAccessEnabled(unsigned int value)
{
    return make(WebAccess, QVariant::fromValue(quint32(value)));
}

CKLPv3SpaceSetting CKLPv3SpaceSetting::automaticTrashCleanupEnabled(unsigned int value)
{
    return make(AutomaticTrashCleanup, QVariant::fromValue(quint32(value)));
}

CKLPv3SpaceSetting CKLPv3SpaceSetting::defaultJoinMode(unsigned int value)
{
    return make(DefaultJoinMode, QVariant::fromValue(quint32(value)));
}

CKLPv3SpaceSetting CKLPv3SpaceSetting::dataRetentionEnabled(unsigned int type, unsigned int period, bool autoTrash,
                                                            bool deleteGuard)
{
    QVariantMap values;
    values.insert(QStringLiteral("type"), quint32(type));
    values.insert(QStringLiteral("period"), quint32(period));
    values.insert(QStringLiteral("autoTrash"), autoTrash);
    values.insert(QStringLiteral("deleteGuard"), deleteGuard);
    return make(DataRetention, values);
}

CKLPv3SpaceSetting CKLPv3SpaceSetting::readConfirmationEnabled(bool enabled, qint64 maxAge, unsigned int mode,
                                                               const QDateTime& startTime)
{
    QVariantMap values;
    values.insert(QStringLiteral("enabled"), enabled);
    values.insert(QStringLiteral("maxAge"), maxAge);
    values.insert(QStringLiteral("mode"), quint32(mode));
    // No start time is 0.
    values.insert(QStringLiteral("startTime"), startTime.isValid() ? startTime.toMSecsSinceEpoch() : qint64(0));
    return make(ReadConfirmation, values);
}

// ---- task synchronisation ----

const QString CKLPv3TaskSynchronization::SpaceTrashTaskName = QStringLiteral("SpaceTrashTask");

CKLPv3TaskSynchronization::CKLPv3TaskSynchronization(const QString& id, const QString& logPos)
    : CKLPv3SpaceMeta(id)
    , m_Value(logPos)
{
    KL_ASSERT(isKnownTask(id));
    KL_ASSERT(!logPos.isEmpty());
}

bool CKLPv3TaskSynchronization::isKnownTask(const QString& name)
{
    return name == SpaceTrashTaskName;
}

CKLPv3TaskSynchronization::Task CKLPv3TaskSynchronization::task(const QString& name)
{
    return isKnownTask(name) ? SpaceTrashTask : NoTask;
}

QString CKLPv3TaskSynchronization::taskToString(Task task)
{
    return task == SpaceTrashTask ? SpaceTrashTaskName : QString();
}
