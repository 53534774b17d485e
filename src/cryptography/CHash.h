// Random data and file digests for the rest of the program.
#pragma once

#include <QByteArray>

class CPath;

class CHash
{
public:
    // n bytes from the seeded random source.
    static QByteArray getRandomData(int n);
    // The MD5 of a file's plain contents. Only on success is md5 replaced; a
    // stop request of the calling thread makes it fail.
    static bool hashFile(const CPath& path, QByteArray& md5);
};
