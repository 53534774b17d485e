#include "RegServerCom/DumpFile.h"

#include "fs/CFile.h"

bool DumpFile::setError(CFile& file, CSErrorBuffer& errors, const QString& message, bool close)
{
    QString text = file.error() != QFileDevice::NoError ? file.errorString() : QString();
    if (text.isEmpty())
        text = message;
    errors.setError(-1, "%s: %s", text.toUtf8().constData(), m_Path.absolutePathAndName().toUtf8().constData());
    if (close)
        file.close();
    return false;
}

bool DumpFile::writeFile(const QByteArray& data, CSErrorBuffer& errors)
{
    CFile file(m_Path);
    // The whole-file write: the old content stays until the new one is
    // synced, whatever fails on the way.
    if (!file.writeFile(data))
        return setError(file, errors, QStringLiteral("Write failed"), true);
    return true;
}

bool DumpFile::writeFile(CSVarbin data, CSErrorBuffer& errors)
{
    return writeFile(data.copyAsByteArray(), errors);
}

QByteArray DumpFile::readFile(CSErrorBuffer& errors)
{
    CFile file(m_Path);
    if (!file.exists()) {
        errors.setFileNotFound();
        return QByteArray();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        setError(file, errors, QStringLiteral("Open failed"), false);
        return QByteArray();
    }
    QByteArray bytes = file.readAll();
    file.close();
    // An empty file reads as empty bytes, not as a failure.
    if (bytes.isNull())
        bytes = QByteArray("");
    return bytes;
}

bool DumpFile::readFile(CSVarbin* out, CSErrorBuffer& errors)
{
    CFile file(m_Path);
    if (!file.exists()) {
        errors.setFileNotFound();
        return false;
    }
    if (!file.open(QIODevice::ReadOnly))
        return setError(file, errors, QStringLiteral("Open failed"), false);
    const QByteArray bytes = file.readAll();
    if (!out->setData(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size())) {
        errors.setOutOfMemory("DumpFile::readFile");
        file.close();
        return false;
    }
    file.close();
    return true;
}
