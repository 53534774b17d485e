// The GUI's thumbnail: the core thumbnail with its picture as a pixmap. On
// Linux the core makes none, so toPixmap() stays null and the QML shows the
// file-type icon instead.
#pragma once

#include "misc/CCoreThumbnail.h"

#include <QPixmap>

class CThumbnailPrivate;

class CThumbnail : public CCoreThumbnail
{
public:
    CThumbnail();
    ~CThumbnail() override;

    QPixmap toPixmap() const;

private:
    CThumbnailPrivate* d() const;
};
