// The engine's thumbnail: no preview at all (see AThumbnail). It owns its
// private part, which the GUI's subclass may supply with image data.
#pragma once

#include "misc/AThumbnail.h"

#include <memory>

class CCoreThumbnailPrivate;

class CCoreThumbnail : public AThumbnail
{
public:
    CCoreThumbnail();
    // Takes a private part made by a subclass and owns it from here on.
    explicit CCoreThumbnail(CCoreThumbnailPrivate& d);
    ~CCoreThumbnail() override;

    QByteArray toByteArray(Format format) const override;
    bool fromByteArray(const QByteArray& bytes, Format format) override;
    bool createFromFile(const CPath& path, int width, int height) override;

protected:
    CCoreThumbnailPrivate* d_func() const { return d_ptr.get(); }

private:
    std::unique_ptr<CCoreThumbnailPrivate> d_ptr;
};
