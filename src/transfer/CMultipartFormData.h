// The body of a "multipart/form-data" POST with one fixed boundary: any
// number of text fields, then at most one file, which closes the body.
#pragma once

#include <QByteArray>
#include <QString>

class CMultipartFormData
{
public:
    // The value of the request's Content-Type header for this body.
    static QByteArray contentType();

    void appendFormInput(const QString& name, const QString& value);
    // The value escaped for HTML first.
    void appendUnescapedFormInput(const QString& name, const QString& value);
    void appendFile(const QString& name, const QString& fileName, const QString& contentType,
                    const QByteArray& data);

    const QByteArray& data() const { return m_Data; }
    // A body built before, as its bytes.
    static CMultipartFormData fromEncoded(const QByteArray& data)
    {
        CMultipartFormData form;
        form.m_Data = data;
        return form;
    }

private:
    QByteArray m_Data;
};
