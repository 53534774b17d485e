// The screen lock as the models see it: for now only the news that the
// protection (encryption) of the local installation was switched on or off,
// so that lists which show it can connect to it before anything reports it.
#pragma once

#include <QObject>

class CScreenLockManager : public QObject
{
    Q_OBJECT

public:
    // Made on first use in the application object's thread; lives to the
    // end of the process.
    static CScreenLockManager* instance();

signals:
    void localInstallationEncryptedChanged();

private:
    explicit CScreenLockManager(QObject* parent = nullptr);
};
