// What the key tests share: buffers as byte arrays, the openssl command as an
// independent second implementation, and keys made for a test.
#pragma once

#include "cryptography/CSVarchar.h"
#include "cryptography/dude/CSAsymKey.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace dudetest {

inline std::function<bool()> runnable()
{
    return [] { return true; };
}

inline QByteArray bytesOf(const CSVarbin& buffer)
{
    return buffer.copyAsByteArray();
}

// A buffer holding text; the caller releases it (CSOwned).
inline CSVarchar textOf(const QByteArray& bytes)
{
    CSVarchar text;
    text.set(bytes.constData(), bytes.size());
    return text;
}

struct OpenSslResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the openssl command with an argument vector and the given input.
inline OpenSslResult openssl(const QStringList& arguments, const QByteArray& input = QByteArray())
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    OpenSslResult result;
    if (!process.waitForStarted(30000))
        return result;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// A key block of a newly generated key.
inline QByteArray makeBlock(CSAsymKey::KeyType type, int bits, const QString& code, const QString& owner,
                            const QByteArray& packagePass, const QByteArray& keyPass, bool privateBlock)
{
    CSAsymKey key;
    if (!key.generate(type, bits, code, owner))
        return QByteArray();
    return privateBlock ? key.exportPrivateKey(runnable(), packagePass, keyPass)
                        : key.exportPublicKey(runnable(), packagePass);
}

} // namespace dudetest
