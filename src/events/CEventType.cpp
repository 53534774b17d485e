#include "events/CEventType.h"

#include <QMetaEnum>

namespace {
template <typename Enum>
QString keyOrNumber(int value)
{
    const char* key = QMetaEnum::fromType<Enum>().valueToKey(value);
    return key ? QString::fromLatin1(key) : QString::number(value);
}
} // namespace

QString CEventType::eventTypeToString(int type)
{
    if (isKnownEventType(type) || isInternalEventType(type))
        return keyOrNumber<EventType>(type);
    return QStringLiteral("Unknown Type - (CEventType::EventType) %1").arg(type);
}

QString CEventType::eventFlagToString(int flag)
{
    return keyOrNumber<EventFlag>(flag);
}

QString CEventType::eventOriginToString(int origin)
{
    return keyOrNumber<EventOrigin>(origin);
}
