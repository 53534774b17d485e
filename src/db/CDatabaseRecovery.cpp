#include "db/CDatabaseRecovery.h"

#include "db/CDBCollations.h"
#include "kernel/CGlobal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <sqlite3.h>

#include <unistd.h>

#include <limits>
#include <utility>
#include <vector>

namespace {

// The words are kept with the database start's, which shows them.
QString recoveryText(const char* text) { return QCoreApplication::translate("CDataBaseStart", text); }

// The prefix of a table that an interrupted rebuild left (as the schema
// upgrade names them).
const QString kRecoveryTempPrefix = QStringLiteral("temp");
const char* const kRecoveryCompanions[] = {"-wal", "-shm"};

// An open SQLite file, closed at the end of its scope.
class CRecoveryFile
{
public:
    explicit CRecoveryFile(const QString& path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_Handle,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
            !CDBCollations::registerOn(m_Handle)) {
            m_Error = m_Handle ? QString::fromUtf8(sqlite3_errmsg(m_Handle)) : QStringLiteral("out of memory");
            close();
        }
    }
    ~CRecoveryFile() { close(); }
    CRecoveryFile(const CRecoveryFile&) = delete;
    CRecoveryFile& operator=(const CRecoveryFile&) = delete;

    void close()
    {
        if (m_Handle)
            sqlite3_close_v2(m_Handle);
        m_Handle = nullptr;
    }
    sqlite3* handle() const { return m_Handle; }
    QString error() const { return m_Handle ? QString::fromUtf8(sqlite3_errmsg(m_Handle)) : m_Error; }
    bool exec(const QString& sql) const
    {
        return m_Handle && sqlite3_exec(m_Handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3* m_Handle = nullptr;
    QString m_Error;
};

// A prepared statement, finalized at the end of its scope.
class CRecoveryStatement
{
public:
    CRecoveryStatement(sqlite3* handle, const QString& sql)
    {
        if (handle)
            sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &m_Statement, nullptr);
    }
    ~CRecoveryStatement() { sqlite3_finalize(m_Statement); }
    CRecoveryStatement(const CRecoveryStatement&) = delete;
    CRecoveryStatement& operator=(const CRecoveryStatement&) = delete;

    bool isValid() const { return m_Statement != nullptr; }
    sqlite3_stmt* get() const { return m_Statement; }
    QString text(int column) const
    {
        const void* data = sqlite3_column_text16(m_Statement, column);
        return data ? QString::fromUtf16(static_cast<const char16_t*>(data),
                                         sqlite3_column_bytes16(m_Statement, column) / 2)
                    : QString();
    }

private:
    sqlite3_stmt* m_Statement = nullptr;
};

QString quotedName(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Codes with which SQLite says that what it read is not a database page
// as it should be: the rows there are lost, the rest may still be read.
bool isDamage(int code)
{
    switch (code & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_FORMAT:
    case SQLITE_RANGE:
        return true;
    default:
        return false;
    }
}

struct CSchemaEntry
{
    QString type;
    QString name;
    QString table;
    QString sql;
};

QStringList columnNames(sqlite3* handle, const QString& table, bool* ok)
{
    CRecoveryStatement statement(handle, QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(quotedName(table)));
    *ok = statement.isValid();
    QStringList names;
    if (!*ok)
        return names;
    for (int i = 0; i < sqlite3_column_count(statement.get()); ++i)
        names << QString::fromUtf8(sqlite3_column_name(statement.get(), i));
    return names;
}

// Copies the rows of one table from the damaged copy into the new file.
class CTableCopy
{
public:
    CTableCopy(sqlite3* from, sqlite3* to, QString source, QString target)
        : m_From(from), m_To(to), m_Source(std::move(source)), m_Target(std::move(target))
    {
    }

    // False on a failure that is not damage of the source (the new file
    // could not be written); `error` says which.
    bool run(QString& error)
    {
        bool ok = false;
        const QStringList sourceColumns = columnNames(m_From, m_Source, &ok);
        if (!ok) {
            m_Unreadable << recoveryText("%1: nothing").arg(m_Source);
            return true;
        }
        const QStringList targetColumns = columnNames(m_To, m_Target, &ok);
        if (!ok) {
            error = QString::fromUtf8(sqlite3_errmsg(m_To));
            return false;
        }
        QStringList kept;
        for (const QString& column : sourceColumns)
            if (targetColumns.contains(column) && !kept.contains(column))
                kept << quotedName(column);
        if (kept.isEmpty())
            return true;
        QStringList places;
        for (int i = 0; i < kept.size(); ++i)
            places << QStringLiteral("?");
        m_Columns = kept.size();
        CRecoveryStatement insert(m_To, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                            .arg(quotedName(m_Target), kept.join(QLatin1Char(',')),
                                                 places.join(QLatin1Char(','))));
        m_Select = QStringLiteral("SELECT rowid, %1 FROM %2 NOT INDEXED WHERE rowid > ?1 ORDER BY rowid")
                       .arg(kept.join(QLatin1Char(',')), quotedName(m_Source));
        CRecoveryStatement read(m_From, m_Select);
        if (!insert.isValid()) {
            error = QString::fromUtf8(sqlite3_errmsg(m_To));
            return false;
        }
        if (!read.isValid()) {
            m_Unreadable << recoveryText("%1: nothing").arg(m_Source);
            return true;
        }
        qint64 after = std::numeric_limits<qint64>::min();
        bool any = false;
        qint64 refused = 0;
        for (;;) {
            sqlite3_reset(read.get());
            sqlite3_bind_int64(read.get(), 1, after);
            int code = SQLITE_ROW;
            while ((code = sqlite3_step(read.get())) == SQLITE_ROW) {
                after = sqlite3_column_int64(read.get(), 0);
                any = true;
                for (int i = 0; i < m_Columns; ++i)
                    sqlite3_bind_value(insert.get(), i + 1, sqlite3_column_value(read.get(), i + 1));
                const int written = sqlite3_step(insert.get());
                sqlite3_reset(insert.get());
                if (written == SQLITE_DONE) {
                    ++m_Rows;
                } else if ((written & 0xFF) == SQLITE_CONSTRAINT) {
                    // Damaged bytes that read as a row the table's rules refuse.
                    ++refused;
                } else {
                    error = QString::fromUtf8(sqlite3_errmsg(m_To));
                    return false;
                }
            }
            if (code == SQLITE_DONE)
                break;
            if (!isDamage(code)) {
                error = QString::fromUtf8(sqlite3_errmsg(m_From));
                return false;
            }
            qint64 next = 0;
            const bool found = firstReadableAfter(after, next);
            if (!any && !found)
                m_Unreadable << recoveryText("%1: nothing").arg(m_Source);
            else if (!found)
                m_Unreadable << recoveryText("%1: the rows after %2").arg(m_Source).arg(after);
            else if (!any)
                m_Unreadable << recoveryText("%1: the rows up to %2").arg(m_Source).arg(next);
            else
                m_Unreadable << recoveryText("%1: the rows after %2 up to %3").arg(m_Source).arg(after).arg(next);
            if (!found)
                break;
            after = next;
        }
        if (refused > 0)
            m_Unreadable << recoveryText("%1: %2 rows that its rules refuse").arg(m_Source).arg(refused);
        return true;
    }

    qint64 rows() const { return m_Rows; }
    const QStringList& unreadable() const { return m_Unreadable; }

private:
    // A whole row after `after` reads (or the table ends there).
    bool readsAfter(sqlite3_stmt* probe, qint64 after)
    {
        sqlite3_reset(probe);
        sqlite3_bind_int64(probe, 1, after);
        const int code = sqlite3_step(probe);
        sqlite3_reset(probe);
        return code == SQLITE_ROW || code == SQLITE_DONE;
    }

    // The smallest rowid from which on the rows read again past a damaged
    // stretch that starts after `after`: further and further ahead until
    // a read succeeds, then back by halves to where it begins.
    bool firstReadableAfter(qint64 after, qint64& next)
    {
        CRecoveryStatement probe(m_From, m_Select + QStringLiteral(" LIMIT 1"));
        if (!probe.isValid())
            return false;
        const qint64 top = std::numeric_limits<qint64>::max();
        qint64 bad = after;
        qint64 good = 0;
        bool found = false;
        const quint64 most = std::numeric_limits<quint64>::max();
        for (quint64 step = 1; !found; step = step > most / 2 ? most : step * 2) {
            const qint64 at = quint64(top) - quint64(after) <= step ? top : qint64(quint64(after) + step);
            if (readsAfter(probe.get(), at)) {
                good = at;
                found = true;
            } else if (at == top) {
                return false;
            } else {
                bad = at;
            }
        }
        while (quint64(good) - quint64(bad) > 1) {
            const qint64 middle = qint64(quint64(bad) + (quint64(good) - quint64(bad)) / 2);
            if (readsAfter(probe.get(), middle))
                good = middle;
            else
                bad = middle;
        }
        next = good;
        return true;
    }

    sqlite3* m_From;
    sqlite3* m_To;
    QString m_Source;
    QString m_Target;
    QString m_Select;
    int m_Columns = 0;
    qint64 m_Rows = 0;
    QStringList m_Unreadable;
};

// A free name beside the database for what is set aside or built.
QString freeName(const QString& base)
{
    QString name = base;
    for (int i = 2; QFile::exists(name) || QFile::exists(name + QStringLiteral("-wal")); ++i)
        name = base + QStringLiteral("-%1").arg(i);
    return name;
}

void removeWithCompanions(const QString& path)
{
    QFile::remove(path);
    for (const char* suffix : kRecoveryCompanions)
        QFile::remove(path + QLatin1String(suffix));
}

bool copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// Keeps `from` also under the name `to` without touching it: a second
// name where the file system has them, else a copy.
bool keepAs(const QString& from, const QString& to)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return copyFile(from, to);
}

struct CRecoveryRun
{
    QString path;
    QString source;   // the copy the rows are read from
    QString fresh;    // the new file
    CDatabaseRecovery::CResult result;

