#include "transfer/CMultipartFormData.h"

namespace {

const char kDelimiter[] = "-----------------------------7da292a20dc";

} // namespace

QByteArray CMultipartFormData::contentType()
{
    return QByteArrayLiteral("multipart/form-data; boundary=---------------------------7da292a20dc");
}

void CMultipartFormData::appendFormInput(const QString& name, const QString& value)
{
    m_Data += QStringLiteral("%1\r\nContent-Disposition: form-data; name=\"%2\"\r\n\r\n%3\r\n")
                  .arg(QLatin1String(kDelimiter), name, value)
                  .toUtf8();
}

void CMultipartFormData::appendUnescapedFormInput(const QString& name, const QString& value)
{
    appendFormInput(name, value.toHtmlEscaped());
}

void CMultipartFormData::appendFile(const QString& name, const QString& fileName, const QString& contentType,
                                    const QByteArray& data)
{
    m_Data += QStringLiteral("%1\r\nContent-Disposition: form-data; name=\"%2\"; filename=\"%3\"\r\n"
                             "Content-Type: %4\r\n\r\n")
                  .arg(QLatin1String(kDelimiter), name, fileName, contentType)
                  .toUtf8();
    m_Data += data;
    m_Data += "\r\n";
    m_Data += kDelimiter;
    m_Data += "--";
}
