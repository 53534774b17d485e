// A CSV file written whole or not at all: rows go to a temporary file beside
// the target, which replaces the target only on commit(). A file that is
// dropped without commit() leaves the earlier file (if any) as it was.
#pragma once

#include "platform/csv/CCsvWriter.h"

#include <QSaveFile>

class CCsvFile
{
public:
    CCsvFile(const QString& path, const QString& separator, CCsvWriter::EQuoting quoting = CCsvWriter::Q_WhenNeeded);

    // Starts the temporary file; false when it cannot be created (missing
    // folder, no permission) or the separator is unusable.
    bool open();
    bool writeRow(const QStringList& fields);
    bool writeRows(const QList<QStringList>& rows);
    // Replaces the target with what was written; false, and the target is
    // left untouched, when any write before failed or the rename fails.
    bool commit();
    QString errorString() const;

    // One call for a file written at once: header (when not empty) and rows.
    static bool write(const QString& path, const QStringList& header, const QList<QStringList>& rows,
                      const QString& separator, CCsvWriter::EQuoting quoting = CCsvWriter::Q_WhenNeeded);

private:
    QSaveFile m_File;
    CCsvWriter m_Writer;
    bool m_Failed = false;
};
