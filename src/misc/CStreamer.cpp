#include "misc/CStreamer.h"

#include "db/CQDateTimeConverter.h"
#include "kernel/CGlobal.h"
#include "misc/CMetaData.h"
#include "misc/CValueList.h"

#include <QIODevice>
#include <QStringList>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
using AT = CStreamingAttributeBase::AttributeType;

// Times beyond this many milliseconds from the epoch (the range of
// ECMAScript dates, ±100 million days) are refused: a peer's NaN, infinity or
// huge number must never reach the conversion to a 64-bit integer.
constexpr double kStreamMaxTimeMSecs = 8.64e15;

// Byte strings longer than this cannot be held in a QByteArray.
constexpr quint64 kMaxBytesLength = std::numeric_limits<int>::max() - 64;

// Byte strings from a device that cannot tell its size are read in pieces of
// this size, so that a false length costs no more memory than the data that
// really arrives.
constexpr int kStreamReadChunk = 64 * 1024;

int widthOfTag(int tag, int first)
{
    switch (tag - first) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 4;
    default:
        return 0;
    }
}

bool isTextTag(int tag)
{
    return tag >= CStreamingAttributeBase::AT_Utf8_1 && tag <= CStreamingAttributeBase::AT_Utf8_4;
}

bool isBytesTag(int tag)
{
    return tag >= CStreamingAttributeBase::AT_ByteArray_1 && tag <= CStreamingAttributeBase::AT_ByteArray_4;
}

quint64 doubleBits(double value)
{
    quint64 bits = 0;
    static_assert(sizeof(bits) == sizeof(value), "binary64 expected");
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

double bitsDouble(quint64 bits)
{
    double value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}
} // namespace

// ---- Primitive writers ------------------------------------------------------

void CStreamerBase::store1(QDataStream& stream, quint8 value)
{
    const char byte = static_cast<char>(value);
    if (stream.writeRawData(&byte, 1) != 1) {
        KL_CRITICAL << "CStreamer failed to write 1 byte to stream";
        setStreamError();
    }
}

void CStreamerBase::store2(QDataStream& stream, quint16 value)
{
    store1(stream, static_cast<quint8>(value));
    store1(stream, static_cast<quint8>(value >> 8));
}

void CStreamerBase::store4(QDataStream& stream, quint32 value)
{
    store2(stream, static_cast<quint16>(value));
    store2(stream, static_cast<quint16>(value >> 16));
}

void CStreamerBase::store8(QDataStream& stream, quint64 value)
{
    store4(stream, static_cast<quint32>(value));
    store4(stream, static_cast<quint32>(value >> 32));
}

void CStreamerBase::storeDouble(QDataStream& stream, double value)
{
    store8(stream, doubleBits(value));
}

void CStreamerBase::storeData(QDataStream& stream, int n, const char* bytes)
{
    if (n <= 0)
        return;
    if (stream.writeRawData(bytes, n) != n) {
        KL_CRITICAL << "CStreamer failed to write" << n << "bytes to stream";
        setStreamError();
    }
}

void CStreamerBase::storeBytes(QDataStream& stream, bool isUtf8, const QByteArray& bytes)
{
    const int length = bytes.size();
    if (length < 0x100) {
        store1(stream, isUtf8 ? AT::AT_Utf8_1 : AT::AT_ByteArray_1);
        store1(stream, static_cast<quint8>(length));
    } else if (length > 0xFFFF) {
        store1(stream, isUtf8 ? AT::AT_Utf8_4 : AT::AT_ByteArray_4);
        store4(stream, static_cast<quint32>(length));
    } else {
        store1(stream, isUtf8 ? AT::AT_Utf8_2 : AT::AT_ByteArray_2);
        store2(stream, static_cast<quint16>(length));
    }
    storeData(stream, length, bytes.constData());
}

// ---- Primitive readers ------------------------------------------------------

quint8 CStreamerBase::load1(QDataStream& stream)
{
    char byte = 0;
    if (stream.readRawData(&byte, 1) != 1) {
        // Reading past the end is how a reader meets the end of a sequence.
        if (!stream.atEnd())
            KL_CRITICAL << "CStreamer failed to read 1 byte from stream";
        setStreamError();
        return 0;
    }
    return static_cast<quint8>(byte);
}

