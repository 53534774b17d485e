// The build's label texts: the product's name as the desktop, the settings
// files and the single-instance identifier know it.
#pragma once

#include <QString>

enum KlLabelType {
    // The product label shown to users.
    KLT_ProductLabel = 0,
    // The application name of the process and its single-instance identifier.
    KLT_ApplicationName = 1,
};

QString klLabel(KlLabelType type);
