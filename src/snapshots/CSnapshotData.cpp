#include "snapshots/CSnapshotData.h"

#include "kernel/CGlobal.h"
#include "misc/CVariantHelper.h"

#include <QDebug>
#include <QMetaEnum>

namespace {
const char* const kSnapshotTimeFormat = "dd.MM.yyyy hh:mm:ss:zzz";
} // namespace

QString CSnapshotDataType::snapshotDataTypeToString(int type)
{
    if (isKnownSnapshotDataType(type) || isInternalSnapshotDataType(type)) {
        const char* name = QMetaEnum::fromType<SnapshotDataType>().valueToKey(type);
        if (name)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("Unknown Type - (CSnapshotDataType::SnapshotDataType) %1").arg(static_cast<uint>(type));
}

QString CSnapshotDataType::snapshotDataFlagToString(int flag)
{
    const char* name = QMetaEnum::fromType<SnapshotDataFlag>().valueToKey(flag);
    return name ? QString::fromLatin1(name) : QString::number(flag);
}

CSnapshotData::CSnapshotData(SnapshotDataType type)
    : m_SnapshotDataType(type)
{
}

CSnapshotData::CSnapshotData(const CSnapshotData& other)
    : CStreamer<CSnapshotDataAttribute, Key>(other)
    , CSnapshotDataType(other)
    , m_SnapshotDataType(other.m_SnapshotDataType)
{
    // The views keep their own initialisers: they point at this record,
    // never at the source.
}

CSnapshotData& CSnapshotData::operator=(const CSnapshotData& other)
{
    if (this == &other)
        return *this;
    CStreamer<CSnapshotDataAttribute, Key>::operator=(other);
    m_SnapshotDataType = other.m_SnapshotDataType;
    return *this;
}

CSnapshotData::~CSnapshotData()
{
    clearValues();
}

bool CSnapshotData::acceptValueForKey(Key key, int metaTypeId) const
{
    return acceptValueTypeForKey(key, metaTypeId);
}

// ---- Writing ------------------------------------------------------------------

bool CSnapshotData::store(QDataStream& stream)
{
    clearStreamError();
    store4(stream, static_cast<quint32>(m_SnapshotDataType));
    store4(stream, SDF_None);

    const ::CValueMap& attributes = values();
    for (auto it = attributes.constBegin(); it != attributes.constEnd() && !hasStreamError(); ++it) {
        const int key = it.key();
        if (!isKnownKey(key)) {
            KL_CRITICAL << QStringLiteral("Attribute key is unknown, AttributeKey: %1").arg(static_cast<uint>(key));
            setStreamError();
            break;
        }
        const int declared = typeOfKey(static_cast<Key>(key));
        const QVariant& value = it.value();
        if (!value.isValid() || isDefaultOrEmptyValue(declared, value))
            continue;
        store2(stream, static_cast<quint16>(key));
        store1(stream, flagsOfKey(key));
        if (!storeAttribute(stream, declared, value))
            setStreamError();
    }
    if (!hasStreamError())
        store2(stream, SDAK_EndOfData);
    return !hasStreamError();
}

QByteArray CSnapshotData::storeData()
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    return store(stream) ? bytes : QByteArray();
}

// ---- Reading ------------------------------------------------------------------

