// The package a read batch keeps open between its copies out
// (CVersionCache::CReadBatch): the archive, what its file was when it was
// opened, and the names its entries have.
#pragma once

#include "cryptography/CZipArchive.h"
#include "sync/CVersionCache.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <sys/types.h>

#include <memory>

struct CVersionCache::CPackageReader
{
    // What the package file was, as far as a look without reading it can
    // tell: an append changes its size and times, a replacement its inode.
    struct CFileState
    {
        bool m_Known = false;
        dev_t m_Device = 0;
        ino_t m_Inode = 0;
        off_t m_Size = 0;
        qint64 m_ModifiedNs = 0;
        qint64 m_ChangedNs = 0;

        bool operator==(const CFileState& other) const
        {
            return m_Known && other.m_Known && m_Device == other.m_Device && m_Inode == other.m_Inode &&
                   m_Size == other.m_Size && m_ModifiedNs == other.m_ModifiedNs &&
                   m_ChangedNs == other.m_ChangedNs;
        }
        static CFileState of(const QString& path);
    };

    QByteArray m_ResourceID;
    CFileState m_State;
    std::unique_ptr<CZipArchive> m_Zip;
    QSet<QString> m_Names;
    // The package's access time is noted once a batch.
    bool m_AccessNoted = false;

    void reset()
    {
        if (m_Zip && m_Zip->isOpen())
            m_Zip->close();
        m_Zip.reset();
        m_ResourceID.clear();
        m_State = CFileState();
        m_Names.clear();
        m_AccessNoted = false;
    }
};
