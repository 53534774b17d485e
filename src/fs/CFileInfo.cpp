#include "fs/CFileInfo.h"

CFileInfo::CFileInfo(const QString& path, bool caching)
    : QFileInfo(path)
{
    setCaching(caching);
}

QList<CPath> pathListFromFileInfoList(const QList<CFileInfo>& infos)
{
    QList<CPath> paths;
    paths.reserve(infos.size());
    for (const CFileInfo& info : infos)
        paths.append(info.path());
    return paths;
}
