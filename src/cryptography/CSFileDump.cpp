#include "cryptography/CSFileDump.h"

#include <cerrno>
#include <cstdio>

namespace {
void reportSystemError(CSErrorBuffer* err, int code, const char* path)
{
    if (!err)
        return;
    if (path)
        err->setSystemError(code, path);
    else
        err->setSystemError(code);
}
} // namespace

bool CSFileDump::writeFile(const char* path, CSVarbin data, CSErrorBuffer* err)
{
    FILE* file = std::fopen(path, "wb+");
    if (!file) {
        reportSystemError(err, errno, path);
        return false;
    }
    bool ok = true;
    const size_t size = data.getSize() > 0 ? static_cast<size_t>(data.getSize()) : 0;
    if (size > 0) {
        errno = 0;
        const size_t written = std::fwrite(data.getData(), 1, size, file);
        if (written != size) {
            reportSystemError(err, errno ? errno : EIO, nullptr);
            ok = false;
        }
    }
    // Buffered bytes only reach the disk on close, so its failure counts too.
    errno = 0;
    if (std::fclose(file) != 0 && ok) {
        reportSystemError(err, errno ? errno : EIO, nullptr);
        ok = false;
    }
    return ok;
}

bool CSFileDump::readFile(const char* path, CSVarbin* out, CSErrorBuffer* err)
{
    FILE* file = std::fopen(path, "rb+");
    if (!file) {
        reportSystemError(err, errno, path);
        return false;
    }
    bool ok = true;
    unsigned char chunk[1024];
    for (;;) {
        errno = 0;
        const size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got > 0 && !out->appendData(chunk, static_cast<int>(got))) {
            if (err)
                err->setOutOfMemory("readFile");
            ok = false;
            break;
        }
        if (got < sizeof chunk) {
            if (std::ferror(file)) {
                reportSystemError(err, errno ? errno : EIO, nullptr);
                ok = false;
            }
            break;
        }
    }
    std::fclose(file);
    return ok;
}
