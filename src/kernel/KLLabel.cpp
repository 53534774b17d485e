#include "kernel/KLLabel.h"

// The hidden home folder ".moravelle" carries the same name in lower case.
QString klLabel(KlLabelType type)
{
    switch (type) {
    case KLT_ProductLabel:
    case KLT_ApplicationName:
        return QStringLiteral("Moravelle");
    }
    return QString();
}
