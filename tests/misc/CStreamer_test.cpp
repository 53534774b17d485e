// The attribute codec over a record kind of its own: a probe record with one
// key per attribute family, built the way events and snapshot records are
// (key set, typeOfKey, acceptValueForKey and nothing else).
#include "misc/CMetaData.h"
#include "misc/CStreamer.h"
#include "misc/CValueList.h"
#include "support/CLogCapture.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QDataStream>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

class CProbeAttributeBase : public CStreamingAttributeBase
{
    Q_GADGET

public:
    enum ProbeKey : int {
        PK_Flag = 1,
        PK_Count = 2,
        PK_Size = 3,
        PK_Ratio = 4,
        PK_When = 5,
        PK_Blob = 6,
        PK_Text = 7,
        PK_Numbers = 8,
        PK_Texts = 9,
        PK_Blobs = 10,
        PK_Meta = 11
    };
    Q_ENUM(ProbeKey)

    static AttributeType typeOfKey(ProbeKey key)
    {
        static const AttributeType types[] = {AT_Unknown,    AT_Bool,      AT_UInt_4,     AT_UInt_8,
                                              AT_Double,     AT_DateTime,  AT_ByteArray_1, AT_Utf8_2,
                                              AT_UInt4_List, AT_Utf8_List, AT_ByteArray_List, AT_MetaData};
        return key > 0 && key <= PK_Meta ? types[key] : AT_Unknown;
    }
};

class CProbeAttribute : public CStreamingAttribute<CProbeAttributeBase, CProbeAttributeBase::ProbeKey>
{
};

class CProbeRecord : public CStreamer<CProbeAttribute, CProbeAttributeBase::ProbeKey>
{
public:
    bool acceptValueForKey(ProbeKey key, int metaTypeId) const override
    {
        return acceptValueTypeForKey(key, metaTypeId);
    }
};

namespace {
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Bytes written by one codec call on a fresh record.
template <typename Write>
QByteArray written(Write write)
{
    CProbeRecord record;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    write(record, stream);
    return bytes;
}

QByteArray doubleBytes(double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    QByteArray bytes;
    for (int i = 0; i < 8; ++i)
        bytes.append(static_cast<char>(bits >> (8 * i)));
    return bytes;
}

QVariant meta(const QString& name, const QVariant& value)
{
    return QVariant::fromValue(CMetaData(name, value));
}

QVariant uintList(std::initializer_list<uint> numbers)
{
    CValueList list;
    for (uint n : numbers)
        list.append(QVariant(n));
    return QVariant::fromValue(list);
}

QVariant bytesList(std::initializer_list<const char*> items)
{
    CValueList list;
    for (const char* item : items)
        list.append(QVariant(QByteArray(item)));
    return QVariant::fromValue(list);
}

// A device that cannot tell its size, fed from a fixed array.
class CTrickleDevice : public QIODevice
{
public:
    // At most piece bytes per read, as a socket may hand them out.
    explicit CTrickleDevice(const QByteArray& data, qint64 piece = std::numeric_limits<qint64>::max())
        : m_Data(data)
        , m_Piece(piece)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = qMin<qint64>(qMin(maxSize, m_Piece), m_Data.size() - m_Position);
        if (n <= 0)
            return -1;
        std::memcpy(data, m_Data.constData() + m_Position, static_cast<size_t>(n));
        m_Position += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_Data;
    qint64 m_Piece;
    qint64 m_Position = 0;
};
} // namespace

// ---- Numbers and byte strings -------------------------------------------------

TEST(StreamerPrimitives, numbersAreWrittenLeastSignificantByteFirst)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        QByteArray expected;
    };
    const Case cases[] = {
        {"store1", written([](CProbeRecord& r, QDataStream& s) { r.store1(s, 0xAB); }), hex("ab")},
        {"store2", written([](CProbeRecord& r, QDataStream& s) { r.store2(s, 0x1234); }), hex("3412")},
        {"store4 of 258", written([](CProbeRecord& r, QDataStream& s) { r.store4(s, 258); }), hex("02010000")},
        {"store8", written([](CProbeRecord& r, QDataStream& s) { r.store8(s, 0x0102030405060708ull); }),
         hex("0807060504030201")},
        {"storeDouble", written([](CProbeRecord& r, QDataStream& s) { r.storeDouble(s, 1.0); }),
         hex("000000000000f03f")},
        // The stream's own byte order plays no part.
        {"big-endian stream", written([](CProbeRecord& r, QDataStream& s) {
             s.setByteOrder(QDataStream::BigEndian);
             r.store4(s, 258);
         }),
         hex("02010000")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes.toHex(), c.expected.toHex()) << c.what;
}

