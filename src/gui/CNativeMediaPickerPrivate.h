// What a media back end would keep for its picker; on this desktop the
// models and the provider stay null.
#pragma once

#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QSize>
#include <QVariant>

class CImageProvider;
class CNativeAlbumsModel;
class CNativeMediaModel;
class CNativeMediaPicker;

class CNativeMediaPickerPrivate
{
public:
    explicit CNativeMediaPickerPrivate(CNativeMediaPicker* picker) : m_Picker(picker) {}
    virtual ~CNativeMediaPickerPrivate();

    CNativeMediaPicker* m_Picker;
    CNativeAlbumsModel* m_AlbumsModel = nullptr;
    CNativeMediaModel* m_MediaModel = nullptr;
    CImageProvider* m_ImageProvider = nullptr;
    QPixmap m_TakenPhoto;
    QSize m_DefaultThumbnailSize{-1, -1};
    QMap<QVariant, QImage> m_FetchedImages;
};
