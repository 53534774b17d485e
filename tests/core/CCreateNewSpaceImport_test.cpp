// Importing a backup's Space elements: known Spaces are counted and left
// alone, deleted ones stay deleted when asked, one failure does not stop
// the others, and the run stops when told to.
#include "CSpaceCreatorTestSupport.h"

#include "core/ASpaceImporter.h"
#include "core/CBackup.h"

#include <QDomDocument>

namespace {

class CCreateNewSpaceImportTest : public CSpaceCreatorTest
{
protected:
    // One "Space" element of a backup; the document lives with the test.
    QDomElement element(const QString& globalID, const QString& name)
    {
        m_Documents.append(QDomDocument());
        QDomDocument& document = m_Documents.last();
        EXPECT_TRUE(document.setContent(
            QStringLiteral("<Space><GlobalSpaceID>%1</GlobalSpaceID><SpaceName>%2</SpaceName>"
                           "<OriginalName>%2</OriginalName><SpaceURL>kl2s://40:pw@depot.example:443/base</SpaceURL>"
                           "<SpaceKey>S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2V5S2U=</SpaceKey>"
                           "<SpaceRights>2047</SpaceRights><CreatorUserName>bob</CreatorUserName></Space>")
                .arg(globalID, name.toHtmlEscaped())));
        return document.documentElement();
    }
    static int rows(const QString& globalID)
    {
        return count(QStringLiteral("tbl_space"), QStringLiteral("GlobalID = ?"), {globalID.toLatin1()});
    }
    static int archivedRows(const QString& globalID)
    {
        return count(QStringLiteral("tbl_space"), QStringLiteral("GlobalID = ? AND Phase = ?"),
                     {globalID.toLatin1(), storedPhase(CSpace::P_ARCHIVED)});
    }

    const QString g1 = QStringLiteral("GID00000000000000000000000000IM1");
    const QString g2 = QStringLiteral("GID00000000000000000000000000IM2");
    const QString g3 = QStringLiteral("GID00000000000000000000000000IM3");
    QList<QDomDocument> m_Documents;
};

const auto always = [] { return true; };

TEST_F(CCreateNewSpaceImportTest, theSameBackupTwiceBringsNothingNewTheSecondTime)
{
    const QList<QDomElement> spaces = {element(g1, QStringLiteral("One")), element(g2, QStringLiteral("Two"))};
    int count = -1;
    QStringList errors;
    ASSERT_TRUE(CCreateNewSpace().importSpaces(spaces, false, count, always, &errors))
        << errors.join('\n').toStdString();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(archivedRows(g1), 1);
    EXPECT_EQ(archivedRows(g2), 1);

    count = -1;
    EXPECT_TRUE(CCreateNewSpace().importSpaces(spaces, false, count, always, &errors));
    EXPECT_EQ(count, 2) << "present Spaces count as done";
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(rows(g1), 1);
    EXPECT_EQ(rows(g2), 1);

    count = -1;
    EXPECT_TRUE(CCreateNewSpace().importSpaces({}, false, count, always, &errors));
    EXPECT_EQ(count, 0);
}

TEST_F(CCreateNewSpaceImportTest, aDeletedSpaceStaysDeletedOnlyWhenAsked)
{
    ASSERT_TRUE(m_World->addSpace(
        7, {{QStringLiteral("GlobalID"), g1.toLatin1()}, {QStringLiteral("Phase"), storedPhase(CSpace::P_DELETED)}}));
    m_World->reload();
    CCreateNewSpace creator;
    EXPECT_EQ(creator.getDeletedSpaceGlobalIDs(), QSet<QByteArray>({g1.toLatin1()}));

    int count = -1;
    ASSERT_TRUE(creator.importSpaces({element(g1, QStringLiteral("Gone"))}, true, count, always, nullptr));
    EXPECT_EQ(count, 1) << "skipped, but counted";
    EXPECT_EQ(archivedRows(g1), 0);
    EXPECT_EQ(rows(g1), 1);

    quint32 id = 0;
    ASSERT_TRUE(creator.importSpace(element(g1, QStringLiteral("Back")), false, id))
        << creator.getErrorMsg().toStdString();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(archivedRows(g1), 1) << "without the skip the deleted row gives way";
}

TEST_F(CCreateNewSpaceImportTest, aFailedElementIsReportedAndTheOthersStillCome)
{
    // A name that cannot be one folder name fails in the creator.
    const QList<QDomElement> spaces = {element(g1, QStringLiteral("First")), element(g2, QStringLiteral("../up")),
                                       element(g3, QStringLiteral("Third"))};
    int count = -1;
    QStringList errors;
    CLogCapture log;
    EXPECT_FALSE(CCreateNewSpace().importSpaces(spaces, false, count, always, &errors));
    EXPECT_EQ(count, 2);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("Failed to import Space \"../up\": ")))
        << errors.first().toStdString();
    EXPECT_EQ(log.containing(QStringLiteral("Failed to import Space:")).size(), 1);
    EXPECT_EQ(archivedRows(g1), 1);
    EXPECT_EQ(rows(g2), 0);
    EXPECT_EQ(archivedRows(g3), 1);
}

TEST_F(CCreateNewSpaceImportTest, aStopEndsTheRunBeforeTheNextElement)
{
    const QList<QDomElement> spaces = {element(g1, QStringLiteral("One")), element(g2, QStringLiteral("Two")),
                                       element(g3, QStringLiteral("Three"))};
    int asked = 0;
    int count = -1;
    EXPECT_FALSE(CCreateNewSpace().importSpaces(spaces, false, count, [&asked] { return ++asked < 3; }, nullptr));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(rows(g3), 0);
}

TEST_F(CCreateNewSpaceImportTest, theBackupImportGoesThroughTheCreatorByDefault)
{
    CSpaceImporterService::install(nullptr);
    int count = -1;
    QStringList errors;
    ASSERT_TRUE(CBackup().importSpaces({element(g1, QStringLiteral("Saved"))}, false, count, always, &errors));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(archivedRows(g1), 1);
}

} // namespace
