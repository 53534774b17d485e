// A user's public profile as the registration server keeps it for other
// users: initials, picture ID, full name, profile e-mail, phone and mobile,
// in the XML form "<puddata>". Other members write these values: unpacked
// profiles are outside text, and a picture ID names a file of the
// profile-picture folder only when it is one single file name.
#pragma once

#include "misc/CPath.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

class CPublicUserData
{
public:
    CPublicUserData() = default;

    // "<puddata>" with one element per field that is set, "" when none is.
    QString packPublicUserData() const;
    // Each field from its element, null when absent; bad XML changes nothing.
    void unpackPublicUserData(const QString& xml);

    QString getInitials() const { return m_Initials; }
    void setInitials(const QString& value) { m_Initials = value; }
    QString getProfilePictureID() const { return m_ProfilePictureID; }
    void setProfilePictureID(const QString& value) { m_ProfilePictureID = value; }
    QString getFullName() const { return m_FullName; }
    void setFullName(const QString& value) { m_FullName = value; }
    QString getProfileEmail() const { return m_ProfileEmail; }
    void setProfileEmail(const QString& value) { m_ProfileEmail = value; }
    QString getPhone() const { return m_Phone; }
    void setPhone(const QString& value) { m_Phone = value; }
    QString getMobile() const { return m_Mobile; }
    void setMobile(const QString& value) { m_Mobile = value; }

    // The record's own escaping: "&" first, then "<", ">", '"' and "'".
    static QString escaped(const QString& value);

    // ---- The profile-picture folder. An ID that is no single file name
    // counts as absent and deletes nothing.
    static void deleteProfilePicture(const QString& pictureID);
    static bool profilePictureExists(const QString& pictureID);
    QUrl getProfilePictureUrl(const QString& pictureID) const;
    static bool reencryptProfilePictures(bool encrypt);
    static bool isPictureFileName(const QString& pictureID);
    // The stored picture's bytes, empty when there is none.
    static QByteArray readProfilePicture(const QString& pictureID);
    // Stores a picture under that ID, whole or not at all.
    static bool writeProfilePicture(const QString& pictureID, const QByteArray& picture);
    // Fetches a user's picture ("getUserBlob") with the owner's public-data
    // secret and stores it; secretRejected on -1013. Logs "Cannot get
    // profile picture" on other failures.
    static bool downloadProfilePicture(const QString& pictureID, const QString& regServerName,
                                       const QString& secret, bool& secretRejected);
    // As above, then the stored bytes; empty on failure.
    static QByteArray getProfilePicture(const QString& pictureID, const QString& regServerName,
                                        const QString& secret, bool& secretRejected);

private:
    static CPath picturePath(const QString& pictureID, bool createFolder);

    QString m_Initials;
    QString m_ProfilePictureID;
    QString m_FullName;
    QString m_ProfileEmail;
    QString m_Phone;
    QString m_Mobile;
};
