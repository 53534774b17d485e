// The recovery of a damaged database file, asked for by the setting
// "perform-db-recovery" and run at the start before the database service
// opens the file.
//
// It works on a copy: the file (with its -wal) is copied, every table is
// read from the copy into a new file through its own stored statement, row
// by row in rowid order, and a stretch of rows that cannot be read (a
// damaged page) is stepped over to the next readable row; the indices,
// views and triggers are made anew, the AUTOINCREMENT counters carried
// over. Only once the new file has passed "PRAGMA integrity_check" does it
// take the database's place; the original files are then kept beside it
// under a name of their own ("<name>.damaged-<time>"), never deleted. On
// any failure the original files stay as they were and the copies go.
#pragma once

#include <QString>
#include <QStringList>

class CDatabaseRecovery
{
public:
    struct CResult
    {
        bool recovered = false;
        // What happened, in the person's words (the program's language).
        QString text;
        // Rows carried over, tables read, and what could not be read
        // ("tbl_file: rows after 120 up to 171", "tbl_x: nothing").
        qint64 rows = 0;
        int tables = 0;
        QStringList unreadable;
        // The tables of which rows were lost (under their own names), for
        // the start to decide what the losses mean.
        QStringList tablesWithLoss;
        // Where the original files were set aside.
        QString keptAs;
    };

    // Recovers the database file at `path`. The file must not be open in
    // this process.
    static CResult recover(const QString& path);
};
