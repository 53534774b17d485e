#include "models/CCacheContext.h"
#include "models/CErrorList.h"

#include "core/CTask.h"
#include "kernel/CSwitchBoard.h"
#include "sync/CArchiveManager.h"
#include "sync/COfflineArchiveManager.h"

#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/CTestFormatsLocale.h"
#include "support/CTestSpaces.h"

#include <QJsonObject>
#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class CContextTasksMayStart
{
public:
    explicit CContextTasksMayStart(bool mayStart) : m_Previous(CTask::getTasksMayStart())
    {
        CTask::setTasksMayStart(mayStart);
    }
    ~CContextTasksMayStart() { CTask::setTasksMayStart(m_Previous); }

private:
    bool m_Previous;
};

}  // namespace

TEST(CErrorList, navigationStaysWithinTheListAndSignalsOnlyRealMoves)
{
    CErrorList* list = CErrorList::instance();
    ASSERT_TRUE(list);
    list->setErrors({});
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->icon(), QString());
    EXPECT_EQ(list->error(), QString());
    EXPECT_EQ(list->info(), QString());
    EXPECT_EQ(list->code(), 0);

    QSignalSpy changed(list, &CErrorList::errorChanged);
    list->showError(QStringLiteral("ic_wifi_alert"), QStringLiteral("Offline"), 0, QStringLiteral("The Space is offline"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->index(), 0);
    EXPECT_EQ(list->error(), QStringLiteral("Offline"));
    EXPECT_EQ(list->icon(), QStringLiteral("ic_wifi_alert"));
    EXPECT_EQ(list->info(), QStringLiteral("The Space is offline"));
    list->next();
    list->prev();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(list->index(), 0);

    list->setErrors({CErrorInfo(QStringLiteral("ic_alert"), QStringLiteral("first"), 1, QString()),
                     CErrorInfo(QString(), QStringLiteral("second"), 2, QString()),
                     CErrorInfo(QStringLiteral("ic_read_only"), QStringLiteral("third"), 3, QStringLiteral("why"))});
    changed.clear();
    const struct
    {
        bool forward;
        int index;
        const char* error;
        int notices;
    } steps[] = {{true, 1, "second", 1}, {true, 2, "third", 2}, {true, 2, "third", 2},
                 {false, 1, "second", 3}, {false, 0, "first", 4}, {false, 0, "first", 4}};
    for (const auto& step : steps) {
        step.forward ? list->next() : list->prev();
        EXPECT_EQ(list->index(), step.index);
        EXPECT_EQ(list->error(), QString::fromLatin1(step.error));
        EXPECT_EQ(list->code(), step.index + 1);
        EXPECT_EQ(changed.count(), step.notices);
    }

    // A new error replaces the whole list and starts at its entry.
    list->next();
    list->setError(CErrorInfo(QStringLiteral("ic_alert"), QStringLiteral("Error"), 9, QStringLiteral("text")));
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->index(), 0);
    EXPECT_EQ(list->code(), 9);
    list->setErrors({});
}

TEST(CCacheContext, displayBytesWritesSizesAndUnlimited)
{
    const CTestFormatsLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    const CCacheContext context;
    CLogCapture log;
    const struct
    {
        QVariant bytes;
        const char* text;
    } cases[] = {
        {QVariant(qint64(-1)), "Unlimited"},
        {QVariant(512), "512 byte(s)"},
        {QVariant(qint64(1536)), "1.5 KB"},
        {QVariant(QStringLiteral("1536")), "1.5 KB"},
        {QVariant(qint64(3) * 1024 * 1024 * 1024), "3.0 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(context.displayBytes(c.bytes), QString::fromLatin1(c.text)) << c.text;
    EXPECT_EQ(log.assertions(), 0);

    const QVariant object = QVariant(QJsonObject{{QStringLiteral("size"), 5}});
    EXPECT_EQ(context.displayBytes(object), object.toString());
    EXPECT_EQ(log.assertions(QStringLiteral("bytes_int64.canConvert<qint64>()")), 1);
}

TEST(CCacheContext, sizesAreZeroBeforeLoginAndWhileTheCacheIsUnmeasured)
{
    const CTestSettings settings;
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    CArchiveManager* archive = CArchiveManager::instance();
    CCacheContext context;
    // A version cache that has not measured itself yet reports -1 (this
    // program's first use of it): shown as 0.
    if (archive->getCurrentArchiveSize(true) == -1) {
        const CContextTasksMayStart loggedIn(true);
        EXPECT_EQ(context.cacheUsed(), 0);
    }
    ASSERT_TRUE(archive->refreshCurrentTotalPackageSizes(true));
    archive->setActualCacheSize(5000);
    COfflineArchiveManager::instance()->setTotalOfflineAvailableCacheSize(2048);

    {
        const CContextTasksMayStart beforeLogin(false);
        EXPECT_EQ(context.cacheUsed(), 0);
        EXPECT_EQ(context.offlineCacheUsed(), 0);
    }
    const CContextTasksMayStart loggedIn(true);
    EXPECT_EQ(context.cacheUsed(), 5000);
    EXPECT_EQ(context.offlineCacheUsed(), 2048);

    // The switchboard's notice brings both figures, the cache's first.
    QSignalSpy cache(&context, &CCacheContext::cacheUsedChanged);
    QSignalSpy offline(&context, &CCacheContext::offlineCacheUsedChanged);
    emit CSwitchBoard::instance()->currentArchiveSizeChanged();
    ASSERT_EQ(cache.count(), 1);
    ASSERT_EQ(offline.count(), 1);
    EXPECT_EQ(cache.at(0).at(0).toLongLong(), 5000);
    EXPECT_EQ(offline.at(0).at(0).toLongLong(), 2048);
    archive->setActualCacheSize(-1);
    COfflineArchiveManager::instance()->setTotalOfflineAvailableCacheSize(0);
}
