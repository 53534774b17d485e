// The look-ups of files by file key that the JSON API and the inbox upload
// answer share.
#include "api/CApiResponse.h"

#include "core/CGuiItemCache.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePathKey.h"
#include "db/CDBFile.h"
#include "kernel/CKernel.h"

Cont<QVariant> CApiResponse::checkFileKeyCont(const CSpacePathKey& key)
{
    // The key's own form decides first: a request without a Space or path
    // learns that, not whether some Space exists.
    if (!key.isValid())
        return jsonErrorCont<QVariant>(InvalidFileKey, QString());
    CSpaceManager* spaces = CKernel::sSpaceManager();
    if (!spaces || !spaces->getAllSpaceIDs().contains(key.getSpaceID()))
        return jsonErrorCont<QVariant>(UnknownSpace, QString());
    return pure<Cont>(QVariant());
}

Cont<CDBFile> CApiResponse::getFileByFileKeyCont(const CSpacePathKey& key)
{
    QPointer<CApiResponse> self(this);
    return checkFileKeyCont(key) >> [self, key]() {
        if (!self)
            return stopCont<CDBFile>();
        CGuiItemCache* cache = CGuiItemCache::instance();
        const CDBFile file = cache ? cache->getFile(key) : CDBFile();
        if (!file.isValid(true))
            return self->jsonErrorCont<CDBFile>(InvalidFileKey, tr("File not found"));
        return pure<Cont>(file);
    };
}
