// Volume data for tests: the real system calls, with chosen answers laid
// over them for the mounts a test machine cannot make.
#pragma once

#include "fs/CFSVolumeInfo.h"

#include <QByteArray>
#include <QList>
#include <QMap>

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

class CFSVolumeTestProvider : public CFSVolumeProvider
{
public:
    struct Node
    {
        dev_t device;
        ino_t inode;
    };

    CFSVolumeTestProvider() { CFSVolumeProvider::setProvider(this); }
    ~CFSVolumeTestProvider() override { CFSVolumeProvider::setProvider(nullptr); }

    // Paths answered from the table instead of the file system.
    QMap<QByteArray, Node> nodes;
    bool fakeNodesOnly = false;
    // Laid over statfs and statvfs when set.
    bool overrideSizes = false;
    fsblkcnt_t blocks = 0;
    fsblkcnt_t available = 0;
    unsigned long fragmentSize = 0;
    unsigned long blockSize = 0;
    unsigned long flags = 0;
    bool overrideMagic = false;
    long magic = 0;
    // Laid over statvfs for these paths only (a volume's root), after the
    // sizes above: volumes of different sizes side by side.
    struct Sizes
    {
        fsblkcnt_t blocks;
        fsblkcnt_t available;
        unsigned long fragmentSize;
    };
    QMap<QByteArray, Sizes> sizesByPath;
    // Read instead of the system's mount tables when set.
    QList<QByteArray> mountTables;
    // How often a mount table was asked for.
    mutable int mountTableReads = 0;

    bool stat(const QByteArray& path, struct stat& result) override
    {
        if (nodes.contains(path)) {
            result = {};
            result.st_dev = nodes.value(path).device;
            result.st_ino = nodes.value(path).inode;
            result.st_mode = S_IFDIR | 0755;
            return true;
        }
        if (fakeNodesOnly) {
            errno = ENOENT;
            return false;
        }
        return CFSVolumeProvider::stat(path, result);
    }

    bool statfs(const QByteArray& path, struct statfs& result) override
    {
        if (!nodes.contains(path) && !CFSVolumeProvider::statfs(path, result))
            return false;
        if (nodes.contains(path))
            result = {};
        if (overrideMagic)
            result.f_type = magic;
        return true;
    }

    bool statvfs(const QByteArray& path, struct statvfs& result) override
    {
        if (!nodes.contains(path) && !CFSVolumeProvider::statvfs(path, result))
            return false;
        if (nodes.contains(path))
            result = {};
        if (overrideSizes) {
            result.f_blocks = blocks;
            result.f_bavail = available;
            result.f_frsize = fragmentSize;
            result.f_bsize = blockSize;
            result.f_flag = flags;
        }
        if (sizesByPath.contains(path)) {
            const Sizes& sizes = sizesByPath[path];
            result.f_blocks = sizes.blocks;
            result.f_bavail = sizes.available;
            result.f_frsize = sizes.fragmentSize;
            result.f_bsize = sizes.fragmentSize;
        }
        return true;
    }

    QList<QByteArray> mountTablePaths() const override
    {
        ++mountTableReads;
        return mountTables.isEmpty() ? CFSVolumeProvider::mountTablePaths() : mountTables;
    }
};
