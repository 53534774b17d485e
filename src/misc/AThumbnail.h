// A small preview image of a file. The engine makes no previews: every
// operation fails or gives nothing, and the GUI's image provider, which
// builds on CCoreThumbnail, then shows no preview. The interface is fixed
// so the provider does not change when previews come.
#pragma once

#include "misc/CPath.h"

#include <QByteArray>

class AThumbnail
{
public:
    // Encodings a thumbnail could be turned into; none is implemented.
    enum Format { F_None = 0, F_PNG = 1, F_JPEG = 2 };

    AThumbnail() = default;
    virtual ~AThumbnail();
    AThumbnail(const AThumbnail&) = delete;
    AThumbnail& operator=(const AThumbnail&) = delete;

    virtual QByteArray toByteArray(Format format) const;
    virtual bool fromByteArray(const QByteArray& bytes, Format format);
    // False when there is no preview; nothing is read then.
    virtual bool createFromFile(const CPath& path, int width, int height);
};
