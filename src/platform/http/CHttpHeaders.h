// A table of HTTP header lines. Names compare without regard to case; the
// parser stores request names in lower case, responses keep the case their
// writer gave so the wire shows it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QVector>

class CHttpHeaders
{
public:
    using Entry = QPair<QByteArray, QByteArray>;

    bool isEmpty() const { return m_Entries.isEmpty(); }
    int size() const { return m_Entries.size(); }

    bool contains(const QByteArray& name) const;
    QByteArray value(const QByteArray& name, const QByteArray& defaultValue = QByteArray()) const;
    QList<QByteArray> names() const;
    const QVector<Entry>& entries() const { return m_Entries; }

    // Replaces the value of an existing line of that name, else appends one.
    void set(const QByteArray& name, const QByteArray& value);
    // Joins a repeated line onto the first one, as HTTP allows for list
    // headers; appends a new line when the name is new.
    void combine(const QByteArray& name, const QByteArray& value, const QByteArray& separator);
    bool remove(const QByteArray& name);
    void clear() { m_Entries.clear(); }

    // True when the comma-separated value of the header holds the token,
    // compared without regard to case ("Connection: keep-alive, Upgrade").
    bool hasToken(const QByteArray& name, const QByteArray& token) const;

    // A name is an RFC 7230 token; a value holds no CR, LF or NUL. Everything
    // written to the wire passes these checks, so no caller can split a
    // response by smuggling a line break into a header.
    static bool isValidName(const QByteArray& name);
    static bool isValidValue(const QByteArray& value);

private:
    int indexOf(const QByteArray& name) const;

    QVector<Entry> m_Entries;
};