// A number of width bytes, least significant first, taken from the stream in
// one read instead of one per byte: the per-call cost of the device is most
// of what reading a record costs. Bytes missing at the end count as zero, as
// they did when each byte was read on its own.
quint64 CStreamerBase::loadNumber(QDataStream& stream, int width)
{
    unsigned char bytes[8] = {};
    int got = 0;
    // A sequential device may hand out fewer bytes than it holds in one read.
    while (got < width) {
        const int count = stream.readRawData(reinterpret_cast<char*>(bytes) + got, width - got);
        if (count <= 0)
            break;
        got += count;
    }
    if (got < width) {
        if (!stream.atEnd())
            KL_CRITICAL << "CStreamer failed to read 1 byte from stream";
        setStreamError();
    }
    quint64 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

quint16 CStreamerBase::load2(QDataStream& stream)
{
    return static_cast<quint16>(loadNumber(stream, 2));
}

quint32 CStreamerBase::load4(QDataStream& stream)
{
    return static_cast<quint32>(loadNumber(stream, 4));
}

quint64 CStreamerBase::load8(QDataStream& stream)
{
    return loadNumber(stream, 8);
}

double CStreamerBase::loadDouble(QDataStream& stream)
{
    return bitsDouble(load8(stream));
}

bool CStreamerBase::loadData(QDataStream& stream, int n, char* buffer)
{
    if (n <= 0)
        return true;
    if (stream.readRawData(buffer, n) != n) {
        KL_CRITICAL << "CStreamer failed to read" << n << "bytes from stream";
        setStreamError();
        return false;
    }
    return true;
}

QByteArray CStreamerBase::loadBytes(QDataStream& stream, int width)
{
    const bool hadError = m_StreamError;
    m_StreamError = false;
    quint64 length = 0;
    switch (width) {
    case 1:
        length = load1(stream);
        break;
    case 2:
        length = load2(stream);
        break;
    case 4:
        length = load4(stream);
        break;
    default:
        m_StreamError = hadError;
        return QByteArray();
    }
    const bool lengthFailed = m_StreamError;
    m_StreamError = m_StreamError || hadError;
    if (lengthFailed)
        return QByteArray();
    if (length == 0)
        return QByteArray("");

    QIODevice* device = stream.device();
    if (!device) {
        setStreamError();
        return QByteArray();
    }
    // A length is only a claim of the sender: never allocate more than the
    // stream holds.
    if (!device->isSequential() && static_cast<qint64>(length) > device->bytesAvailable()) {
        KL_CRITICAL << "CStreamer failed to read" << length << "bytes from stream";
        setStreamError();
        return QByteArray();
    }
    if (length > kMaxBytesLength) {
        KL_CRITICAL << "CStreamer cannot allocate" << length << "bytes";
        setStreamError();
        return QByteArray();
    }
    const int total = static_cast<int>(length);
    if (!device->isSequential()) {
        QByteArray bytes(total, Qt::Uninitialized);
        if (!loadData(stream, total, bytes.data()))
            return QByteArray();
        return bytes;
    }
    QByteArray bytes;
    while (bytes.size() < total) {
        const int offset = bytes.size();
        const int piece = qMin(kStreamReadChunk, total - offset);
        bytes.resize(offset + piece);
        if (!loadData(stream, piece, bytes.data() + offset))
            return QByteArray();
    }
    return bytes;
}

QString CStreamerBase::loadUtf8(QDataStream& stream, int width)
{
    QByteArray bytes = loadBytes(stream, width);
    if (bytes.isNull())
        return QString();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    const QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QByteArray CStreamerBase::loadByteArray(QDataStream& stream, int tag)
{
    const int width = widthOfTag(tag, AT::AT_ByteArray_1);
    return width ? loadBytes(stream, width) : QByteArray();
}

QString CStreamerBase::loadString(QDataStream& stream, int tag)
{
    const int width = widthOfTag(tag, AT::AT_Utf8_1);
    return width ? loadUtf8(stream, width) : QString();
}

// ---- Typed values -----------------------------------------------------------

bool CStreamerBase::storeAttribute(QDataStream& stream, int declaredType, const QVariant& value)
{
    bool ok = false;
    switch (declaredType) {
    case AT::AT_Bool_False:
    case AT::AT_Bool_True:
        store1(stream, value.toBool() ? AT::AT_Bool_True : AT::AT_Bool_False);
        return true;
    case AT::AT_UInt_1:
    case AT::AT_UInt_2:
    case AT::AT_UInt_4: {
        const uint number = value.toUInt(&ok);
        if (!ok || number == 0)
            return false;
        if (number < 0x100) {
            store1(stream, AT::AT_UInt_1);
            store1(stream, static_cast<quint8>(number));
        } else if (number < 0x10000) {
            store1(stream, AT::AT_UInt_2);
            store2(stream, static_cast<quint16>(number));
        } else {
            store1(stream, AT::AT_UInt_4);
            store4(stream, number);
        }
        return true;
    }
    case AT::AT_UInt_8: {
        const quint64 number = value.toULongLong(&ok);
        if (!ok || number == 0)
            return false;
        store1(stream, AT::AT_UInt_8);
        store8(stream, number);
        return true;
    }
    case AT::AT_Double: {
        const double number = value.toDouble(&ok);
        if (!ok || number == 0.0)
            return false;
        store1(stream, AT::AT_Double);
        storeDouble(stream, number);
        return true;
    }
    case AT::AT_DateTime:
        store1(stream, AT::AT_DateTime);
        storeDouble(stream, CQDateTimeConverter::convertQDateTimeToDouble(value.toDateTime()));
        return true;
    case AT::AT_ByteArray_1:
    case AT::AT_ByteArray_2:
    case AT::AT_ByteArray_4:
        storeBytes(stream, false, value.toByteArray());
        return true;
    case AT::AT_Utf8_1:
    case AT::AT_Utf8_2:
    case AT::AT_Utf8_4:
        storeBytes(stream, true, value.toString().toUtf8());
        return true;
    case AT::AT_UInt4_List: {
        const CValueList list = value.value<CValueList>();
        if (list.isEmpty())
            return false;
        store1(stream, AT::AT_UInt4_List);
        store4(stream, static_cast<quint32>(list.size()));
        for (const QVariant& element : list)
            store4(stream, element.toUInt());
        return true;
    }
    case AT::AT_Utf8_List: {
        const QStringList list = value.toStringList();
        if (list.isEmpty())
            return false;
        store1(stream, AT::AT_Utf8_List);
        store4(stream, static_cast<quint32>(list.size()));
        for (const QString& element : list)
            storeBytes(stream, true, element.toUtf8());
        return true;
    }
    case AT::AT_ByteArray_List: {
        const CValueList list = value.value<CValueList>();
        if (list.isEmpty())
            return false;
        store1(stream, AT::AT_ByteArray_List);
        store4(stream, static_cast<quint32>(list.size()));
        for (const QVariant& element : list)
            storeBytes(stream, false, element.toByteArray());
        return true;
    }
    case AT::AT_MetaData: {
        const CMetaData data = value.value<CMetaData>();
        if (data.name().isEmpty() || !data.value().isValid())
            return false;
        store1(stream, AT::AT_MetaData);
        storeBytes(stream, true, data.name().toUtf8());
        return storeAttribute(stream, CStreamingAttributeBase::attributeTypeFromVariant(data.value()),
                              data.value());
    }
    case AT::AT_Unknown:
        KL_CRITICAL << QStringLiteral("Invalid AttributeType: %1")
                           .arg(CStreamingAttributeBase::attributeTypeToString(AT::AT_Unknown));
        return false;
    default:
        KL_CRITICAL << "Unknown AttributeType:" << declaredType;
        return false;
    }
}

QVariant CStreamerBase::loadAttribute(QDataStream& stream, int tag)
{
    bool tooDeep = false;
    return loadAttributeAt(stream, tag, 0, tooDeep);
}

QVariant CStreamerBase::loadAttributeAt(QDataStream& stream, int tag, int depth, bool& tooDeep)
{
    switch (tag) {
    case AT::AT_Bool_False:
        return QVariant(false);
    case AT::AT_Bool_True:
        return QVariant(true);
    case AT::AT_UInt_1:
        return QVariant(static_cast<uint>(load1(stream)));
    case AT::AT_UInt_2:
        return QVariant(static_cast<uint>(load2(stream)));
    case AT::AT_UInt_4:
        return QVariant(static_cast<uint>(load4(stream)));
    case AT::AT_UInt_8:
        return QVariant(static_cast<qulonglong>(load8(stream)));
    case AT::AT_Double:
        return QVariant(loadDouble(stream));
    case AT::AT_DateTime: {
        const double msecs = loadDouble(stream);
        if (!std::isfinite(msecs) || std::fabs(msecs) > kStreamMaxTimeMSecs) {
            KL_CRITICAL << "Invalid date and time value:" << msecs;
            return QVariant();
        }
        return QVariant(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), Qt::UTC));
    }
    case AT::AT_ByteArray_1:
    case AT::AT_ByteArray_2:
    case AT::AT_ByteArray_4:
        return QVariant(loadByteArray(stream, tag));
    case AT::AT_Utf8_1:
    case AT::AT_Utf8_2:
    case AT::AT_Utf8_4:
        return QVariant(loadString(stream, tag));
    case AT::AT_UInt4_List: {
        // Never reserve from the count: it is only a claim of the sender.
        const bool hadError = m_StreamError;
        m_StreamError = false;
        const quint32 count = load4(stream);
        CValueList list;
        for (quint32 i = 0; i < count && !m_StreamError; ++i) {
            const uint element = load4(stream);
            if (!m_StreamError)
                list.append(QVariant(element));
        }
        m_StreamError = m_StreamError || hadError;
        return QVariant::fromValue(list);
    }
    case AT::AT_Utf8_List:
    case AT::AT_ByteArray_List: {
        const bool text = tag == AT::AT_Utf8_List;
        const bool hadError = m_StreamError;
        m_StreamError = false;
        const quint32 count = load4(stream);
        QStringList texts;
        CValueList bytes;
        for (quint32 i = 0; i < count && !m_StreamError; ++i) {
            const int elementTag = load1(stream);
            if (m_StreamError)
                break;
            if (text ? !isTextTag(elementTag) : !isBytesTag(elementTag)) {
                KL_CRITICAL << "Unexpected AttributeType:" << elementTag;
                m_StreamError = hadError;
                return QVariant();
            }
            if (text) {
                const QString element = loadString(stream, elementTag);
                if (!element.isNull())
                    texts.append(element);
            } else {
                const QByteArray element = loadByteArray(stream, elementTag);
                if (!element.isNull())
                    bytes.append(QVariant(element));
            }
        }
        m_StreamError = m_StreamError || hadError;
        return text ? QVariant(texts) : QVariant::fromValue(bytes);
    }
    case AT::AT_MetaData: {
        if (depth >= s_MaxMetaDataDepth) {
            KL_CRITICAL << "Metadata nested deeper than" << s_MaxMetaDataDepth << "levels";
            tooDeep = true;
            return QVariant();
        }
        const int nameTag = load1(stream);
        if (!isTextTag(nameTag)) {
            KL_CRITICAL << "Unexpected AttributeType:" << nameTag;
            return QVariant();
        }
        const QString name = loadString(stream, nameTag);
        const int valueTag = load1(stream);
        const QVariant value = loadAttributeAt(stream, valueTag, depth + 1, tooDeep);
        if (tooDeep)
            return QVariant();
        return QVariant::fromValue(CMetaData(name, value));
    }
    default:
        KL_CRITICAL << "Unknown AttributeType:" << tag;
        return QVariant();
    }
}

