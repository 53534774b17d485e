#include "core/CGlobalIDGenerator.h"

#include "RegServerCom/CRegServer.h"
#include "cryptography/CSAES.h"
#include "kernel/CGlobal.h"

#include <QDateTime>

KL_DEFINE_SINGLETON(CGlobalIDGenerator, klGlobalIDGenerator)

namespace {

// Digits and letters as A to V, with X, Y and Z in the places of I, L and O,
// which are too easily misread.
const char s_Alphabet[] = "0123456789ABCDEFGHXJKYMNZPQRSTUV";

// The device's numeric ID at the registration server, read from the account
// without creating the registration client: 0 before it exists.
quint64 registrationDeviceID()
{
    if (!CRegServer::exists() || CRegServer::isDestroyed())
        return 0;
    return CRegServer::instance()->getRegServerDeviceID();
}

} // namespace

QByteArray CGlobalIDGenerator::toBytes(unsigned int value)
{
    QByteArray bytes(4, '\0');
    bytes[0] = char(value >> 24);
    bytes[1] = char(value >> 16);
    bytes[2] = char(value >> 8);
    bytes[3] = char(value);
    return bytes;
}

QString CGlobalIDGenerator::toBase32(const QByteArray& bits)
{
    if (bits.length() % 5 != 0)
        klPrintAssert("(bits.length() % 5) == 0", __FILE__, __LINE__);
    QString text;
    text.reserve((bits.length() + 4) / 5 * 8);
    for (int offset = 0; offset < bits.length(); offset += 5) {
        quint64 value = 0;
        for (int i = offset; i < offset + 5; ++i)
            value = (value << 8) | (i < bits.length() ? quint8(bits.at(i)) : 0u);
        char group[8];
        for (int i = 7; i >= 0; --i) {
            group[i] = s_Alphabet[value & 0x1F];
            value >>= 5;
        }
        text += QLatin1String(group, 8);
    }
    return text;
}

QByteArray CGlobalIDGenerator::composeIDBytes(quint32 random, quint64 deviceID, qint64 msecsSinceEpoch,
                                              quint32 counter)
{
    const quint64 time = quint64(msecsSinceEpoch) * 1000u;
    return toBytes(random) + toBytes(quint32(deviceID)) + toBytes(quint32(time >> 32)) + toBytes(quint32(time))
           + toBytes(counter);
}

QByteArray CGlobalIDGenerator::createGlobalID()
{
    QMutexLocker locker(&m_Mutex);
    // Drawn from the process-wide random source: going on without randomness
    // would make IDs guessable and colliding, so an unseeded or failing
    // source ends the process there.
    const quint32 random = CSAES::aes_get_rand();
    // Starts at a random value, and again whenever it wraps to 0, so that IDs
    // of one process made in the same millisecond still differ.
    quint32 counter = m_Counter;
    if (counter == 0)
        counter = CSAES::aes_get_rand();
    m_Counter = counter + 1;

    const QString globalID = toBase32(
        composeIDBytes(random, registrationDeviceID(), QDateTime::currentMSecsSinceEpoch(), counter));
    if (globalID.size() != 32) {
        klPrintAssert("global_id.size() == 32", __FILE__, __LINE__);
        return QByteArray();
    }
    return globalID.toLatin1();
}

bool CGlobalIDGenerator::isNameForm(const QByteArray& id)
{
    if (id.size() != 32)
        return false;
    for (const char c : id) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && !(c >= '0' && c <= '9'))
            return false;
    }
    return true;
}
