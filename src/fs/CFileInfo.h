// Information about one entry of the local file system.
#pragma once

#include "misc/CPath.h"

#include <QFileInfo>
#include <QList>

class CFileInfo : public QFileInfo
{
public:
    CFileInfo() = default;
    CFileInfo(const QString& path, bool caching);
    explicit CFileInfo(const QFileInfo& info) : QFileInfo(info) {}

    CPath path() const { return CPath(absoluteFilePath()); }
};

QList<CPath> pathListFromFileInfoList(const QList<CFileInfo>& infos);