QVariant CStreamerBase::valueForTag(int tag, const QVariant& loaded, int* offeredType)
{
    int type = QMetaType::UnknownType;
    QVariant value;
    switch (tag) {
    case AT::AT_Bool_False:
    case AT::AT_Bool_True:
        type = QMetaType::Bool;
        value = QVariant(loaded.toBool());
        break;
    case AT::AT_UInt_1:
    case AT::AT_UInt_2:
    case AT::AT_UInt_4:
        type = QMetaType::UInt;
        value = QVariant(loaded.toUInt());
        break;
    case AT::AT_UInt_8:
        type = QMetaType::ULongLong;
        value = QVariant(loaded.toULongLong());
        break;
    case AT::AT_Double:
        type = QMetaType::Double;
        value = QVariant(loaded.toDouble());
        break;
    case AT::AT_DateTime:
        type = QMetaType::QDateTime;
        value = QVariant(loaded.toDateTime());
        break;
    case AT::AT_ByteArray_1:
    case AT::AT_ByteArray_2:
    case AT::AT_ByteArray_4:
        type = QMetaType::QByteArray;
        value = QVariant(loaded.toByteArray());
        break;
    case AT::AT_Utf8_1:
    case AT::AT_Utf8_2:
    case AT::AT_Utf8_4:
        type = QMetaType::QString;
        value = QVariant(loaded.toString());
        break;
    case AT::AT_UInt4_List:
    case AT::AT_ByteArray_List: {
        const bool numbers = tag == AT::AT_UInt4_List;
        type = numbers ? QMetaType::UInt : QMetaType::QByteArray;
        CValueList list;
        for (const QVariant& element : loaded.value<CValueList>())
            list.append(numbers ? QVariant(element.toUInt()) : QVariant(element.toByteArray()));
        value = QVariant::fromValue(list);
        break;
    }
    case AT::AT_Utf8_List:
        type = QMetaType::QStringList;
        value = QVariant(loaded.toStringList());
        break;
    case AT::AT_MetaData:
        type = qMetaTypeId<CMetaData>();
        value = QVariant::fromValue(loaded.value<CMetaData>());
        break;
    default:
        break;
    }
    if (offeredType)
        *offeredType = type;
    return value;
}
