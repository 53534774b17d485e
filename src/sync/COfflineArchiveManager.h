// The offline cache: the folder "offlineCache" of the data folder, where
// copies of files kept available offline lie. For now the folder and the
// question whether a version's package must be fetched; the flags, the
// copies and their task come with the offline cache proper.
#pragma once

#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"
#include "misc/CPath.h"

#include <QObject>

class COfflineArchiveManager : public QObject, public CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(COfflineArchiveManager)

public:
    CPath getLocalOfflineArchivePath() const;

protected:
    COfflineArchiveManager() = default;
    ~COfflineArchiveManager() override = default;
};
