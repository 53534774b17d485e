// The start-up object: runs the boot and stop sequences on the kernel thread
// and shows the progress of the start.
#pragma once

#include <QObject>
#include <QString>

class CStartUp : public QObject
{
    Q_OBJECT

public:
    explicit CStartUp(QObject* parent = nullptr);
    ~CStartUp() override;

    // Shows a progress text of the start; the base writes it to the log.
    virtual void showStartupMessage(QString text);
};