void CSnapshotData::load(QDataStream& stream)
{
    clearStreamError();
    m_SnapshotDataType = SDT_EndOfStream;
    clearValues();

    const quint32 typeWord = load4(stream);
    if (hasStreamError()) {
        // Reading past the last record is how a file ends.
        m_SnapshotDataType = stream.atEnd() ? SDT_EndOfStream : SDT_Corrupted;
        return;
    }
    if (typeWord == SDT_EndOfStream)
        return;
    if (typeWord == SDT_Ignore || typeWord == SDT_Upgrade || typeWord == SDT_Corrupted) {
        KL_CRITICAL << "Invalid snapshot data type encountered:" << typeWord;
        m_SnapshotDataType = SDT_Corrupted;
        return;
    }
    if (typeWord & 0x80000000u) {
        m_SnapshotDataType = SDT_Corrupted;
        return;
    }
    const int type = static_cast<int>(typeWord);

    const quint32 flags = load4(stream);
    bool ignore = false;
    if (!isKnownSnapshotDataType(type)) {
        if (!(flags & SDF_MayIgnore)) {
            KL_CRITICAL << "Unknown snapshot data type that cannot be ignored:" << type
                        << QFlags<SnapshotDataFlag>(QFlag(static_cast<int>(flags)));
            m_SnapshotDataType = SDT_Upgrade;
            return;
        }
        // Read on, so that the record is consumed.
        ignore = true;
    }
    if (flags > SDF_MayIgnore) {
        KL_CRITICAL << "Unknown snapshot data flags:" << QFlags<SnapshotDataFlag>(QFlag(static_cast<int>(flags)));
        m_SnapshotDataType = SDT_Upgrade;
        return;
    }
    if (hasStreamError()) {
        m_SnapshotDataType = SDT_Corrupted;
        return;
    }

    for (;;) {
        const quint16 key = load2(stream);
        if (!hasStreamError() && key == SDAK_EndOfData)
            break;
        const quint8 attributeFlags = load1(stream);
        const quint8 tag = load1(stream);
        if (hasStreamError()) {
            m_SnapshotDataType = SDT_Corrupted;
            return;
        }
        if (!isStoredAttributeType(tag)) {
            KL_CRITICAL << "Cannot load this snapshot data type, upgrade required:" << tag;
            m_SnapshotDataType = SDT_Upgrade;
            return;
        }
        const QVariant value = loadAttribute(stream, tag);
        if (!value.isValid() || value.isNull()) {
            KL_CRITICAL << QStringLiteral("Invalid Attribute value, AttributeKey: %1, AttributeType: %2")
                               .arg(attributeKeyToString(static_cast<Key>(key)), attributeTypeToString(tag));
            m_SnapshotDataType = SDT_Corrupted;
            return;
        }
        handleAttributeType(tag, static_cast<Key>(key), value);
        if (hasStreamError()) {
            m_SnapshotDataType = SDT_Corrupted;
            return;
        }
        if (!isKnownKey(key) && !(attributeFlags & AF_MayIgnore)) {
            KL_CRITICAL << "Unknown snapshot data attribute type cannot be ignored:" << key
                        << QFlags<AttributeFlag>(QFlag(static_cast<int>(attributeFlags)));
            m_SnapshotDataType = SDT_Upgrade;
            return;
        }
        if (attributeFlags > AF_MayIgnore) {
            KL_CRITICAL << "Unknown snapshot data attribute flags:" << QFlags<AttributeFlag>(QFlag(static_cast<int>(attributeFlags)));
            m_SnapshotDataType = SDT_Upgrade;
            return;
        }
        if (key == SDAK_RequiredFeatureID) {
            const uint feature = getUInt(SDAK_RequiredFeatureID);
            if (feature > s_CurrentFeatureID) {
                KL_CRITICAL << "Unknown required feature id:" << feature << "current feature id:" << s_CurrentFeatureID;
                m_SnapshotDataType = SDT_Upgrade;
                return;
            }
        }
    }
    m_SnapshotDataType = ignore ? SDT_Ignore : static_cast<SnapshotDataType>(type);
}

bool CSnapshotData::loadData(QDataStream& stream)
{
    load(stream);
    return isValid();
}

bool CSnapshotData::loadData(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    return loadData(stream);
}

// ---- Text form ----------------------------------------------------------------

QString CSnapshotData::toString() const
{
    QString text = QStringLiteral("[%1]").arg(snapshotDataTypeToString(m_SnapshotDataType));
    const ::CValueMap& attributes = values();
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        const int key = it.key();
        const QString name = attributeKeyToString(static_cast<Key>(key));
        const QVariant& value = it.value();
        QString shown;
        if (isSecretKey(key)) {
            // Log files leave the machine with support requests.
            const int bytes = value.userType() == QMetaType::QString ? value.toString().toUtf8().size()
                                                                     : value.toByteArray().size();
            shown = QStringLiteral("<redacted, %1 bytes>").arg(bytes);
        } else if (key == SDAK_FileFingerPrint) {
            shown = QStringLiteral("\"%1\"").arg(QString::fromLatin1(value.toByteArray().toHex().toUpper()));
        } else if (value.userType() == QMetaType::QDateTime) {
            shown = value.toDateTime().toString(QLatin1String(kSnapshotTimeFormat));
        } else {
            shown = CVariantHelper::variantToString(value);
        }
        text += QStringLiteral(" [%1]=%2").arg(name, shown);
    }
    QString result;
    QDebug(&result).noquote() << text;
    return result;
}

QDebug operator<<(QDebug debug, const CSnapshotData& data)
{
    debug.nospace() << data.toString();
    return debug.space();
}
