#include "events/CEvent.h"

#include "cryptography/CHashMd5.h"
#include "kernel/CGlobal.h"
#include "misc/CVariantHelper.h"

#include <QDebug>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {
// A time stamp from a stream is only taken when it is a finite number of
// milliseconds within ±100 million days of the epoch; anything else (NaN,
// infinities, huge numbers) would make the conversion to a 64-bit integer
// undefined.
constexpr double kMaxTimeMSecs = 8.64e15;

bool isUsableTime(double msecs)
{
    return std::isfinite(msecs) && std::fabs(msecs) <= kMaxTimeMSecs;
}

const char* const kTimeFormat = "dd.MM.yyyy hh:mm:ss:zzz";

// The longest prefix of UTF-8 bytes that ends at a character boundary and
// holds at most max bytes.
QByteArray cutUtf8(const QByteArray& utf8, int max)
{
    if (utf8.size() <= max)
        return utf8;
    int cut = max;
    while (cut > 0 && (static_cast<quint8>(utf8.at(cut)) & 0xC0) == 0x80)
        --cut;
    return utf8.left(cut);
}
} // namespace

CEvent::CEvent(EventType type)
    : m_EventType(type)
    , m_TimeStamp(QDateTime())
{
}

CEvent::CEvent(const CEvent& other)
    : CStreamer<CEventAttribute, Key>(other)
    , CEventType(other)
    , m_EventType(other.m_EventType)
    , m_TimeStamp(other.m_TimeStamp)
    , m_TimeStampDouble(other.m_TimeStampDouble)
    , m_UserGlobalID(other.m_UserGlobalID)
    , m_UserName(other.m_UserName)
{
    // The header and the views keep their own initialisers: they point at
    // this event, never at the source.
}

CEvent& CEvent::operator=(const CEvent& other)
{
    if (this == &other)
        return *this;
    CStreamer<CEventAttribute, Key>::operator=(other);
    m_EventType = other.m_EventType;
    m_TimeStamp = other.m_TimeStamp;
    m_TimeStampDouble = other.m_TimeStampDouble;
    m_UserGlobalID = other.m_UserGlobalID;
    m_UserName = other.m_UserName;
    return *this;
}

CEvent::~CEvent() = default;

bool CEvent::acceptValueForKey(Key key, int metaTypeId) const
{
    return acceptValueTypeForKey(key, metaTypeId);
}

void CEvent::setEventTimeStamp(const QDateTime& time)
{
    m_TimeStamp = time;
    m_TimeStampDouble = time.isValid() ? static_cast<double>(time.toMSecsSinceEpoch()) : 0.0;
}

QDateTime CEvent::getEventTimeStamp() const
{
    if (m_TimeStamp.isNull()) {
        const double msecs = isUsableTime(m_TimeStampDouble) ? m_TimeStampDouble : 0.0;
        m_TimeStamp = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), Qt::UTC);
    }
    return m_TimeStamp;
}

// ---- Writing ------------------------------------------------------------------

void CEvent::storeHeaderField(QDataStream& stream, const QByteArray& bytes)
{
    store1(stream, static_cast<quint8>(bytes.size()));
    storeData(stream, bytes.size(), bytes.constData());
}

