#include "models/CFetchKeyMetaTypes.h"

#include "kernel/CGlobal.h"
#include "models/CActivityFetchKey.h"
#include "models/CModelDataFetcher.h"
#include "models/CReadConfirmationFetchKey.h"
#include "models/CTransferListModel.h"

static void registerFetchKeyType(bool registered)
{
    if (!registered)
        klPrintAssert("ok", __FILE__, __LINE__);
}

void registerFetchKeyMetaTypes()
{
    CActivityID::registerMetaType();
    qRegisterMetaType<ActivityIDSet>("ActivityIDSet");
    registerFetchKeyType(registerModelKeyType<CActivityFetchKey>("CActivityFetchKey"));
    registerFetchKeyType(registerModelKeyType<CReadConfirmationFetchKey>("CReadConfirmationFetchKey"));
    registerFetchKeyType(registerModelKeyType<CTransferActivityFetchKey>("CTransferActivityFetchKey"));
}
