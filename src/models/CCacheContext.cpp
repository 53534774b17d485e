#include "models/CCacheContext.h"

#include "core/CTask.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CStringHelper.h"
#include "sync/CArchiveManager.h"
#include "sync/COfflineArchiveManager.h"

CCacheContext::CCacheContext()
    : QObject(nullptr)
{
    const bool connect_result = connect(CSwitchBoard::instance(), &CSwitchBoard::currentArchiveSizeChanged, this,
                                        &CCacheContext::onCurrentArchiveSizeChanged);
    KL_ASSERT(connect_result);
}

qlonglong CCacheContext::cacheUsed() const
{
    if (!CTask::getTasksMayStart())
        return 0;
    CArchiveManager* archive = CKernel::sArchiveManager();
    const long long size = archive ? archive->getCurrentArchiveSize(true) : -1;
    return qMax<qlonglong>(0, size);
}

qlonglong CCacheContext::offlineCacheUsed() const
{
    if (!CTask::getTasksMayStart())
        return 0;
    return COfflineArchiveManager::instance()->getTotalOfflineAvailableCacheSize();
}

QString CCacheContext::displayBytes(const QVariant& bytes_int64) const
{
    if (!bytes_int64.canConvert<qint64>()) {
        klPrintAssert("bytes_int64.canConvert<qint64>()", __FILE__, __LINE__);
        return bytes_int64.toString();
    }
    const qint64 bytes = bytes_int64.value<qint64>();
    if (bytes == -1)
        return tr("Unlimited");
    return CStringHelper::bytesToTextRepresentation(bytes, 0, 'f', 1, QLatin1Char(' '));
}

void CCacheContext::onCurrentArchiveSizeChanged()
{
    emit cacheUsedChanged(cacheUsed());
    emit offlineCacheUsedChanged(offlineCacheUsed());
}