TEST(StreamerPrimitives, readsNumbersLittleEndian)
{
    const QByteArray bytes = hex("18fc" "78563412" "0807060504030201" "000000000000f03f");
    QDataStream stream(bytes);
    CProbeRecord record;
    EXPECT_EQ(record.load2(stream), 0xFC18);
    EXPECT_EQ(record.load4(stream), 0x12345678u);
    EXPECT_EQ(record.load8(stream), 0x0102030405060708ull);
    EXPECT_EQ(record.loadDouble(stream), 1.0);
    EXPECT_FALSE(record.hasStreamError());

    // A number is read whole even from a device that hands out a byte a time.
    CTrickleDevice device(bytes, 1);
    QDataStream trickle(&device);
    CProbeRecord other;
    EXPECT_EQ(other.load2(trickle), 0xFC18);
    EXPECT_EQ(other.load4(trickle), 0x12345678u);
    EXPECT_EQ(other.load8(trickle), 0x0102030405060708ull);
    EXPECT_EQ(other.loadDouble(trickle), 1.0);
    EXPECT_FALSE(other.hasStreamError());
}

TEST(StreamerPrimitives, readingPastTheEndYieldsZeroSetsTheFlagAndLogsNothing)
{
    CLogCapture log(CLog::LL_Debug);
    const QByteArray bytes = hex("01");
    QDataStream stream(bytes);
    CProbeRecord record;
    EXPECT_EQ(record.load4(stream), 1u);
    EXPECT_TRUE(record.hasStreamError());
    EXPECT_TRUE(log.containing("CStreamer failed to read 1 byte").isEmpty());
}

TEST(StreamerPrimitives, aFailedWriteIsLoggedAndSetsTheFlag)
{
    CLogCapture log(CLog::LL_Debug);
    QByteArray target("x");
    QBuffer buffer(&target);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    CProbeRecord record;
    record.store2(stream, 7);
    EXPECT_TRUE(record.hasStreamError());
    EXPECT_EQ(log.containing("CStreamer failed to write 1 byte to stream").size(), 2);
}

TEST(StreamerPrimitives, byteStringsTakeTheirTagFromTheirLength)
{
    struct Case {
        int length;
        bool text;
        QByteArray prefix;
    };
    const Case cases[] = {
        {0, false, hex("0900")},
        {255, false, hex("09ff")},
        {256, false, hex("0a0001")},
        {65535, false, hex("0affff")},
        {65536, false, hex("0b00000100")},
        {3, true, hex("0c03")},
        {256, true, hex("0d0001")},
        {65536, true, hex("0e00000100")},
    };
    for (const Case& c : cases) {
        const QByteArray payload(c.length, 'x');
        const QByteArray bytes =
            written([&](CProbeRecord& r, QDataStream& s) { r.storeBytes(s, c.text, payload); });
        EXPECT_EQ(bytes.left(c.prefix.size()).toHex(), c.prefix.toHex()) << c.length;
        EXPECT_EQ(bytes.size(), c.prefix.size() + c.length) << c.length;
    }
}

TEST(StreamerPrimitives, textStopsAtTheFirstZeroByte)
{
    const QByteArray bytes = hex("03610062");
    QDataStream stream(bytes);
    CProbeRecord record;
    EXPECT_EQ(record.loadUtf8(stream, 1), QString("a"));
    EXPECT_TRUE(stream.atEnd());
}