bool CEvent::store(QDataStream& stream, bool forWeb, bool forHash)
{
    clearStreamError();
    if (m_UserGlobalID.isEmpty()) {
        klPrintAssert("!m_UserGlobalID.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (m_UserName.isEmpty()) {
        klPrintAssert("!m_UserName.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (!(m_TimeStampDouble)) {
        klPrintAssert("(m_TimeStampDouble)", __FILE__, __LINE__);
        return false;
    }
    if (forWeb && !isGlobalEventType(m_EventType)) {
        klPrintAssert("!forWeb || CEventType::isGlobalEventType(m_EventType)", __FILE__, __LINE__);
        return false;
    }

    store4(stream, static_cast<quint32>(m_EventType));
    store4(stream, m_EventType == ET_SetWebAccess ? EF_MayIgnore : EF_None);
    if (!forHash)
        storeDouble(stream, m_TimeStampDouble);

    if (m_UserGlobalID.size() > s_MaxHeaderFieldBytes)
        KL_CRITICAL << "Event creator ID too long:" << s_MaxHeaderFieldBytes;
    storeHeaderField(stream, m_UserGlobalID.left(s_MaxHeaderFieldBytes));

    // A longer name is cut at a character boundary, so that a reader holds
    // the same name the hash was made of.
    const QByteArray userName = m_UserName.toUtf8();
    const QByteArray storedName = cutUtf8(userName, s_MaxHeaderFieldBytes);
    if (storedName.size() != userName.size())
        KL_WARNING << "Event user name too long, cut from" << userName.size() << "to" << storedName.size() << "bytes";
    storeHeaderField(stream, storedName);

    const ::CValueMap& attributes = values();
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        const int key = it.key();
        if (!isKnownKey(key)) {
            KL_CRITICAL << QStringLiteral("Attribute key is unknown, AttributeKey: %1").arg(key);
            setStreamError();
            break;
        }
        if (forWeb && isLocalKey(key))
            continue;
        if (forHash && isLeftOutOfHash(key))
            continue;
        const int declared = typeOfKey(static_cast<Key>(key));
        if (!isStoredAttributeType(declared)) {
            KL_CRITICAL << QStringLiteral("Type of attribute is unknown, AttributeKey: %1, AttributeType: %2")
                               .arg(attributeKeyToString(static_cast<Key>(key)), QString::number(declared));
            setStreamError();
            break;
        }
        const QVariant& value = it.value();
        if (!value.isValid() || isDefaultOrEmptyValue(declared, value))
            continue;
        store2(stream, static_cast<quint16>(key));
        store1(stream, flagsOfKey(key));
        if (!storeAttribute(stream, declared, value)) {
            setStreamError();
            break;
        }
    }
    if (!hasStreamError())
        store2(stream, AK_EndOfEvent);
    return !hasStreamError();
}

QByteArray CEvent::storeForDB()
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    return store(stream, false, false) ? bytes : QByteArray();
}

QByteArray CEvent::storeForWeb()
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    return store(stream, true, false) ? bytes : QByteArray();
}

QByteArray CEvent::storeForHash()
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    return store(stream, false, true) ? bytes : QByteArray();
}

QByteArray CEvent::storeForDB(QByteArray& hash)
{
    const QByteArray bytes = storeForDB();
    hash = hashEvent();
    return bytes;
}

QByteArray CEvent::hashEvent()
{
    return CHashMd5::hash(storeForHash());
}

bool CEvent::restampStoredWebForm(char* bytes, int size, const QDateTime& time) const
{
    // Type word, flag word, stamp, then the creator ID and the user name, each
    // behind a 1-byte length: the layout store() writes.
    constexpr int stampAt = 8;
    constexpr int creatorAt = 16;
    if (!bytes || size < creatorAt + 2 || !isGlobalEventType(m_EventType) || m_UserGlobalID.isEmpty()
        || m_UserName.isEmpty())
        return false;
    const auto* u = reinterpret_cast<const uchar*>(bytes);
    const quint32 flags = m_EventType == ET_SetWebAccess ? EF_MayIgnore : EF_None;
    if (qFromLittleEndian<quint32>(u) != static_cast<quint32>(m_EventType) || qFromLittleEndian<quint32>(u + 4) != flags)
        return false;
    const int creatorSize = u[creatorAt];
    const int nameAt = creatorAt + 1 + creatorSize;
    if (nameAt >= size || creatorSize != m_UserGlobalID.size())
        return false;
    const int nameSize = u[nameAt];
    if (nameAt + 1 + nameSize > size
        || m_UserName.toUtf8() != QByteArray::fromRawData(bytes + nameAt + 1, nameSize))
        return false;
    const ::CValueMap& attributes = values();
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        if (isLocalKey(it.key()))
            return false;
    }
    const double msecs = time.isValid() ? static_cast<double>(time.toMSecsSinceEpoch()) : 0.0;
    quint64 bits = 0;
    std::memcpy(&bits, &msecs, sizeof bits);
    qToLittleEndian<quint64>(bits, bytes + stampAt);
    return true;
}

