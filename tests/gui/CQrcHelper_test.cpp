#include "gui/CQrcHelper.h"

#include "support/CLogCapture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(CQrcHelper, readsResourcesByEitherNameAsUtf8)
{
    const CQrcHelper helper;
    const QString expected = QStringLiteral("Grüße aus dem Archiv\nzweite Zeile\n");
    EXPECT_EQ(helper.getResourceAsString(QStringLiteral(":/fixture/agreement.txt")), expected);
    EXPECT_EQ(helper.getResourceAsString(QStringLiteral("qrc:/fixture/agreement.txt")), expected);
    EXPECT_EQ(helper.getResourceAsString(QStringLiteral(":/fixture/missing.txt")), QString());
}

// QML may ask for any name; only the program's own resources are read, so a
// screen cannot be turned into a reader of the user's files.
TEST(CQrcHelper, readsNothingOutsideTheResources)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("private words");
    file.close();

    const CQrcHelper helper;
    CLogCapture log;
    for (const QString& name : {file.fileName(), QStringLiteral("file://") + file.fileName(),
                                QStringLiteral("qrc") + file.fileName()})
        EXPECT_EQ(helper.getResourceAsString(name), QString()) << name.toStdString();
    EXPECT_EQ(log.assertions(), 0);

    EXPECT_EQ(helper.getResourceAsString(QString()), QString());
    EXPECT_EQ(log.assertions(QStringLiteral("!rc.isEmpty()")), 1);
}
