// Why the display tests cannot draw (empty when the private X server runs).
#pragma once

#include <QString>

QString displayServerMissing();