// ---- Reading ------------------------------------------------------------------

void CEvent::reset()
{
    m_EventType = ET_EndOfStream;
    clearStreamError();
    clearValues();
    m_TimeStampDouble = 0;
    m_TimeStamp = QDateTime();
    m_UserGlobalID = QByteArray("");
    m_UserName = QString(QLatin1String(""));
}

void CEvent::load(QDataStream& stream)
{
    readEvent(stream, false);
}

void CEvent::loadFromWeb(QDataStream& stream)
{
    readEvent(stream, true);
}

bool CEvent::loadEvent(QDataStream& stream)
{
    load(stream);
    return isValid();
}

bool CEvent::loadEvent(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    return loadEvent(stream);
}

bool CEvent::loadEventFromWeb(QDataStream& stream)
{
    loadFromWeb(stream);
    return isValid();
}

bool CEvent::loadEventFromWeb(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    return loadEventFromWeb(stream);
}

void CEvent::readEvent(QDataStream& stream, bool fromPeer)
{
    reset();

    const quint32 typeWord = load4(stream);
    if (hasStreamError()) {
        // Reading past the last event is how a sequence ends.
        m_EventType = stream.atEnd() ? ET_EndOfStream : ET_Corrupted;
        return;
    }
    if (typeWord == ET_EndOfStream)
        return;
    if (typeWord == ET_Ignore || typeWord == ET_Upgrade || typeWord == ET_Corrupted) {
        KL_CRITICAL << "Invalid event type encountered:" << typeWord;
        m_EventType = ET_Corrupted;
        return;
    }
    if (typeWord & 0x80000000u) {
        m_EventType = ET_Corrupted;
        return;
    }
    const int type = static_cast<int>(typeWord);
    if (fromPeer && isLocalEventType(type)) {
        KL_CRITICAL << "Local event type in an event from another member:" << type;
        m_EventType = ET_Corrupted;
        return;
    }

    const quint32 flags = load4(stream);
    if (hasStreamError()) {
        m_EventType = ET_Corrupted;
        return;
    }
    bool ignore = false;
    if (!isKnownEventType(type)) {
        if (!(flags & EF_MayIgnore)) {
            KL_CRITICAL << "Unknown event type that cannot be ignored:" << type << flags;
            m_EventType = ET_Upgrade;
            return;
        }
        // Read on, so that the event is consumed.
        ignore = true;
    }
    if (flags >= 2) {
        KL_CRITICAL << "Unknown event flags:" << flags;
        m_EventType = ET_Upgrade;
        return;
    }

    m_TimeStampDouble = loadDouble(stream);
    m_UserGlobalID = loadBytes(stream, 1);
    m_UserName = loadUtf8(stream, 1);
    if (hasStreamError()) {
        m_EventType = ET_Corrupted;
        return;
    }
    if (!isUsableTime(m_TimeStampDouble)) {
        KL_CRITICAL << "Invalid event time stamp:" << m_TimeStampDouble;
        m_TimeStampDouble = 0;
        m_EventType = ET_Corrupted;
        return;
    }
    // Nothing our writers refuse to write may come from another member; an
    // empty creator ID would even pass for this device's own in an unknown
    // Space.
    if (fromPeer && (m_UserGlobalID.isEmpty() || m_UserName.isEmpty() || m_TimeStampDouble == 0)) {
        KL_CRITICAL << "Event from another member without creator ID, user name or time stamp";
        m_EventType = ET_Corrupted;
        return;
    }

    for (;;) {
        const quint16 key = load2(stream);
        if (!hasStreamError() && key == AK_EndOfEvent)
            break;
        const quint8 attributeFlags = load1(stream);
        const quint8 tag = load1(stream);
        if (hasStreamError()) {
            m_EventType = ET_Corrupted;
            return;
        }
        if (fromPeer && isLocalKey(key)) {
            KL_CRITICAL << "Local attribute in an event from another member, AttributeKey:" << key;
            m_EventType = ET_Corrupted;
            return;
        }
        if (!isStoredAttributeType(tag)) {
            KL_CRITICAL << "Cannot load this event type, upgrade required:" << tag;
            m_EventType = ET_Upgrade;
            return;
        }
        const QVariant value = loadAttribute(stream, tag);
        if (!value.isValid() || value.isNull()) {
            KL_CRITICAL << QStringLiteral("Invalid Attribute value, AttributeKey: %1, AttributeType: %2")
                               .arg(attributeKeyToString(static_cast<Key>(key)), attributeTypeToString(tag));
            m_EventType = ET_Corrupted;
            return;
        }
        handleAttributeType(tag, static_cast<Key>(key), value);
        if (hasStreamError()) {
            m_EventType = ET_Corrupted;
            return;
        }
        if (!isKnownKey(key) && !(attributeFlags & AF_MayIgnore)) {
            KL_CRITICAL << "Unknown event attribute type cannot be ignored:" << key << attributeFlags;
            m_EventType = ET_Upgrade;
            return;
        }
        if (attributeFlags >= 2) {
            KL_CRITICAL << "Unknown event attribute flags:" << attributeFlags;
            m_EventType = ET_Upgrade;
            return;
        }
        if (key == AK_RequiredFeatureID) {
            const uint feature = getUInt(AK_RequiredFeatureID);
            if (feature > s_CurrentFeatureID) {
                KL_CRITICAL << "Unknown required feature id:" << feature << "current feature id:" << s_CurrentFeatureID;
                m_EventType = ET_Upgrade;
                return;
            }
        }
    }
    m_EventType = ignore ? ET_Ignore : static_cast<EventType>(type);
}

