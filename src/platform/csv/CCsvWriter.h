// Writes rows of text fields as CSV: UTF-8 without byte-order mark, fields
// joined by the caller's separator, "\"" as text delimiter with quotes inside
// a field doubled, every row ended by a line feed.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QIODevice;

class CCsvWriter
{
    Q_GADGET
public:
    enum EQuoting {
        // Only fields holding the separator, a quote, CR or LF are enclosed.
        Q_WhenNeeded,
        // Every field is enclosed, the empty ones and the header too.
        Q_Always,
    };
    Q_ENUM(EQuoting)

    // The writer does not own `target`; it must be open for writing while
    // rows are written. The separator must be non-empty and hold no quote,
    // CR or LF, otherwise nothing is written.
    CCsvWriter(QIODevice* target, const QString& separator, EQuoting quoting = Q_WhenNeeded);

    bool isValidSeparator() const;

    // Writes one row, or many rows in chunks; false when the separator is
    // unusable, the target is missing or not writable, or a write fell short.
    bool writeRow(const QStringList& fields);
    bool writeRows(const QList<QStringList>& rows);

    // The bytes of one row, line feed included.
    QByteArray formatRow(const QStringList& fields) const;

private:
    void appendField(QByteArray& out, const QString& field) const;
    bool writeBytes(const QByteArray& bytes);

    QIODevice* m_Target;
    QString m_Separator;
    EQuoting m_Quoting;
};
