#include "fs/COleCompoundFile.h"

#include "kernel/CGlobal.h"

#include <QIODevice>
#include <QMap>

#include <limits>
#include <type_traits>
#include <vector>

namespace {

enum Endianess { UnknownEndian, LittleEndian, BigEndian };

const quint32 kEndOfChain = 0xFFFFFFFE;
const quint32 kFreeSector = 0xFFFFFFFF;
const quint32 kMaxRegularSector = 0xFFFFFFFA;
const int kHeaderSize = 512;
const int kDirEntrySize = 128;
const int kMsatInHeader = 109;
const int kShortSectorSize = 64;
const qint64 kMinimumFileSize = 1536;
const qint64 kMsecsFrom1601To1970 = 11644473600000LL;

// The property that holds the time a document was last saved.
const quint32 kLastSaveProperty = 13;

bool isValidSectorID(quint32 id)
{
    return id <= kMaxRegularSector;
}

Endianess getEndianess(const QByteArray& data, int pos)
{
    if (pos < 0 || data.size() < pos + 2)
        return UnknownEndian;
    const uchar a = static_cast<uchar>(data.at(pos));
    const uchar b = static_cast<uchar>(data.at(pos + 1));
    if (a == 0xFE && b == 0xFF)
        return LittleEndian;
    if (a == 0xFF && b == 0xFE)
        return BigEndian;
    return UnknownEndian;
}

// Values are assembled little endian whichever known mark the data carries.
template <typename T>
T loadInt(const QByteArray& data, qint64 pos, Endianess order, bool& ok, int width = sizeof(T))
{
    static_assert(std::is_unsigned<T>::value, "unsigned widths only");
    ok = false;
    if (order == UnknownEndian || pos < 0 || width <= 0 || width > static_cast<int>(sizeof(T))
        || data.size() < pos + width)
        return 0;
    T value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = static_cast<T>((value << 8) | static_cast<uchar>(data.at(static_cast<int>(pos) + i)));
    ok = true;
    return value;
}

QDateTime fromWindowsFileTime(quint64 fileTime)
{
    const qint64 msecs = static_cast<qint64>(fileTime / 10000);
    if (msecs < kMsecsFrom1601To1970)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(msecs - kMsecsFrom1601To1970, Qt::UTC);
}

QByteArray utf16Name(const char16_t* text, int length)
{
    QByteArray bytes;
    for (int i = 0; i < length; ++i) {
        bytes.append(static_cast<char>(text[i] & 0xFF));
        bytes.append(static_cast<char>(text[i] >> 8));
    }
    return bytes;
}

const QByteArray& rootEntryName()
{
    static const QByteArray name = utf16Name(u"Root Entry", 11);
    return name;
}

const QByteArray& summaryInformationName()
{
    static const QByteArray name = utf16Name(u"\x0005SummaryInformation", 20);
    return name;
}

const QByteArray& summaryInformationFmtid()
{
    static const QByteArray fmtid = QByteArray::fromHex("E0859FF2F94F6810AB9108002B27B3D9");
    return fmtid;
}

#define KL_CF_ASSERT_FAIL(cond)                       \
    do {                                              \
        if (!(cond)) {                                \
            klPrintAssert(#cond, __FILE__, __LINE__); \
            return false;                             \
        }                                             \
    } while (false)

struct Header
{
    Header() { msat.fill(kFreeSector, kMsatInHeader); }

    bool load(const QByteArray& data)
    {
        if (data.size() < kHeaderSize)
            return false;
        byteOrder = getEndianess(data, 28);
        KL_CF_ASSERT_FAIL(byteOrder != UnknownEndian);
        signature = data.left(8);
        clsid = data.mid(8, 16);
        bool ok = true;
        bool all = true;
        auto u16 = [&](int pos) { quint16 v = loadInt<quint16>(data, pos, byteOrder, ok); all = all && ok; return v; };
        auto u32 = [&](int pos) { quint32 v = loadInt<quint32>(data, pos, byteOrder, ok); all = all && ok; return v; };
        minorVersion = u16(24);
        majorVersion = u16(26);
        sectorShift = u16(30);
        miniSectorShift = u16(32);
        numDirSectors = u32(40);
        numSATSectors = u32(44);
        firstDirSectorID = u32(48);
        transactionSignature = u32(52);
        miniStreamCutoff = u32(56);
        firstSSATSectorID = u32(60);
        numSSATSectors = u32(64);
        firstMSATSectorID = u32(68);
        numMSATSectors = u32(72);
        for (int i = 0; i < kMsatInHeader; ++i)
            msat[i] = u32(76 + 4 * i);
        ok = all;
        KL_CF_ASSERT_FAIL(ok);
        return true;
    }

    bool isValid() const
    {
        static const QByteArray kSignature = QByteArray::fromHex("D0CF11E0A1B11AE1");
        if (signature != kSignature || miniStreamCutoff != 4096 || miniSectorShift != 6)
            return false;
        if (majorVersion == 3)
            return sectorShift == 9 && numDirSectors == 0;
        if (majorVersion == 4)
            return sectorShift == 12;
        return false;
    }

    int sectorSize() const { return 1 << sectorShift; }

    Endianess byteOrder = UnknownEndian;
    QByteArray signature;
    QByteArray clsid;
    quint16 minorVersion = 0;
    quint16 majorVersion = 0;
    quint16 sectorShift = 0;
    quint16 miniSectorShift = 0;
    quint32 numDirSectors = 0;
    quint32 numSATSectors = 0;
    quint32 firstDirSectorID = kEndOfChain;
    quint32 transactionSignature = 0;
    quint32 miniStreamCutoff = 0;
    quint32 firstSSATSectorID = kEndOfChain;
    quint32 numSSATSectors = 0;
    quint32 firstMSATSectorID = kEndOfChain;
    quint32 numMSATSectors = 0;
    QVector<quint32> msat;
};

struct DirEntry
{
    bool load(const QByteArray& data, Endianess order, quint16 majorVersion)
    {
        if (data.size() < kDirEntrySize)
            return false;
        bool ok = false;
        type = loadInt<quint8>(data, 66, order, ok);
        KL_CF_ASSERT_FAIL(ok);
        if (type == 0)
            return true;
        nameLength = loadInt<quint16>(data, 64, order, ok);
        KL_CF_ASSERT_FAIL(ok);
        // The name field holds 64 bytes, whatever the length claims.
        name = data.left(qMin<int>(nameLength, 64));
        colour = loadInt<quint8>(data, 67, order, ok);
        KL_CF_ASSERT_FAIL(ok);
        leftSibling = loadInt<quint32>(data, 68, order, ok);
        KL_CF_ASSERT_FAIL(ok);
        rightSibling = loadInt<quint32>(data, 72, order, ok);
        KL_CF_ASSERT_FAIL(ok);
        child = loadInt<quint32>(data, 76, order, ok);
        KL_CF_ASSERT_FAIL(ok);
        clsid = data.mid(80, 16);
        stateBits = loadInt<quint32>(data, 96, order, ok);
        KL_CF_ASSERT_FAIL(ok);
        created = fromWindowsFileTime(loadInt<quint64>(data, 100, order, ok));
        KL_CF_ASSERT_FAIL(ok);
        modified = fromWindowsFileTime(loadInt<quint64>(data, 108, order, ok));
        KL_CF_ASSERT_FAIL(ok);
        startSector = loadInt<quint32>(data, 116, order, ok);
        KL_CF_ASSERT_FAIL(ok);
        streamSize = loadInt<quint64>(data, 120, order, ok, majorVersion == 3 ? 4 : 8);
        KL_CF_ASSERT_FAIL(ok);
        return true;
    }

    bool isValid() const { return type != 0; }
    bool isRoot() const
    {
        return type == 5 && (name == rootEntryName() || rootEntryName().startsWith(name.left(2)));
    }
    bool isSummaryInformation() const { return type == 2 && name == summaryInformationName(); }

    quint8 type = 0;
    quint16 nameLength = 0;
    QByteArray name;
    quint8 colour = 0;
    quint32 leftSibling = kFreeSector;
    quint32 rightSibling = kFreeSector;
    quint32 child = kFreeSector;
    QByteArray clsid;
    quint32 stateBits = 0;
    QDateTime created;
    QDateTime modified;
    quint32 startSector = kEndOfChain;
    quint64 streamSize = 0;
};

struct PropertySet
{
    bool load(const QByteArray& data)
    {
        if (data.size() < 8)
            return false;
        bool ok = false;
        size = loadInt<quint32>(data, 0, LittleEndian, ok);
        KL_CF_ASSERT_FAIL(ok);
        count = loadInt<quint32>(data, 4, LittleEndian, ok);
        KL_CF_ASSERT_FAIL(ok);
        if (static_cast<quint64>(data.size()) < 8 + 8 * static_cast<quint64>(count))
            return false;
        for (quint32 i = 0; i < count; ++i) {
            const qint64 pos = 8 + 8 * static_cast<qint64>(i);
            const quint32 id = loadInt<quint32>(data, pos, LittleEndian, ok);
            KL_CF_ASSERT_FAIL(ok);
            const quint32 offset = loadInt<quint32>(data, pos + 4, LittleEndian, ok);
            KL_CF_ASSERT_FAIL(ok);
            offsets.insert(id, offset);
        }
        return true;
    }

    quint32 size = 0;
    quint32 count = 0;
    QMap<quint32, quint32> offsets;
};

struct PropertySetStream
{
    bool load(const QByteArray& data)
    {
        if (data.size() < 56)
            return false;
        const Endianess order = getEndianess(data, 0);
        KL_CF_ASSERT_FAIL(order != UnknownEndian);
        if (order != LittleEndian)
            return false;
        bool ok = false;
        numSets = loadInt<quint32>(data, 24, order, ok);
        KL_CF_ASSERT_FAIL(ok);
        if (numSets != 1 && numSets != 2)
            return false;
        version = loadInt<quint16>(data, 2, order, ok);
        KL_CF_ASSERT_FAIL(ok);
        systemID = loadInt<quint32>(data, 4, order, ok);
        KL_CF_ASSERT_FAIL(ok);
        clsid = data.mid(8, 16);
        fmtid0 = data.mid(28, 16);
        offset0 = loadInt<quint32>(data, 44, order, ok);
        KL_CF_ASSERT_FAIL(ok);
        if (!loadSet(data, offset0, set0))
            return false;
        if (numSets == 2) {
            fmtid1 = data.mid(48, 16);
            offset1 = loadInt<quint32>(data, 64, order, ok);
            KL_CF_ASSERT_FAIL(ok);
            if (!loadSet(data, offset1, set1))
                return false;
        }
        bytes = data;
        return true;
    }

    bool isValid() const { return !bytes.isEmpty(); }
    bool isSummaryInformationPropertySet() const { return fmtid0 == summaryInformationFmtid(); }

    // The file time of a property, searched in the first set and then in
    // the second.
    bool getProperty(quint32 id, QDateTime& value) const
    {
        value = QDateTime();
        if (id <= 1 || id >= 0x80000000u)
            return false;
        qint64 pos = 0;
        if (set0.offsets.contains(id))
            pos = static_cast<qint64>(set0.offsets.value(id)) + offset0;
        else if (numSets == 2 && set1.offsets.contains(id))
            pos = static_cast<qint64>(set1.offsets.value(id)) + offset1;
        if (pos == 0)
            return false;
        bool ok = false;
        const quint16 type = loadInt<quint16>(bytes, pos, LittleEndian, ok);
        KL_CF_ASSERT_FAIL(ok);
        const quint16 padding = loadInt<quint16>(bytes, pos + 2, LittleEndian, ok);
        KL_CF_ASSERT_FAIL(ok);
        if (type != 64 || padding != 0)
            return false;
        const quint64 fileTime = loadInt<quint64>(bytes, pos + 4, LittleEndian, ok);
        KL_CF_ASSERT_FAIL(ok);
        value = fromWindowsFileTime(fileTime);
        return value.isValid();
    }

    static bool loadSet(const QByteArray& data, quint32 offset, PropertySet& set)
    {
        if (offset >= static_cast<quint32>(data.size()))
            return false;
        return set.load(data.mid(static_cast<int>(offset)));
    }

    quint16 version = 0;
    quint32 systemID = 0;
    QByteArray clsid;
    quint32 numSets = 0;
    QByteArray fmtid0;
    quint32 offset0 = 0;
    QByteArray fmtid1;
    quint32 offset1 = 0;
    PropertySet set0;
    PropertySet set1;
    QByteArray bytes;
};

} // namespace

class COleCompoundFilePrivate
{
public:
    explicit COleCompoundFilePrivate(COleCompoundFile* owner) : q(owner) {}
    virtual ~COleCompoundFilePrivate() = default;

