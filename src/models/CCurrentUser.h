// The logged-in user as the QML profile screens see it: name, initials,
// e-mail address, phone numbers, profile picture, storage on the user's own
// cloud server and whether Spaces may be created. It keeps no copy of the
// account: every property is read from the registration client, the Space
// manager or the action validator when QML reads it, and the object only
// announces when a value may have changed.
//
// Changes go to the registration client on FETCH, so that server requests and
// image encoding never block the window; outcomes come back as signals on the
// main thread and as alerts.
#pragma once

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class CCurrentUser : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY userChanged)
    Q_PROPERTY(QString initials READ initials NOTIFY userChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY userChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY userChanged)
    Q_PROPERTY(QString mobile READ mobile WRITE setMobile NOTIFY userChanged)
    Q_PROPERTY(QUrl image READ image NOTIFY userChanged)
    Q_PROPERTY(quint64 usedQuota READ usedQuota NOTIFY myCloudServerChanged)
    Q_PROPERTY(quint64 totalQuota READ totalQuota NOTIFY myCloudServerChanged)
    Q_PROPERTY(bool canCreateSpace READ canCreateSpace NOTIFY canCreateSpaceChanged)
    Q_PROPERTY(bool isInboxUser READ isInboxUser NOTIFY userChanged)

public:
    // The delay that gathers changed Spaces into one storage refresh.
    static const int s_MyCloudServerDelayMs = 30000;

    explicit CCurrentUser(QObject* parent = nullptr);
    ~CCurrentUser() override;

    QString name() const;
    QString initials() const;
    QString email() const;
    QString phone() const;
    QString mobile() const;
    QUrl image() const;
    quint64 usedQuota() const;
    quint64 totalQuota() const;
    bool canCreateSpace() const;
    bool isInboxUser() const;

    Q_INVOKABLE void setName(const QString& name);
    Q_INVOKABLE void setPhone(const QString& phone);
    Q_INVOKABLE void setMobile(const QString& mobile);
    Q_INVOKABLE void setEmail(const QString& email);
    Q_INVOKABLE void getTempPassword();
    Q_INVOKABLE void setPassword(const QString& oldPassword, const QString& newPassword, bool isTemp);
    Q_INVOKABLE void setProfilePicture(const QPixmap& image);
    Q_INVOKABLE void setProfilePictureFromPath(const QUrl& fileUrl);
    // A picture file chosen in the open dialog, as a URL for
    // setProfilePictureFromPath; empty when the person cancels.
    Q_INVOKABLE QUrl choosePictureFile() const;
    Q_INVOKABLE void clearProfilePicture();
    // The account logs out of this program (its stored login is forgotten)
    // and the program ends: the run keeps the account's data open, so
    // another account can log in only after the next start.
    Q_INVOKABLE void logOutOfProgram();

    // Ends the program; empty for the application's own quit. For tests.
    static std::function<void()> s_QuitProgram;

    // The same on the image itself, for callers without a pixmap.
    void setProfileImage(const QImage& image);

    // Whether an address passes the check before a change is sent: one
    // "@" part and a dot after it, with no blank, line break or control
    // character anywhere.
    static bool isAcceptableEmail(const QString& email);

    // The time that gathers changed Spaces (tests shorten it).
    void setMyCloudServerDelay(int ms) { m_MyCloudServerTimer.setInterval(ms); }

signals:
    void userChanged();
    void myCloudServerChanged();
    void tempPasswordSent();
    void passwordChanged();
    void canCreateSpaceChanged();

protected slots:
    void onAddressChanged(quint32 addressID);

private slots:
    void throttleMyCloudServerChanged();

private:
    enum ProfileField
    {
        PF_Name,
        PF_Phone,
        PF_Mobile
    };
    void saveProfileField(ProfileField field, const QString& value);
    quint64 myCloudServerFigure(int statisticType) const;

    // The address whose change request runs; read and written on FETCH only.
    std::shared_ptr<QString> m_EmailChangeInProgress;
    QTimer m_MyCloudServerTimer;
};
