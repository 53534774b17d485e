#include "gui/CThumbnail.h"

#include "gui/CThumbnailPrivate.h"

CThumbnailPrivate::CThumbnailPrivate(CThumbnail* owner) : CCoreThumbnailPrivate(owner) {}

CThumbnailPrivate::~CThumbnailPrivate() = default;

void CThumbnailPrivate::clear()
{
    CCoreThumbnailPrivate::clear();
    m_Pixmap = QPixmap();
}

void CThumbnailPrivate::setPixmap(const QPixmap& pixmap)
{
    clear();
    m_Pixmap = pixmap;
}

CThumbnail::CThumbnail() : CCoreThumbnail(*new CThumbnailPrivate(this)) {}

CThumbnail::~CThumbnail() = default;

CThumbnailPrivate* CThumbnail::d() const
{
    return static_cast<CThumbnailPrivate*>(d_func());
}

QPixmap CThumbnail::toPixmap() const
{
    return d()->pixmap();
}
