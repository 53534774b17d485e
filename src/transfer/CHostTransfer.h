// Carries out one operation against a storage server, for example one blob
// upload or download. Queue records keep a guarded pointer to the instance
// that runs their job.
#pragma once

#include <QObject>

class CHostTransfer : public QObject
{
    Q_OBJECT

public:
    explicit CHostTransfer(QObject* parent = nullptr) : QObject(parent) {}
};
