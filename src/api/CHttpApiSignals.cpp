#include "api/CHttpApiSignals.h"

#include <QGlobalStatic>

Q_GLOBAL_STATIC(CHttpApiSignals, s_HttpApiSignals)

CHttpApiSignals* CHttpApiSignals::instance() { return s_HttpApiSignals(); }

bool CHttpApiSignals::exists() { return s_HttpApiSignals.exists(); }

bool CHttpApiSignals::isDestroyed() { return s_HttpApiSignals.isDestroyed(); }