    CDatabaseRecovery::CResult failed(const QString& why)
    {
        removeWithCompanions(source);
        removeWithCompanions(fresh);
        result.recovered = false;
        result.text = recoveryText("The database could not be recovered: %1. It was left as it was.").arg(why);
        KL_CRITICAL << "database recovery failed:" << why;
        return result;
    }

    bool build(QString& why);
    bool swap(QString& why);
};

bool CRecoveryRun::build(QString& why)
{
    CRecoveryFile from(source);
    CRecoveryFile to(fresh);
    if (!from.handle() || !to.handle()) {
        why = from.handle() ? to.error() : from.error();
        return false;
    }
    // Damaged cells are then said as damage, not read as rows; and a file
    // shorter than its header says (cut by a full disk or a broken copy) is
    // read as far as it goes rather than refused whole. Nothing is ever
    // written into the copy.
    from.exec(QStringLiteral("PRAGMA cell_size_check=ON"));
    from.exec(QStringLiteral("PRAGMA writable_schema=ON"));
    QString encoding = QStringLiteral("UTF-16le");
    {
        CRecoveryStatement statement(from.handle(), QStringLiteral("PRAGMA encoding"));
        if (statement.isValid() && sqlite3_step(statement.get()) == SQLITE_ROW)
            encoding = statement.text(0);
    }
    if (!to.exec(QStringLiteral("PRAGMA page_size=4096")) ||
        !to.exec(QStringLiteral("PRAGMA encoding=\"%1\"").arg(encoding)) || !to.exec(QStringLiteral("BEGIN"))) {
        why = to.error();
        return false;
    }

    std::vector<CSchemaEntry> entries;
    {
        CRecoveryStatement schema(from.handle(), QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                                                "WHERE sql IS NOT NULL ORDER BY rowid"));
        int code = SQLITE_ERROR;
        while (schema.isValid() && (code = sqlite3_step(schema.get())) == SQLITE_ROW)
            entries.push_back({schema.text(0), schema.text(1), schema.text(2), schema.text(3)});
        if (code != SQLITE_DONE) {
            why = recoveryText("the list of its tables cannot be read (%1)").arg(from.error());
            return false;
        }
    }
    QSet<QString> tables;
    for (const CSchemaEntry& entry : entries)
        if (entry.type == QLatin1String("table"))
            tables.insert(entry.name);

