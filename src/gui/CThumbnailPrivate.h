// The private part of a CThumbnail: the core part and the picture.
#pragma once

#include "misc/CCoreThumbnailPrivate.h"

#include <QPixmap>

class CThumbnail;

class CThumbnailPrivate : public CCoreThumbnailPrivate
{
public:
    explicit CThumbnailPrivate(CThumbnail* owner);
    ~CThumbnailPrivate() override;

    void clear() override;
    void setPixmap(const QPixmap& pixmap);
    QPixmap pixmap() const { return m_Pixmap; }

private:
    QPixmap m_Pixmap;
};
