// The local database as a whole: starting prepares the folder for SQLite's
// temporary files, stopping closes every thread's connection and removes it.
#pragma once

#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"
#include "misc/CPath.h"

#include <QObject>
#include <QString>

class CDataBase : public QObject, public CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CDataBase)

protected:
    CDataBase() = default;

public:
    bool startUp();
    bool shutDown(bool force);
    bool kill();
    bool isRunning() const;
    bool getServerVersion(QString& version);

    const CPath& sqlTempFolder() const { return m_SQLTempFolder; }

private:
    CPath m_SQLTempFolder;
};