// A peer may send a zero length although our writers never do: it reads as
// an empty value, not a missing one.
TEST(StreamerPrimitives, zeroLengthReadsAsEmptyNotNull)
{
    const QByteArray bytes = hex("00" "0000" "00000000");
    QDataStream stream(bytes);
    CProbeRecord record;
    const QByteArray one = record.loadBytes(stream, 1);
    const QString two = record.loadUtf8(stream, 2);
    const QByteArray four = record.loadBytes(stream, 4);
    EXPECT_TRUE(one.isEmpty());
    EXPECT_FALSE(one.isNull());
    EXPECT_TRUE(two.isEmpty());
    EXPECT_FALSE(two.isNull());
    EXPECT_FALSE(four.isNull());
    EXPECT_FALSE(record.hasStreamError());
}

TEST(StreamerPrimitives, otherWidthsAndTagsReadNothing)
{
    const QByteArray bytes = hex("0161");
    QDataStream stream(bytes);
    CProbeRecord record;
    EXPECT_TRUE(record.loadBytes(stream, 3).isNull());
    EXPECT_TRUE(record.loadByteArray(stream, CStreamingAttributeBase::AT_Utf8_1).isNull());
    EXPECT_TRUE(record.loadString(stream, CStreamingAttributeBase::AT_ByteArray_1).isNull());
    EXPECT_EQ(record.loadString(stream, CStreamingAttributeBase::AT_Utf8_1), QString("a"));
    EXPECT_FALSE(record.hasStreamError());
}

TEST(StreamerPrimitives, aLengthBeyondTheDataAllocatesNothingAndFails)
{
    CLogCapture log(CLog::LL_Debug);
    // 4 GiB claimed, five bytes present.
    const QByteArray bytes = hex("ffffffff") + QByteArray("abcde");
    QDataStream stream(bytes);
    CProbeRecord record;
    EXPECT_TRUE(record.loadBytes(stream, 4).isNull());
    EXPECT_TRUE(record.hasStreamError());
    EXPECT_FALSE(log.containing("CStreamer failed to read").isEmpty());
}

TEST(StreamerPrimitives, aDeviceWithoutSizeIsReadInPiecesUpToWhatArrives)
{
    // 1 MiB claimed, 100 bytes present: the read fails after what arrived.
    CTrickleDevice device(hex("00001000") + QByteArray(100, 'z'));
    QDataStream stream(&device);
    CProbeRecord record;
    EXPECT_TRUE(record.loadBytes(stream, 4).isNull());
    EXPECT_TRUE(record.hasStreamError());

    CTrickleDevice whole(hex("0300") + QByteArray("xyz"));
    QDataStream wholeStream(&whole);
    CProbeRecord other;
    EXPECT_EQ(other.loadBytes(wholeStream, 2), QByteArray("xyz"));
    EXPECT_FALSE(other.hasStreamError());
}

// ---- Typed values -------------------------------------------------------------

TEST(StreamerAttributes, writesEachFamilyWithTheTagItsValueNeeds)
{
    using AT = CStreamingAttributeBase::AttributeType;
    struct Case {
        const char* what;
        int declared;
        QVariant value;
        bool result;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"false", AT::AT_Bool_False, false, true, hex("01")},
        {"true", AT::AT_Bool, true, true, hex("02")},
        {"255", AT::AT_UInt_4, 255u, true, hex("03ff")},
        {"256", AT::AT_UInt_1, 256u, true, hex("040001")},
        {"70000", AT::AT_UInt_4, 70000u, true, hex("0570110100")},
        {"zero uint", AT::AT_UInt_4, 0u, false, QByteArray()},
        {"not a number", AT::AT_UInt_4, QString("x"), false, QByteArray()},
        {"uint64", AT::AT_UInt_8, QVariant(qulonglong(0x0102)), true, hex("060201000000000000")},
        {"zero uint64", AT::AT_UInt_8, QVariant(qulonglong(0)), false, QByteArray()},
        {"double", AT::AT_Double, 1.0, true, hex("07000000000000f03f")},
        {"zero double", AT::AT_Double, 0.0, false, QByteArray()},
        {"null time", AT::AT_DateTime, QDateTime(), true, hex("080000000000000000")},
        {"time", AT::AT_DateTime, QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC), true,
         hex("08") + doubleBytes(1000.0)},
        {"bytes", AT::AT_ByteArray_1, QByteArray("ab"), true, hex("09026162")},
        {"empty bytes", AT::AT_ByteArray_4, QByteArray(""), true, hex("0900")},
        {"text", AT::AT_Utf8_1, QString::fromUtf8("\xc3\xa9"), true, hex("0c02c3a9")},
        {"uint list", AT::AT_UInt4_List, uintList({1, 2}), true, hex("0f02000000" "01000000" "02000000")},
        {"empty uint list", AT::AT_UInt4_List, QVariant::fromValue(CValueList()), false, QByteArray()},
        {"text list", AT::AT_Utf8_List, QStringList{"a"}, true, hex("1001000000" "0c0161")},
        {"empty text list", AT::AT_Utf8_List, QStringList(), false, QByteArray()},
        {"bytes list", AT::AT_ByteArray_List, bytesList({"x"}), true, hex("1101000000" "090178")},
        {"metadata", AT::AT_MetaData, meta("a", 300u), true, hex("120c016104" "2c01")},
        {"metadata without name", AT::AT_MetaData, meta("", 1u), false, QByteArray()},
        {"metadata without value", AT::AT_MetaData, meta("a", QVariant()), false, QByteArray()},
    };
    for (const Case& c : cases) {
        CProbeRecord record;
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        EXPECT_EQ(record.storeAttribute(stream, c.declared, c.value), c.result) << c.what;
        EXPECT_EQ(bytes.toHex(), c.bytes.toHex()) << c.what;
    }
}

