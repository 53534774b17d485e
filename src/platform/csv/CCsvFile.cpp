#include "platform/csv/CCsvFile.h"

#include "kernel/CGlobal.h"

CCsvFile::CCsvFile(const QString& path, const QString& separator, CCsvWriter::EQuoting quoting)
    : m_File(path)
    , m_Writer(&m_File, separator, quoting)
{
}

bool CCsvFile::open()
{
    if (!m_Writer.isValidSeparator()) {
        KL_WARNING << "Unusable CSV separator for" << m_File.fileName();
        return false;
    }
    if (!m_File.open(QIODevice::WriteOnly)) {
        KL_WARNING << "Cannot create CSV file" << m_File.fileName() << m_File.errorString();
        return false;
    }
    m_Failed = false;
    return true;
}

bool CCsvFile::writeRow(const QStringList& fields)
{
    return writeRows(QList<QStringList>{fields});
}

bool CCsvFile::writeRows(const QList<QStringList>& rows)
{
    if (m_Failed)
        return false;
    m_Failed = !m_Writer.writeRows(rows);
    return !m_Failed;
}

bool CCsvFile::commit()
{
    if (!m_File.isOpen())
        return false;
    if (m_Failed) {
        m_File.cancelWriting();
        m_File.commit(); // drops the temporary file
        return false;
    }
    if (!m_File.commit()) {
        KL_WARNING << "Cannot write CSV file" << m_File.fileName() << m_File.errorString();
        return false;
    }
    return true;
}

QString CCsvFile::errorString() const
{
    return m_File.errorString();
}

bool CCsvFile::write(const QString& path, const QStringList& header, const QList<QStringList>& rows,
                     const QString& separator, CCsvWriter::EQuoting quoting)
{
    CCsvFile file(path, separator, quoting);
    if (!file.open())
        return false;
    if (!header.isEmpty() && !file.writeRow(header))
        return false;
    return file.writeRows(rows) && file.commit();
}
