// A user's profile as it is handed between the address book, Space members
// and the account record: five texts, compared field by field.
#pragma once

#include <QString>

class CUserProfile
{
public:
    CUserProfile() = default;
    CUserProfile(const QString& fullName, const QString& email, const QString& phone, const QString& mobile,
                 const QString& notes)
        : m_FullName(fullName), m_Email(email), m_Phone(phone), m_Mobile(mobile), m_Notes(notes)
    {
    }

    const QString& getFullName() const { return m_FullName; }
    const QString& getEmail() const { return m_Email; }
    const QString& getPhone() const { return m_Phone; }
    const QString& getMobile() const { return m_Mobile; }
    const QString& getNotes() const { return m_Notes; }

    bool operator==(const CUserProfile& other) const
    {
        return m_FullName == other.m_FullName && m_Email == other.m_Email && m_Phone == other.m_Phone &&
               m_Mobile == other.m_Mobile && m_Notes == other.m_Notes;
    }
    bool operator!=(const CUserProfile& other) const { return !(*this == other); }

private:
    QString m_FullName;
    QString m_Email;
    QString m_Phone;
    QString m_Mobile;
    QString m_Notes;
};
