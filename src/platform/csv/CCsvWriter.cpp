#include "platform/csv/CCsvWriter.h"

#include "kernel/CGlobal.h"

#include <QIODevice>

namespace {
// Rows are gathered into chunks of this many before they go to the device.
constexpr int c_RowsPerChunk = 1000;
} // namespace

CCsvWriter::CCsvWriter(QIODevice* target, const QString& separator, EQuoting quoting)
    : m_Target(target)
    , m_Separator(separator)
    , m_Quoting(quoting)
{
}

bool CCsvWriter::isValidSeparator() const
{
    return !m_Separator.isEmpty() && !m_Separator.contains(QLatin1Char('"')) &&
        !m_Separator.contains(QLatin1Char('\r')) && !m_Separator.contains(QLatin1Char('\n'));
}

void CCsvWriter::appendField(QByteArray& out, const QString& field) const
{
    const bool quote = m_Quoting == Q_Always || field.contains(m_Separator) ||
        field.contains(QLatin1Char('"')) || field.contains(QLatin1Char('\r')) ||
        field.contains(QLatin1Char('\n'));
    if (!quote) {
        out.append(field.toUtf8());
        return;
    }
    QString escaped = field;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    out.append('"');
    out.append(escaped.toUtf8());
    out.append('"');
}

QByteArray CCsvWriter::formatRow(const QStringList& fields) const
{
    QByteArray out;
    const QByteArray separator = m_Separator.toUtf8();
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out.append(separator);
        appendField(out, fields.at(i));
    }
    out.append('\n');
    return out;
}

bool CCsvWriter::writeBytes(const QByteArray& bytes)
{
    if (!m_Target || !m_Target->isWritable()) {
        KL_WARNING << "CSV target is not open for writing";
        return false;
    }
    if (m_Target->write(bytes) != bytes.size()) {
        KL_WARNING << "Failed to write CSV rows:" << m_Target->errorString();
        return false;
    }
    return true;
}

bool CCsvWriter::writeRow(const QStringList& fields)
{
    return writeRows(QList<QStringList>{fields});
}

bool CCsvWriter::writeRows(const QList<QStringList>& rows)
{
    if (!isValidSeparator()) {
        KL_WARNING << "Unusable CSV separator" << m_Separator;
        return false;
    }
    QByteArray chunk;
    int inChunk = 0;
    for (const QStringList& row : rows) {
        chunk.append(formatRow(row));
        if (++inChunk == c_RowsPerChunk) {
            if (!writeBytes(chunk))
                return false;
            chunk.clear();
            inChunk = 0;
        }
    }
    return chunk.isEmpty() || writeBytes(chunk);
}
