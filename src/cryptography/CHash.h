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
    // outsideEncryptedArea: the caller knows the file lies outside the areas
    // kept encrypted, so it is read as it is without asking where those are
    // (which costs more than hashing a small file).
    static bool hashFile(const CPath& path, QByteArray& md5, bool outsideEncryptedArea = false);
};