    // Tables first, each with its rows; a table that an interrupted rebuild
    // left only under its temporary name takes its own name again.
    QSet<QString> leftOut;
    for (const CSchemaEntry& entry : entries) {
        if (entry.type != QLatin1String("table") || entry.name.startsWith(QLatin1String("sqlite_")))
            continue;
        QString target = entry.name;
        QString sql = entry.sql;
        if (entry.name.startsWith(kRecoveryTempPrefix)) {
            const QString own = entry.name.mid(kRecoveryTempPrefix.size());
            if (own.isEmpty() || tables.contains(own)) {
                leftOut.insert(entry.name);
                continue;
            }
            target = own;
            sql.replace(entry.name, own);
        }
        if (!to.exec(sql)) {
            why = to.error();
            return false;
        }
        CTableCopy copy(from.handle(), to.handle(), entry.name, target);
        if (!copy.run(why))
            return false;
        ++result.tables;
        result.rows += copy.rows();
        result.unreadable << copy.unreadable();
        if (!copy.unreadable().isEmpty())
            result.tablesWithLoss << target;
    }

    // The AUTOINCREMENT counters, so that no ID is handed out twice.
    if (tables.contains(QStringLiteral("sqlite_sequence"))) {
        CRecoveryStatement counters(from.handle(), QStringLiteral("SELECT name, seq FROM sqlite_sequence"));
        CRecoveryStatement add(to.handle(),
                               QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT ?1, ?2 WHERE NOT EXISTS "
                                              "(SELECT 1 FROM sqlite_sequence WHERE name = ?1)"));
        CRecoveryStatement raise(to.handle(),
                                 QStringLiteral("UPDATE sqlite_sequence SET seq = ?2 WHERE name = ?1 AND seq < ?2"));
        int code = SQLITE_ERROR;
        while (counters.isValid() && add.isValid() && raise.isValid() &&
               (code = sqlite3_step(counters.get())) == SQLITE_ROW) {
            for (sqlite3_stmt* statement : {add.get(), raise.get()}) {
                sqlite3_bind_value(statement, 1, sqlite3_column_value(counters.get(), 0));
                sqlite3_bind_value(statement, 2, sqlite3_column_value(counters.get(), 1));
                const int written = sqlite3_step(statement);
                sqlite3_reset(statement);
                if (written != SQLITE_DONE) {
                    why = to.error();
                    return false;
                }
            }
        }
        if (code != SQLITE_DONE)
            result.unreadable << recoveryText("%1: nothing").arg(QStringLiteral("sqlite_sequence"));
    }

    // Indices, views and triggers, made anew over the rows.
    for (const CSchemaEntry& entry : entries) {
        if (entry.type == QLatin1String("table") || leftOut.contains(entry.table))
            continue;
        QString sql = entry.sql;
        if (entry.table.startsWith(kRecoveryTempPrefix) && !leftOut.contains(entry.table))
            sql.replace(entry.table, entry.table.mid(kRecoveryTempPrefix.size()));
        if (!to.exec(sql)) {
            why = recoveryText("%1 could not be made again (%2)").arg(entry.name, to.error());
            return false;
        }
    }
    if (!to.exec(QStringLiteral("COMMIT"))) {
        why = to.error();
        return false;
    }
    {
        CRecoveryStatement check(to.handle(), QStringLiteral("PRAGMA integrity_check"));
        const QString verdict =
            check.isValid() && sqlite3_step(check.get()) == SQLITE_ROW ? check.text(0) : to.error();
        if (verdict != QLatin1String("ok")) {
            why = recoveryText("the recovered file failed its check (%1)").arg(verdict);
            return false;
        }
    }
    if (!to.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
        why = to.error();
        return false;
    }
    return true;
}