// ---- Text form ----------------------------------------------------------------

QString CEvent::toString() const
{
    QString text = QStringLiteral("[%1] TimeStamp=%2 UserGlobalID=\"%3\" UserName=\"%4\"")
                       .arg(eventTypeToString(m_EventType),
                            getEventTimeStamp().toString(QLatin1String(kTimeFormat)),
                            QString::fromLatin1(m_UserGlobalID), m_UserName);
    text += QStringLiteral(" EventID=%1 LogID=%2 Origin:%3 EventGroupGlobalID=%4 LogPosition=\"%5\"")
                .arg(QString::number(m_Header.getEventID()), QString::number(m_Header.getLogID()),
                     eventOriginToString(m_Header.getEventOrigin()),
                     QString::fromLatin1(m_Header.getEventGroupGlobalID()),
                     QString::fromLatin1(m_Header.getLogPosition()));

    const ::CValueMap& attributes = values();
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        const int key = it.key();
        const QString name = attributeKeyToString(static_cast<Key>(key));
        const QVariant& value = it.value();
        QString shown;
        if (isSecretKey(key)) {
            // Log files leave the machine with support requests.
            shown = QStringLiteral("<redacted, %1 bytes>").arg(value.toByteArray().size());
        } else if (key == AK_FileFingerPrint) {
            shown = QStringLiteral("\"%1\"").arg(QString::fromLatin1(value.toByteArray().toHex().toUpper()));
        } else if (value.userType() == QMetaType::QDateTime) {
            shown = value.toDateTime().toString(QLatin1String(kTimeFormat));
        } else {
            shown = CVariantHelper::variantToString(value);
        }
        text += QStringLiteral(" [%1]=%2").arg(name, shown);
    }

    QString result;
    QDebug(&result).noquote() << text;
    return result;
}

QDebug operator<<(QDebug debug, const CEvent& event)
{
    debug.nospace() << event.toString();
    // space() itself writes the one blank that follows.
    return debug.space();
}
