// A file of the local file system addressed by a CPath: Qt's QFile set to
// the path's absolute text. Construction opens nothing.
#pragma once

#include "misc/CPath.h"

#include <QFile>

class CFile : public QFile
{
public:
    explicit CFile(const CPath& path);
    ~CFile() override;

    CPath path() const { return m_Path; }

    // An entry of any kind (file or folder) is at the path.
    bool exists() const;
    bool remove();

    static bool exists(const CPath& path);
    static bool remove(const CPath& path);
    // The system's rename: fails across volumes and when the target exists
    // as a folder.
    static bool rename(const CPath& from, const CPath& to);

private:
    CPath m_Path;
};
