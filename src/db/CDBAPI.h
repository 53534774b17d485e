// The statement catalogue: every statement over the tables, made on the
// calling thread's connection. Stateless; make one on the stack per use.
#pragma once

#include "db/CDBQuery.h"
#include "kernel/CKernel.h"

#include <QString>

class CDBAPI : public CKernel
{
public:
    CDBAPI() = default;
    virtual ~CDBAPI();

    // Runs "PRAGMA <text>" on this thread's connection. The text must be a
    // code constant. Without a connection: an empty query, ok untouched.
    CDBQuery pragma(const QString& text, bool* ok);
};
