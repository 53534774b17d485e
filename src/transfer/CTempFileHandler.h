// The process-wide source of the temporary files that logs are downloaded
// into, in the transfer-in temporary folder. The first use empties that
// folder, so files an earlier run left behind go.
#pragma once

#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"

class QTemporaryFile;

class CTempFileHandler : private CKernel
{
    KL_DECLARE_SINGLETON(CTempFileHandler)

public:
    static constexpr const char* s_Template = "kl2_protocol_temp.XXXXXX";

    void initialize();
    // Not opened yet; the caller opens it (which creates the file) and owns
    // it. Null when the folder cannot be made.
    QTemporaryFile* newTempFile();

protected:
    CTempFileHandler();
    virtual ~CTempFileHandler();
};
