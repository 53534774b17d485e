// The QML face of the device's photo albums and camera. This desktop has no
// media back end: every question is answered with NotDetermined or an empty
// value, every request does nothing and no signal is ever emitted, so that
// QML written against "NativeMediaPicker" loads and runs. The albums and
// media models, their fetchers and the asynchronous image provider carry a
// back end's data; here the picker makes none of them.
#pragma once

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QVariant>

#include <memory>

class CImageProvider;
class CNativeAlbumsModel;
class CNativeMediaModel;
class CNativeMediaPickerPrivate;

class CNativeMediaPicker : public QObject
{
    Q_OBJECT

public:
    enum AuthorizationStatus
    {
        NotDetermined = 0,
        Restricted = 1,
        Denied = 2,
        Authorized = 3
    };
    Q_ENUM(AuthorizationStatus)

    enum AuthorizationType
    {
        PhotoAlbum = 0,
        Camera = 1
    };
    Q_ENUM(AuthorizationType)

    enum MediaType
    {
        Photo = 1,
        Video = 2,
        All = 3
    };
    Q_DECLARE_FLAGS(MediaTypes, MediaType)
    Q_FLAG(MediaTypes)

    CNativeMediaPicker();
    ~CNativeMediaPicker() override;

    Q_INVOKABLE QVariant getAlbumRootID() const;
    Q_INVOKABLE CNativeMediaPicker::AuthorizationStatus authorizationStatus(CNativeMediaPicker::AuthorizationType type) const;
    Q_INVOKABLE CNativeMediaPicker::AuthorizationStatus requestAuthorization(CNativeMediaPicker::AuthorizationType type);
    Q_INVOKABLE void setDefaultThumbnailSize(const QSize& size);
    Q_INVOKABLE QPixmap getTakenPhoto() const;
    Q_INVOKABLE QPixmap getPixmap(const QVariant& id) const;
    Q_INVOKABLE QPixmap getFetchedImageAsPixmap(const QVariant& id) const;
    Q_INVOKABLE QImage getFetchedImage(const QVariant& id) const;
    Q_INVOKABLE void fetchImage(const QVariant& id);

    QSize defaultThumbnailSize() const;
    CNativeAlbumsModel* getAlbumModel() const;
    CNativeMediaModel* getMediaModel() const;
    CImageProvider* getImageProvider() const;

public slots:
    void refreshAlbums(const QVariant& id = QVariant(), CNativeMediaPicker::MediaTypes mediaTypes = All);
    void refreshMedia(const QVariant& id = QVariant(), CNativeMediaPicker::MediaTypes mediaTypes = All);
    void importSelectedMedia(uint spaceID, const QString& spacePath);
    void importFromCamera(uint spaceID, const QString& spacePath, CNativeMediaPicker::MediaTypes mediaTypes = All);
    void importFromFS(uint spaceID, const QString& spacePath, uint folderID = 0);
    void importFromLocation(uint spaceID, const QString& spacePath);
    void createBrightdeskFile(uint spaceID, const QString& spacePath);
    void takePhoto();
    void clearTakenPhoto();
    void clearCache();

signals:
    void authorizationStatusChanged(CNativeMediaPicker::AuthorizationStatus status);
    void authorized();
    void denied();
    void photoTaken(bool result);
    void imageFetched(QVariant id, bool ok);

private:
    std::unique_ptr<CNativeMediaPickerPrivate> d;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CNativeMediaPicker::MediaTypes)