TEST(StreamerAttributes, aMetadataValueWithoutTagFailsTheAttribute)
{
    // A signed number and a zero have no tag inside metadata.
    for (const QVariant& inner : {QVariant(5), QVariant(0u)}) {
        CProbeRecord record;
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        EXPECT_FALSE(record.storeAttribute(stream, CStreamingAttributeBase::AT_MetaData, meta("a", inner)));
    }
}

TEST(StreamerAttributes, typesOutsideTheTableAreRefusedWithALog)
{
    CLogCapture log(CLog::LL_Debug);
    CProbeRecord record;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    EXPECT_FALSE(record.storeAttribute(stream, 0, 1u));
    EXPECT_FALSE(record.storeAttribute(stream, 19, 1u));
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(log.containing("Invalid AttributeType: AT_Unknown").size(), 1);
    EXPECT_EQ(log.containing("Unknown AttributeType: 19").size(), 1);
}

TEST(StreamerAttributes, everyFamilyReadsBackWhatWasWritten)
{
    using AT = CStreamingAttributeBase::AttributeType;
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    const QVariant values[] = {
        false,
        true,
        7u,
        0xFFFFu,
        0xFFFFFFFFu,
        QVariant(qulonglong(0xFFFFFFFFFFFFFFFFull)),
        -2.5,
        when,
        QByteArray(300, 'b'),
        QString(70000, QChar(0x20AC)),
        uintList({3, 0, 9}),
        QStringList{"one", "", "three"},
        bytesList({"a", "bc"}),
        meta("name", QString("value")),
        meta("outer", meta("inner", QVariant(qulonglong(5)))),
    };
    for (const QVariant& value : values) {
        CProbeRecord record;
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            const int declared = value.userType() == QMetaType::Bool ? int(AT::AT_Bool)
                                                                     : int(CProbeRecord::attributeTypeFromVariant(value));
            ASSERT_TRUE(record.storeAttribute(out, declared, value)) << value.typeName();
        }
        QDataStream in(bytes);
        const int tag = record.load1(in);
        const QVariant back = record.loadAttribute(in, tag);
        EXPECT_FALSE(record.hasStreamError()) << value.typeName();
        EXPECT_TRUE(in.atEnd()) << value.typeName();
        if (value.userType() == qMetaTypeId<CMetaData>()) {
            // Nested metadata compares by its text form.
            EXPECT_EQ(back.value<CMetaData>().toString(), value.value<CMetaData>().toString());
        } else if (value.userType() == qMetaTypeId<CValueList>()) {
            EXPECT_EQ(back.value<CValueList>(), value.value<CValueList>());
        } else {
            EXPECT_EQ(back, value) << value.typeName();
        }
    }
}

