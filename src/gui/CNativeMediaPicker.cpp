#include "gui/CNativeMediaPicker.h"

#include "gui/AlbumFetchKey.h"
#include "gui/CNativeAlbumsModel.h"
#include "gui/CNativeMediaModel.h"
#include "gui/CNativeMediaPickerPrivate.h"
#include "gui/MediaFetchKey.h"

CNativeMediaPickerPrivate::~CNativeMediaPickerPrivate() = default;

CNativeMediaPicker::CNativeMediaPicker() : QObject(nullptr), d(new CNativeMediaPickerPrivate(this))
{
    qRegisterMetaType<AlbumFetchKey>("AlbumFetchKey");
    qRegisterMetaType<MediaFetchKey>("MediaFetchKey");
}

CNativeMediaPicker::~CNativeMediaPicker() = default;

QVariant CNativeMediaPicker::getAlbumRootID() const
{
    return QVariant();
}

CNativeMediaPicker::AuthorizationStatus CNativeMediaPicker::authorizationStatus(AuthorizationType) const
{
    return NotDetermined;
}

CNativeMediaPicker::AuthorizationStatus CNativeMediaPicker::requestAuthorization(AuthorizationType)
{
    // Nobody to ask on this desktop.
    return NotDetermined;
}

void CNativeMediaPicker::setDefaultThumbnailSize(const QSize& size)
{
    d->m_DefaultThumbnailSize = size;
}

QSize CNativeMediaPicker::defaultThumbnailSize() const
{
    return d->m_DefaultThumbnailSize;
}

QPixmap CNativeMediaPicker::getTakenPhoto() const
{
    return d->m_TakenPhoto;
}

QPixmap CNativeMediaPicker::getPixmap(const QVariant&) const
{
    return QPixmap();
}

QPixmap CNativeMediaPicker::getFetchedImageAsPixmap(const QVariant&) const
{
    return QPixmap();
}

QImage CNativeMediaPicker::getFetchedImage(const QVariant&) const
{
    return QImage();
}

void CNativeMediaPicker::fetchImage(const QVariant&) {}

CNativeAlbumsModel* CNativeMediaPicker::getAlbumModel() const
{
    return d->m_AlbumsModel;
}

CNativeMediaModel* CNativeMediaPicker::getMediaModel() const
{
    return d->m_MediaModel;
}

CImageProvider* CNativeMediaPicker::getImageProvider() const
{
    return d->m_ImageProvider;
}

void CNativeMediaPicker::refreshAlbums(const QVariant&, MediaTypes mediaTypes)
{
    // Without a back end there is no model, and nothing to refresh.
    if (!d->m_AlbumsModel)
        return;
    d->m_AlbumsModel->clear();
    AlbumFetchKey key;
    key.mediaTypes = mediaTypes;
    d->m_AlbumsModel->refresh(QVariant::fromValue(key));
}

void CNativeMediaPicker::refreshMedia(const QVariant&, MediaTypes mediaTypes)
{
    if (!d->m_MediaModel)
        return;
    d->m_MediaModel->clear();
    d->m_MediaModel->clearSelection();
    MediaFetchKey key;
    key.mediaTypes = mediaTypes;
    d->m_MediaModel->refresh(QVariant::fromValue(key));
}

void CNativeMediaPicker::importSelectedMedia(uint, const QString&) {}

void CNativeMediaPicker::importFromCamera(uint, const QString&, MediaTypes) {}

void CNativeMediaPicker::importFromFS(uint, const QString&, uint) {}

void CNativeMediaPicker::importFromLocation(uint, const QString&) {}

void CNativeMediaPicker::createBrightdeskFile(uint, const QString&) {}

void CNativeMediaPicker::takePhoto() {}

void CNativeMediaPicker::clearTakenPhoto()
{
    d->m_TakenPhoto = QPixmap();
}

void CNativeMediaPicker::clearCache() {}
