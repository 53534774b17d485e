// The private part of a CCoreThumbnail. The engine's part holds no image;
// the GUI's subclass adds the image data and clears it in clear().
#pragma once

class CCoreThumbnail;

class CCoreThumbnailPrivate
{
public:
    explicit CCoreThumbnailPrivate(CCoreThumbnail* owner = nullptr) : q_ptr(owner) {}
    virtual ~CCoreThumbnailPrivate();
    CCoreThumbnailPrivate(const CCoreThumbnailPrivate&) = delete;
    CCoreThumbnailPrivate& operator=(const CCoreThumbnailPrivate&) = delete;

    virtual void clear();

    CCoreThumbnail* q_ptr;  // the thumbnail that owns this part
};
