// Writes a file the way the client writes into its encrypted areas.
#pragma once

#include "cryptography/CEncryptedFile.h"

#include <QByteArray>
#include <QString>

inline bool writeThroughEncryptedFile(const QString& path, const QByteArray& plain)
{
    CEncryptedFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const bool written = file.write(plain) == plain.size() && file.flush();
    file.close();
    return written;
}
