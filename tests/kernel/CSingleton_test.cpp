#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace {
std::atomic<int> g_RaceConstructions{0};
std::atomic<int> g_RaceWaiting{0};
} // namespace

// A service whose construction takes long enough for a second caller to
// arrive while the first one is still inside it.
class CRaceService : private CKernel
{
    KL_DECLARE_SINGLETON(CRaceService)
protected:
    CRaceService()
    {
        ++g_RaceConstructions;
        // Stay inside the construction a while, so the other caller arrives
        // before it is finished.
        for (int i = 0; i < 1000; ++i)
            QThread::yieldCurrentThread();
    }
    virtual ~CRaceService() = default;
};

class CLazyService
{
    KL_DECLARE_SINGLETON(CLazyService)
protected:
    CLazyService() = default;
    virtual ~CLazyService() = default;
};

class CExitService
{
    KL_DECLARE_SINGLETON(CExitService)
protected:
    CExitService() = default;
    virtual ~CExitService() = default;
};

// Held directly: no virtual operations, public constructor.
class CPlainService
{
    KL_DECLARE_SINGLETON(CPlainService)
public:
    CPlainService() = default;
    int m_Value = 7;
};

KL_DEFINE_SINGLETON(CRaceService, klRaceService)
KL_DEFINE_SINGLETON(CLazyService, klLazyService)
KL_DEFINE_SINGLETON(CExitService, klExitService)
KL_DEFINE_PLAIN_SINGLETON(CPlainService, klPlainService)

TEST(CSingleton, existsOnlyAfterFirstInstanceCall)
{
    EXPECT_FALSE(CLazyService::exists());
    EXPECT_FALSE(CLazyService::isDestroyed());

    CLazyService* first = CLazyService::instance();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(CLazyService::exists());
    EXPECT_FALSE(CLazyService::isDestroyed());
    EXPECT_EQ(CLazyService::instance(), first);
}

TEST(CSingleton, plainServiceIsHeldDirectly)
{
    EXPECT_FALSE(CPlainService::exists());
    ASSERT_NE(CPlainService::instance(), nullptr);
    EXPECT_EQ(CPlainService::instance()->m_Value, 7);
    EXPECT_TRUE(CPlainService::exists());
}

TEST(CSingleton, twoThreadsCallingFirstAtOnceGetTheSameObject)
{
    ASSERT_FALSE(CRaceService::exists());
    CRaceService* seen[2] = {nullptr, nullptr};
    auto call = [&seen](int i) {
        return QThread::create([&seen, i] {
            ++g_RaceWaiting;
            while (g_RaceWaiting.load() < 2)
                QThread::yieldCurrentThread();
            seen[i] = CRaceService::instance();
        });
    };
    QThread* a = call(0);
    QThread* b = call(1);
    a->start();
    b->start();
    ASSERT_TRUE(a->wait(10000));
    ASSERT_TRUE(b->wait(10000));
    delete a;
    delete b;

    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(g_RaceConstructions.load(), 1);
}

// An exit handler registered before the service was first used runs after the
// service's destruction, and must find it gone rather than a dangling object.
static void checkServiceGoneAtExit()
{
    const bool gone = CExitService::instance() == nullptr && !CExitService::exists() && CExitService::isDestroyed();
    _exit(gone ? 42 : 1);
}

TEST(CSingletonDeathTest, instanceIsNullInExitHandlerAfterDestruction)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(checkServiceGoneAtExit);
            if (!CExitService::instance())
                _exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(42), "");
}
