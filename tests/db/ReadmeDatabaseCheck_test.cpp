// The README tells how to check the database without the program: a few
// lines of Python that register the program's two collations. Run as they
// stand there against a real database whose indices the program ordered, they
// must find it whole; a collation of theirs that orders differently from the
// program's would show as damage.
#include "support/CTestDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The shell lines of the README's check, from "python3 - " to "EOF".
QString readmeCheck()
{
    // The build names its sources by absolute paths; the README is two
    // folders above this file.
    QFile readme(QFileInfo(QString::fromLocal8Bit(__FILE__)).absolutePath() + QStringLiteral("/../../README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(readme.readAll());
    const QRegularExpression block(QStringLiteral("\\n(    python3 - [^\\n]*\\n(?:    [^\\n]*\\n)*?    EOF)\\n"));
    const QRegularExpressionMatch match = block.match(text);
    if (!match.hasMatch())
        return QString();
    QStringList lines = match.captured(1).split(QLatin1Char('\n'));
    for (QString& line : lines)
        line.remove(0, 4);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

TEST(ReadmeDatabaseCheck, findsADatabaseOrderedByTheProgramsCollationsWhole)
{
    const QString check = readmeCheck();
    ASSERT_FALSE(check.isEmpty()) << "no check in the README";
    ASSERT_TRUE(check.startsWith(QLatin1String("python3 - ~/.moravelle/keldarine.sqlite <<'EOF'\n"))) << check.toStdString();

    CTestDatabase database;
    ASSERT_TRUE(database.createSchemaFromCopy());
    // Texts where the orders part: case, letters with accents, a letter
    // whose full folding is two, and a character beyond the 16-bit plane
    // (before U+FFFD in UTF-16 units, after it in code points).
    ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("CREATE TABLE t (a TEXT COLLATE UTF16, b TEXT COLLATE UTF16CI)")));
    ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("CREATE INDEX ta ON t (a)")));
    ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("CREATE INDEX tb ON t (b)")));
    const char* const texts[] = {"a", "B", "b", "A", "\xC3\x84", "\xC3\xA4", "\xC3\x9F", "SS", "ss", "\xC3\xA9", "E",
                                 "\xEF\xBF\xBD", "\xF0\x9F\x98\x80", "Zebra", "zeta", "\xC4\xB0", "i", "I"};
    for (const char* text : texts) {
        const QString value = QString::fromUtf8(text);
        ASSERT_TRUE(CTestDatabase::exec(QStringLiteral("INSERT INTO t VALUES ('%1', '%1')").arg(value)));
    }

    // The README's path stands for the data folder's database.
    QString script = check;
    script.replace(QStringLiteral("~/.moravelle/keldarine.sqlite"), database.fileName());
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    ASSERT_TRUE(shell.waitForFinished(120000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), QStringLiteral("ok\n"));
}
