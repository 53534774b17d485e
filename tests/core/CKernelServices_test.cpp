// The registry's accessors for the user, data-folder and cache managers: each
// hands out the service's one object, and the "initialised" questions never
// make the service they ask about.
#include "core/CAppDataManager.h"
#include "core/CUserManager.h"
#include "kernel/CKernel.h"
#include "support/CTestSpaces.h"
#include "sync/CSpaceFileCache.h"
#include "sync/CWorkingCacheManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class CKernelServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_World.reset(new CTestSpaces());
        ASSERT_TRUE(m_World->isValid());
    }
    void TearDown() override { m_World.reset(); }

    std::unique_ptr<CTestSpaces> m_World;
};

TEST_F(CKernelServicesTest, initialisedQuestionsAskWithoutMakingTheService)
{
    const struct
    {
        const char* name;
        std::function<bool()> asked;
        std::function<bool()> exists;
        std::function<void()> make;
    } cases[] = {
        {"user manager", [] { return CKernel::isUserManagerInitialized(); }, [] { return CUserManager::exists(); },
         [] { CKernel::sUserManager(); }},
        {"working-cache manager", [] { return CKernel::isWorkingCacheManagerInitialized(); },
         [] { return CWorkingCacheManager::exists(); }, [] { CKernel::sWorkingCacheManager(); }},
    };
    for (const auto& c : cases) {
        const bool before = c.exists();
        EXPECT_EQ(c.asked(), before) << c.name;
        EXPECT_EQ(c.exists(), before) << c.name;
        c.make();
        EXPECT_TRUE(c.asked()) << c.name;
    }
}

TEST_F(CKernelServicesTest, accessorsHandOutTheServicesOwnObject)
{
    ASSERT_NE(CKernel::sUserManager(), nullptr);
    EXPECT_EQ(CKernel::sUserManager(), CUserManager::instance());
    ASSERT_NE(CKernel::sAppDataManager(), nullptr);
    EXPECT_EQ(CKernel::sAppDataManager(), CAppDataManager::instance());
    ASSERT_NE(CKernel::sSpaceFileCacheManager(), nullptr);
    EXPECT_EQ(CKernel::sSpaceFileCacheManager(), CSpaceFileCacheManager::instance());
}