// The original files are kept under their new name before the recovered
// file takes the database's name, which replaces the old one at once.
bool CRecoveryRun::swap(QString& why)
{
    const QString kept =
        freeName(path + QStringLiteral(".damaged-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss")));
    QStringList made;
    const auto undo = [&made]() {
        for (const QString& name : qAsConst(made))
            QFile::remove(name);
    };
    if (!keepAs(path, kept)) {
        why = recoveryText("the damaged file could not be kept");
        return false;
    }
    made << kept;
    for (const char* suffix : kRecoveryCompanions) {
        const QString companion = path + QLatin1String(suffix);
        if (!QFile::exists(companion))
            continue;
        if (!keepAs(companion, kept + QLatin1String(suffix))) {
            undo();
            why = recoveryText("the damaged file could not be kept");
            return false;
        }
        made << kept + QLatin1String(suffix);
    }
    // The old journal files belong to the old file: beside the new one they
    // would be read into it.
    for (const char* suffix : kRecoveryCompanions) {
        const QString companion = path + QLatin1String(suffix);
        if (QFile::exists(companion) && !QFile::remove(companion)) {
            why = recoveryText("the damaged file's journal could not be set aside");
            for (const char* back : kRecoveryCompanions)
                if (!QFile::exists(path + QLatin1String(back)) && QFile::exists(kept + QLatin1String(back)))
                    keepAs(kept + QLatin1String(back), path + QLatin1String(back));
            undo();
            return false;
        }
    }
    if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) != 0) {
        why = recoveryText("the recovered file could not take the database's place");
        for (const char* back : kRecoveryCompanions)
            if (QFile::exists(kept + QLatin1String(back)))
                keepAs(kept + QLatin1String(back), path + QLatin1String(back));
        undo();
        return false;
    }
    removeWithCompanions(fresh);
    result.keptAs = kept;
    return true;
}

} // namespace

