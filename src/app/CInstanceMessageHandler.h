// Reacts to the single-instance messages of later processes while the
// screen manager, which shows the views they ask for, does not exist: a
// shut-down request quits, everything else is logged.
#pragma once

#include <QObject>
#include <QString>

class CInstanceMessageHandler : public QObject
{
    Q_OBJECT

public:
    explicit CInstanceMessageHandler(QObject* parent = nullptr);

public slots:
    void onMessageReceived(const QString& message);
};
