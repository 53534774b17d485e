// The byte-level codec of the program's binary records (events, snapshot
// records): fixed-width little-endian numbers, length-prefixed byte strings
// and typed values behind one-byte tags. A record class writes its own header
// and end marker and calls these operations for its attributes.
//
// Every number is written byte by byte, least significant first, whatever
// byte order the QDataStream is set to; doubles are the 8 bytes of their
// binary64 form in the same order; texts are UTF-8 with no terminator.
//
// Failures never throw: each failed read or write is logged, sets the stream
// error flag and the codec goes on, so a record tests the flag once at its
// checkpoints. The codec never clears the flag; the record's store and load
// do when they start.
//
// Input from other members is never trusted: a length is compared with the
// bytes the stream still holds before anything is allocated, nothing is
// reserved from a list count, and metadata values nest at most
// s_MaxMetaDataDepth levels deep.
#pragma once

#include "misc/CStreamingAttribute.h"
#include "misc/CValueStore.h"

#include <QByteArray>
#include <QDataStream>
#include <QVariant>

class CStreamerBase
{
public:
    // How deep metadata values may nest when read. The program's own writers
    // nest one level; the format would allow any depth.
    static constexpr int s_MaxMetaDataDepth = 8;

    bool hasStreamError() const { return m_StreamError; }

    // ---- Primitive writers
    void store1(QDataStream& stream, quint8 value);
    void store2(QDataStream& stream, quint16 value);
    void store4(QDataStream& stream, quint32 value);
    void store8(QDataStream& stream, quint64 value);
    void storeDouble(QDataStream& stream, double value);
    void storeData(QDataStream& stream, int n, const char* bytes);
    // Tag and length by size: below 256 bytes tag 12 (text) or 9 (bytes) with
    // a 1-byte length, above 0xFFFF tag 14 or 11 with 4 bytes, else 13 or 10
    // with 2 bytes; then the bytes.
    void storeBytes(QDataStream& stream, bool isUtf8, const QByteArray& bytes);

    // ---- Primitive readers; a failed read yields 0 or a null array.
    quint8 load1(QDataStream& stream);
    quint16 load2(QDataStream& stream);
    quint32 load4(QDataStream& stream);
    quint64 load8(QDataStream& stream);
    double loadDouble(QDataStream& stream);
    bool loadData(QDataStream& stream, int n, char* buffer);
    // A length of width bytes (1, 2 or 4), then that many bytes. A zero
    // length gives an empty, not null, array. Any other width reads nothing
    // and yields a null array.
    QByteArray loadBytes(QDataStream& stream, int width);
    // loadBytes, decoded as UTF-8 up to the first zero byte.
    QString loadUtf8(QDataStream& stream, int width);
    QByteArray loadByteArray(QDataStream& stream, int tag);
    QString loadString(QDataStream& stream, int tag);

    // ---- Typed values
    // One tagged value for a key of the declared type. Fails (and writes
    // nothing) for a zero number, an empty list, metadata without a name or a
    // value that has no tag; record writers leave such values out before.
    // Stream failures set the error flag but do not change the result.
    bool storeAttribute(QDataStream& stream, int declaredType, const QVariant& value);
    // The payload of a tag whose byte the caller has read; an invalid value
    // for an unknown tag, a wrong nested tag, metadata nested too deeply or a
    // time that is not a finite number of milliseconds within range.
    QVariant loadAttribute(QDataStream& stream, int tag);

    // The value of a tag brought to the type the record keeps for that tag
    // family (for tags 15 and 17: the element type); an invalid value for a
    // tag outside 1 to 18.
    static QVariant valueForTag(int tag, const QVariant& loaded, int* offeredType);

protected:
    CStreamerBase() = default;
    CStreamerBase(const CStreamerBase&) = default;
    CStreamerBase& operator=(const CStreamerBase&) = default;
    ~CStreamerBase() = default;

    void setStreamError() { m_StreamError = true; }
    void clearStreamError() { m_StreamError = false; }

private:
    quint64 loadNumber(QDataStream& stream, int width);
    QVariant loadAttributeAt(QDataStream& stream, int tag, int depth, bool& tooDeep);

    bool m_StreamError = false;
};

template <class Attribute, typename Key>
class CStreamer : public Attribute, public CValueStore<Key>, public CStreamerBase
{
public:
    CStreamer() = default;
    CStreamer(const CStreamer&) = default;
    CStreamer& operator=(const CStreamer&) = default;
    ~CStreamer() override = default;

    // Brings a loaded value to the type of its tag family, offers it to the
    // record's acceptValueForKey and keeps it under the key when accepted.
    // False only for a tag outside 1 to 18; a refused value is dropped and
    // the result is still true.
    bool handleAttributeType(int tag, Key key, const QVariant& value)
    {
        int offeredType = QMetaType::UnknownType;
        const QVariant converted = valueForTag(tag, value, &offeredType);
        if (offeredType == QMetaType::UnknownType)
            return false;
        if (this->acceptValueForKey(key, offeredType))
            this->insertValue(static_cast<int>(key), converted);
        return true;
    }
};
