#include "transfer/CTempFileHandler.h"

#include "fs/CDir.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CPath.h"

#include <QTemporaryFile>

KL_DEFINE_SINGLETON(CTempFileHandler, klTempFileHandler)

CTempFileHandler::CTempFileHandler() { initialize(); }

CTempFileHandler::~CTempFileHandler() = default;

void CTempFileHandler::initialize()
{
    CSettings* settings = sSettings();
    if (!settings) {
        KL_ASSERT_MSG(settings, "ok");
        return;
    }
    const CPath folder = settings->getLocalTransferInTmpFolder();
    bool ok = false;
    if (CDir(folder).exists())
        ok = CDir().mkempty(folder, true);
    else
        ok = CDir().mkpath(folder);
    KL_ASSERT_MSG(ok, "ok");
}

QTemporaryFile* CTempFileHandler::newTempFile()
{
    CSettings* settings = sSettings();
    const CPath folder = settings ? settings->getLocalTransferInTmpFolder() : CPath();
    const bool ok = !folder.isEmpty() && (CDir(folder).exists() || CDir().mkpath(folder));
    if (!ok) {
        KL_ASSERT_MSG(ok, "ok");
        return nullptr;
    }
    return new QTemporaryFile(folder.absolutePathAndName(true) + QLatin1String(s_Template));
}