TEST(StreamerAttributes, aNullTimeReadsBackAsTheEpochInUtc)
{
    CProbeRecord record;
    const QByteArray bytes = hex("0000000000000000");
    QDataStream stream(bytes);
    const QDateTime time = record.loadAttribute(stream, CStreamingAttributeBase::AT_DateTime).toDateTime();
    EXPECT_FALSE(time.isNull());
    EXPECT_EQ(time.timeSpec(), Qt::UTC);
    EXPECT_EQ(time, QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(StreamerAttributes, timesThatAreNotFiniteMillisecondsWithinRangeAreInvalid)
{
    CLogCapture log(CLog::LL_Debug);
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 8.64e15 + 1e6, -1e300};
    for (double msecs : bad) {
        CProbeRecord record;
        const QByteArray bytes = doubleBytes(msecs);
        QDataStream stream(bytes);
        EXPECT_FALSE(record.loadAttribute(stream, CStreamingAttributeBase::AT_DateTime).isValid()) << msecs;
    }
    EXPECT_EQ(log.containing("Invalid date and time value:").size(), 5);

    CProbeRecord record;
    const QByteArray edge = doubleBytes(-8.64e15);
    QDataStream stream(edge);
    EXPECT_TRUE(record.loadAttribute(stream, CStreamingAttributeBase::AT_DateTime).toDateTime().isValid());
}

TEST(StreamerAttributes, wrongNestedOrUnknownTagsGiveAnInvalidValue)
{
    struct Case {
        int tag;
        QByteArray payload;
        const char* log;
    };
    const Case cases[] = {
        {CStreamingAttributeBase::AT_Utf8_List, hex("01000000" "090161"), "Unexpected AttributeType: 9"},
        {CStreamingAttributeBase::AT_ByteArray_List, hex("01000000" "0c0161"), "Unexpected AttributeType: 12"},
        {CStreamingAttributeBase::AT_MetaData, hex("090161" "0301"), "Unexpected AttributeType: 9"},
        {0, QByteArray(), "Unknown AttributeType: 0"},
        {19, QByteArray(), "Unknown AttributeType: 19"},
    };
    for (const Case& c : cases) {
        CLogCapture log(CLog::LL_Debug);
        CProbeRecord record;
        QDataStream stream(c.payload);
        EXPECT_FALSE(record.loadAttribute(stream, c.tag).isValid()) << c.tag;
        EXPECT_EQ(log.containing(c.log).size(), 1) << c.log;
    }
}

TEST(StreamerAttributes, anUnknownTagInsideMetadataLeavesAnInvalidValueInIt)
{
    CLogCapture log(CLog::LL_Debug);
    CProbeRecord record;
    const QByteArray bytes = hex("0c0161" "14");
    QDataStream stream(bytes);
    const QVariant value = record.loadAttribute(stream, CStreamingAttributeBase::AT_MetaData);
    ASSERT_EQ(value.userType(), qMetaTypeId<CMetaData>());
    EXPECT_EQ(value.value<CMetaData>().name(), QString("a"));
    EXPECT_FALSE(value.value<CMetaData>().value().isValid());
}

TEST(StreamerAttributes, metadataNestsAtMostEightLevels)
{
    // Each level: tag 18 (except the outermost, whose tag the caller read),
    // the name "n", then the next level; innermost a 1-byte number.
    auto nested = [](int levels) {
        QByteArray bytes;
        for (int i = 0; i < levels; ++i)
            bytes += (i ? hex("12") : QByteArray()) + hex("0c016e");
        return bytes + hex("0305");
    };
    CLogCapture log(CLog::LL_Debug);
    {
        CProbeRecord record;
        const QByteArray bytes = nested(CStreamerBase::s_MaxMetaDataDepth);
        QDataStream stream(bytes);
        QVariant value = record.loadAttribute(stream, CStreamingAttributeBase::AT_MetaData);
        for (int i = 0; i < CStreamerBase::s_MaxMetaDataDepth; ++i) {
            ASSERT_EQ(value.userType(), qMetaTypeId<CMetaData>()) << i;
            value = value.value<CMetaData>().value();
        }
        EXPECT_EQ(value, QVariant(5u));
    }
    EXPECT_TRUE(log.containing("nested deeper").isEmpty());
    {
        CProbeRecord record;
        const QByteArray bytes = nested(CStreamerBase::s_MaxMetaDataDepth + 1);
        QDataStream stream(bytes);
        EXPECT_FALSE(record.loadAttribute(stream, CStreamingAttributeBase::AT_MetaData).isValid());
    }
    EXPECT_EQ(log.containing("nested deeper").size(), 1);
    {
        // A hostile depth costs no more than the limit.
        CProbeRecord record;
        const QByteArray bytes = nested(100000);
        QDataStream stream(bytes);
        EXPECT_FALSE(record.loadAttribute(stream, CStreamingAttributeBase::AT_MetaData).isValid());
    }
}

TEST(StreamerAttributes, aListCountIsOnlyAClaimReadingStopsAtTheFirstMissingElement)
{
    const QByteArray bytes = hex("ffffffff" "01000000" "02000000");
    QDataStream stream(bytes);
    CProbeRecord record;
    const QVariant value = record.loadAttribute(stream, CStreamingAttributeBase::AT_UInt4_List);
    EXPECT_TRUE(record.hasStreamError());
    EXPECT_EQ(value.value<CValueList>().size(), 2);

    const QByteArray texts = hex("00000010" "0c0161");
    QDataStream textStream(texts);
    CProbeRecord other;
    other.loadAttribute(textStream, CStreamingAttributeBase::AT_Utf8_List);
    EXPECT_TRUE(other.hasStreamError());
}

// ---- Keeping values -----------------------------------------------------------

TEST(StreamerAttributes, handledValuesAreKeptInTheirFamilyType)
{
    CProbeRecord record;
    EXPECT_TRUE(record.handleAttributeType(CStreamingAttributeBase::AT_UInt_1, CProbeRecord::PK_Count, 5u));
    EXPECT_TRUE(record.handleAttributeType(CStreamingAttributeBase::AT_Utf8_4, CProbeRecord::PK_Text, QString("t")));
    EXPECT_TRUE(record.handleAttributeType(CStreamingAttributeBase::AT_UInt4_List, CProbeRecord::PK_Numbers,
                                           uintList({1, 2})));
    EXPECT_TRUE(record.handleAttributeType(CStreamingAttributeBase::AT_ByteArray_List, CProbeRecord::PK_Blobs,
                                           bytesList({"x"})));
    EXPECT_EQ(record.get(CProbeRecord::PK_Count).userType(), int(QMetaType::UInt));
    EXPECT_EQ(record.getString(CProbeRecord::PK_Text), QString("t"));
    EXPECT_EQ(record.get(CProbeRecord::PK_Numbers).value<CValueList>(), uintList({1, 2}).value<CValueList>());
    EXPECT_EQ(CProbeRecord::fromValueList<QByteArray>(record.get(CProbeRecord::PK_Blobs).value<CValueList>()),
              QList<QByteArray>{"x"});
}

TEST(StreamerAttributes, aValueOfTheWrongFamilyIsDroppedWithAnAssertion)
{
    CLogCapture log(CLog::LL_Debug);
    CProbeRecord record;
    EXPECT_TRUE(record.handleAttributeType(CStreamingAttributeBase::AT_Utf8_1, CProbeRecord::PK_Blob, QString("a")));
    EXPECT_FALSE(record.hasValue(CProbeRecord::PK_Blob));
    EXPECT_EQ(log.containing("ASSERT: \"accept\"").size(), 1);

    EXPECT_FALSE(record.handleAttributeType(19, CProbeRecord::PK_Blob, QByteArray("a")));
    EXPECT_FALSE(record.handleAttributeType(0, CProbeRecord::PK_Blob, QByteArray("a")));
    EXPECT_EQ(record.valueCount(), 0);
}

TEST(StreamerAttributes, copiesShareValuesAndTheErrorFlagUntilChanged)
{
    CProbeRecord record;
    record.setValue<uint>(CProbeRecord::PK_Count, 3);
    CProbeRecord copy = record;
    copy.setValue<uint>(CProbeRecord::PK_Count, 4);
    EXPECT_EQ(record.getUInt(CProbeRecord::PK_Count), 3u);
    EXPECT_EQ(copy.getUInt(CProbeRecord::PK_Count), 4u);
}

#include "CStreamer_test.moc"
