#include "misc/AThumbnail.h"

AThumbnail::~AThumbnail() = default;

QByteArray AThumbnail::toByteArray(Format) const
{
    return QByteArray();
}

bool AThumbnail::fromByteArray(const QByteArray&, Format)
{
    return false;
}

bool AThumbnail::createFromFile(const CPath&, int, int)
{
    return false;
}