    bool load(QIODevice& device);

    QByteArray readSector(quint32 id, int size);
    QByteArray readShortSector(quint32 id, int size) const;
    QByteArray readStream(const DirEntry& entry);
    bool readSSCS();
    bool loadMSAT();
    bool loadSAT();
    bool loadSSAT();
    bool loadDirs();

    // The most sectors of a size the file can hold: no count or chain from
    // the file is followed further than this.
    quint32 sectorCap(int size) const { return static_cast<quint32>(qMin<qint64>(m_FileSize / size, 0xFFFFFFF0)); }

    COleCompoundFile* q;
    QIODevice* m_Device = nullptr;
    qint64 m_FileSize = 0;

    Header header;
    DirEntry rootEntry;
    DirEntry summaryInformationEntry;
    std::vector<quint32> msat;
    std::vector<quint32> sat;
    std::vector<quint32> ssat;
    QByteArray sscs;
    QByteArray summaryInformation;
};

QByteArray COleCompoundFilePrivate::readSector(quint32 id, int size)
{
    if (!isValidSectorID(id)) {
        klPrintAssert("isValidSectorID(sectorID)", __FILE__, __LINE__);
        return QByteArray();
    }
    // The header takes the place of the first sector.
    const qint64 start = (static_cast<qint64>(id) + 1) * size;
    if (m_FileSize < start + size || !m_Device->seek(start))
        return QByteArray();
    QByteArray data = m_Device->read(size);
    if (data.size() != size)
        return QByteArray();
    return data;
}

QByteArray COleCompoundFilePrivate::readShortSector(quint32 id, int size) const
{
    if (!isValidSectorID(id)) {
        klPrintAssert("isValidSectorID(sectorID)", __FILE__, __LINE__);
        return QByteArray();
    }
    const qint64 start = static_cast<qint64>(id) * size;
    if (sscs.isEmpty() || sscs.size() < start + size)
        return QByteArray();
    return sscs.mid(static_cast<int>(start), size);
}

QByteArray COleCompoundFilePrivate::readStream(const DirEntry& entry)
{
    if (!entry.isValid())
        return QByteArray();
    const bool shortStream = !entry.isRoot() && entry.streamSize < header.miniStreamCutoff;
    const std::vector<quint32>& table = shortStream ? ssat : sat;
    const int size = shortStream ? kShortSectorSize : header.sectorSize();
    const qint64 available = shortStream ? sscs.size() : m_FileSize;
    // A stream cannot hold more than the bytes it is kept in.
    if (entry.streamSize > static_cast<quint64>(available) || entry.streamSize > (1u << 30))
        return QByteArray();
    const int streamSize = static_cast<int>(entry.streamSize);
    // A chain with more links than the table has entries, or than sectors
    // fit into the container, loops.
    const quint64 maxHops = qMin<quint64>(table.size(), shortStream ? sscs.size() / kShortSectorSize
                                                                    : sectorCap(size));
    QByteArray data;
    data.reserve(streamSize);
    quint32 current = entry.startSector;
    quint64 hops = 0;
    while (current != kEndOfChain) {
        if (current >= table.size() || ++hops > maxHops)
            return QByteArray();
        // Links past the stated size are followed, to find the chain's end,
        // but not read: the stream is cut to its size anyway.
        if (data.size() < streamSize) {
            const QByteArray sector = shortStream ? readShortSector(current, size) : readSector(current, size);
            if (sector.isEmpty())
                return QByteArray();
            data.append(sector);
        }
        current = table[current];
    }
    if (data.size() < streamSize)
        return QByteArray();
    data.truncate(streamSize);
    return data;
}

bool COleCompoundFilePrivate::readSSCS()
{
    if (ssat.empty() || header.numSSATSectors == 0 || !rootEntry.isValid() || rootEntry.streamSize == 0
        || rootEntry.startSector > kMaxRegularSector)
        return false;
    sscs = readStream(rootEntry);
    return !sscs.isEmpty();
}

bool COleCompoundFilePrivate::loadMSAT()
{
    msat.assign(header.msat.begin(), header.msat.end());
    if (header.numMSATSectors == 0 || header.firstMSATSectorID == kEndOfChain)
        return true;
    const int size = header.sectorSize();
    const quint32 count = qMin(header.numMSATSectors, sectorCap(size));
    quint32 current = header.firstMSATSectorID;
    quint32 i = 0;
    for (; i < count && current != kEndOfChain; ++i) {
        const QByteArray sector = readSector(current, size);
        if (sector.isEmpty())
            return false;
        bool ok = false;
        for (int e = 0; e < size / 4 - 1; ++e) {
            msat.push_back(loadInt<quint32>(sector, 4 * e, header.byteOrder, ok));
            KL_CF_ASSERT_FAIL(ok);
        }
        current = loadInt<quint32>(sector, size - 4, header.byteOrder, ok);
        KL_CF_ASSERT_FAIL(ok);
    }
    // A chain that goes on past as many sectors as the file holds loops.
    return !(i == count && count < header.numMSATSectors && current != kEndOfChain);
}

bool COleCompoundFilePrivate::loadSAT()
{
    if (msat.size() < header.numSATSectors)
        return false;
    const int size = header.sectorSize();
    const quint32 cap = sectorCap(size);
    quint32 read = 0;
    for (quint32 id : msat) {
        if (id == kFreeSector)
            continue;
        // More table sectors than the file has sectors cannot be right.
        if (++read > cap)
            return false;
        const QByteArray sector = readSector(id, size);
        if (sector.isEmpty())
            return false;
        bool ok = false;
        for (int e = 0; e < size / 4; ++e) {
            sat.push_back(loadInt<quint32>(sector, 4 * e, header.byteOrder, ok));
            KL_CF_ASSERT_FAIL(ok);
        }
    }
    return true;
}

bool COleCompoundFilePrivate::loadSSAT()
{
    if (header.numSSATSectors == 0 || header.firstSSATSectorID == kEndOfChain)
        return true;
    const int size = header.sectorSize();
    const quint32 count = qMin(header.numSSATSectors, sectorCap(size));
    quint32 current = header.firstSSATSectorID;
    quint32 i = 0;
    for (; i < count && current != kEndOfChain; ++i) {
        if (current >= sat.size())
            return false;
        const QByteArray sector = readSector(current, size);
        if (sector.isEmpty())
            return false;
        bool ok = false;
        for (int e = 0; e < size / 4; ++e) {
            ssat.push_back(loadInt<quint32>(sector, 4 * e, header.byteOrder, ok));
            KL_CF_ASSERT_FAIL(ok);
        }
        current = sat[current];
    }
    return !(i == count && count < header.numSSATSectors && current != kEndOfChain);
}

bool COleCompoundFilePrivate::loadDirs()
{
    if (!isValidSectorID(header.firstDirSectorID)) {
        klPrintAssert("isValidSectorID(d->header.firstDirSectorID)", __FILE__, __LINE__);
        return false;
    }
    const int size = header.sectorSize();
    const quint64 maxHops = qMin<quint64>(sat.size(), sectorCap(size));
    quint32 current = header.firstDirSectorID;
    quint64 hops = 0;
    bool first = true;
    while (current != kEndOfChain) {
        if (++hops > maxHops)
            return false;
        const QByteArray sector = readSector(current, size);
        if (sector.isEmpty())
            return false;
        for (int e = 0; e < size / kDirEntrySize; ++e) {
            DirEntry entry;
            if (!entry.load(sector.mid(e * kDirEntrySize, kDirEntrySize), header.byteOrder, header.majorVersion))
                return false;
            if (first) {
                first = false;
                if (!entry.isRoot())
                    return false;
                rootEntry = entry;
            }
            if (entry.isValid() && entry.isSummaryInformation())
                summaryInformationEntry = entry;
        }
        if (current >= sat.size())
            return false;
        current = sat[current];
    }
    return true;
}

bool COleCompoundFilePrivate::load(QIODevice& device)
{
    m_Device = &device;
    m_FileSize = device.size();
    if (m_FileSize < kMinimumFileSize || !device.seek(0))
        return false;
    if (!header.load(device.read(kHeaderSize)) || !header.isValid())
        return false;
    if (!loadMSAT() || !loadSAT() || !loadSSAT() || !loadDirs())
        return false;
    if (summaryInformationEntry.isValid()) {
        if (summaryInformationEntry.streamSize < header.miniStreamCutoff && !readSSCS())
            return false;
        summaryInformation = readStream(summaryInformationEntry);
        if (summaryInformation.isEmpty())
            return false;
    }
    return true;
}

// ---- COleCompoundFile --------------------------------------------------------

COleCompoundFile::COleCompoundFile() : CFile(), d(new COleCompoundFilePrivate(this)) {}

COleCompoundFile::COleCompoundFile(const CPath& path) : CFile(path), d(new COleCompoundFilePrivate(this)) {}

COleCompoundFile::COleCompoundFile(COleCompoundFilePrivate* priv) : CFile(), d(priv) {}

COleCompoundFile::~COleCompoundFile()
{
    delete d;
}

bool COleCompoundFile::load(bool keepOpen)
{
    if (!open(QIODevice::ReadOnly))
        return false;
    const bool loaded = d->load(*this);
    d->m_Device = nullptr;
    if (!keepOpen)
        close();
    return loaded;
}

bool COleCompoundFile::load(QIODevice& device)
{
    const bool loaded = d->load(device);
    d->m_Device = nullptr;
    return loaded;
}

QDateTime COleCompoundFile::getRootDirModificationTimeStamp() const
{
    if (!d->rootEntry.isValid())
        return QDateTime();
    return d->rootEntry.modified.toUTC();
}

QDateTime COleCompoundFile::getSummaryInformationLastSaveTimeStamp() const
{
    if (!d->summaryInformationEntry.isValid() || d->summaryInformation.isEmpty())
        return QDateTime();
    PropertySetStream stream;
    if (!stream.load(d->summaryInformation) || !stream.isSummaryInformationPropertySet())
        return QDateTime();
    QDateTime saved;
    if (!stream.getProperty(kLastSaveProperty, saved))
        return QDateTime();
    return saved.toUTC();
}