CDatabaseRecovery::CResult CDatabaseRecovery::recover(const QString& path)
{
    CRecoveryRun run;
    run.path = path;
    if (!QFileInfo(path).isFile()) {
        run.result.text = recoveryText("There is no database to recover.");
        return run.result;
    }
    // Names of the recovery's own: what an earlier run left there goes.
    run.source = path + QStringLiteral(".recovery-source");
    run.fresh = path + QStringLiteral(".recovered");
    removeWithCompanions(run.source);
    removeWithCompanions(run.fresh);
    KL_WARNING << "recovering the database" << path;

    qint64 size = QFileInfo(path).size();
    const QString wal = path + QStringLiteral("-wal");
    if (QFile::exists(wal))
        size += QFileInfo(wal).size();
    // The copy, and a new file at most as big again.
    const QStorageInfo volume(QFileInfo(path).absolutePath());
    if (volume.isValid() && volume.bytesAvailable() >= 0 && volume.bytesAvailable() < 2 * size + 4 * 1024 * 1024)
        return run.failed(recoveryText("not enough free disk space"));
    if (!copyFile(path, run.source) || (QFile::exists(wal) && !copyFile(wal, run.source + QStringLiteral("-wal"))))
        return run.failed(recoveryText("its copy could not be made"));

    QString why;
    if (!run.build(why))
        return run.failed(why);
    removeWithCompanions(run.source);
    if (!run.swap(why))
        return run.failed(why);

    run.result.recovered = true;
    run.result.text = recoveryText("The database was recovered: %1 rows of %2 tables carried over. The damaged file is kept as %3.")
                          .arg(run.result.rows)
                          .arg(run.result.tables)
                          .arg(QDir::toNativeSeparators(run.result.keptAs));
    if (!run.result.unreadable.isEmpty())
        run.result.text += QLatin1Char('\n') + recoveryText("What could not be read: %1")
                                                   .arg(run.result.unreadable.join(QStringLiteral("; ")));
    KL_WARNING << "database recovered:" << run.result.text;
    return run.result;
}
