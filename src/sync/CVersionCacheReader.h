// The package a read batch keeps open between its copies out
// (CVersionCache::CReadBatch): the archive, what its file was when it was
// opened, and the names its entries have.
#pragma once

#include "cryptography/CZipArchive.h"
#include "sync/CPackageLog.h"
#include "sync/CVersionCache.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <memory>

struct CVersionCache::CPackageReader
{
    // What the package file was when it was opened: an append changes its
    // size and times, a replacement its inode.
    using CFileState = CPackageLog::CFileLook;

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
