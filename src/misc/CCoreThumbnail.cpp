#include "misc/CCoreThumbnail.h"

#include "misc/CCoreThumbnailPrivate.h"

CCoreThumbnailPrivate::~CCoreThumbnailPrivate() = default;

void CCoreThumbnailPrivate::clear() {}

CCoreThumbnail::CCoreThumbnail()
    : d_ptr(new CCoreThumbnailPrivate(this))
{
}

CCoreThumbnail::CCoreThumbnail(CCoreThumbnailPrivate& d)
    : d_ptr(&d)
{
    d_ptr->q_ptr = this;
}

CCoreThumbnail::~CCoreThumbnail() = default;

QByteArray CCoreThumbnail::toByteArray(Format) const
{
    return QByteArray();
}

bool CCoreThumbnail::fromByteArray(const QByteArray&, Format)
{
    return false;
}

bool CCoreThumbnail::createFromFile(const CPath&, int, int)
{
    return false;
}
