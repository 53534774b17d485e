// The Space manager's task that carries out the work of each Space's phase
// and moves Spaces on. For now it stands in its queue like the real one and
// performs nothing: the phase work comes with the Space initialisation.
#pragma once

#include "core/CTask.h"

#include <QObject>

class CSpaceManager;

class CSpacePhaseTask : public QObject, public CTask
{
    Q_OBJECT

public:
    explicit CSpacePhaseTask(CSpaceManager* manager);

    void performTask() override;

private:
    CSpaceManager* m_Manager;
};
