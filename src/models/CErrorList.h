// The errors the error panel of the main window shows: one list for the
// whole program, with a current entry the panel steps through. QML reaches
// it as "_errorList"; the screens and the Space list fill it.
#pragma once

#include "kernel/CSingleton.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

// One entry: an icon of the theme (empty for none), a title, a code (0 for
// none) and an explanation (may be empty).
class CErrorInfo
{
public:
    CErrorInfo() = default;
    CErrorInfo(const QString& icon, const QString& error, int code, const QString& info)
        : icon(icon), error(error), code(code), info(info)
    {
    }
    bool operator==(const CErrorInfo& other) const
    {
        return icon == other.icon && error == other.error && code == other.code && info == other.info;
    }

    QString icon;
    QString error;
    int code = 0;
    QString info;
};
Q_DECLARE_METATYPE(CErrorInfo)

class CErrorList : public QObject
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CErrorList)
    Q_PROPERTY(int count READ count NOTIFY errorChanged)
    Q_PROPERTY(int index READ index NOTIFY errorChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY errorChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(int code READ code NOTIFY errorChanged)
    Q_PROPERTY(QString info READ info NOTIFY errorChanged)

public:
    int count() const { return m_Errors.size(); }
    int index() const { return m_Index; }
    // The members of the current entry; empty texts and 0 for an empty list.
    QString icon() const { return current().icon; }
    QString error() const { return current().error; }
    int code() const { return current().code; }
    QString info() const { return current().info; }

    Q_INVOKABLE void showError(const QString& icon, const QString& error, int code, const QString& info);
    // Step to the next or previous entry; nothing past either end.
    Q_INVOKABLE void next();
    Q_INVOKABLE void prev();

    // Not for QML: each showing replaces the whole list.
    void setError(const CErrorInfo& info);
    void setErrors(const QList<CErrorInfo>& errors);

signals:
    void errorChanged();

protected:
    CErrorList() = default;

private:
    CErrorInfo current() const;

    QList<CErrorInfo> m_Errors;
    int m_Index = 0;  // always a valid entry while the list is not empty
};
