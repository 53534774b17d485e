// The trim of the allocator after the program's memory has grown: when it is
// due, and that a burst costs one trim and level memory none.
#include "core/CMemoryTrim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

TEST(CMemoryTrim, isDueOncePastTheGrowthSinceTheLastTrim)
{
    const qint64 growth = 32;
    struct
    {
        qint64 anon;
        qint64 afterLastTrim;
        bool due;
    } const cases[] = {
        {100, 100, false}, // level
        {131, 100, false}, // grown, not yet by the growth
        {132, 100, true},  // grown by exactly the growth
        {500, 100, true},
        {40, 100, false},  // came down by itself
        {100, -1, true},   // nothing known of the last trim: trim once
        {-1, 100, false},  // memory not readable: never
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMemoryTrim::isDue(c.anon, c.afterLastTrim, growth), c.due) << c.anon << " " << c.afterLastTrim;
}

TEST(CMemoryTrim, aBurstCostsOneTrimAndLevelMemoryNone)
{
    ASSERT_GT(CMemoryTrim::anonResidentBytes(), 0);
    const qint64 growth = qint64(8) << 20;
    CMemoryTrim trim(growth);
    EXPECT_FALSE(trim.check());

    // A burst: many small blocks (the allocator's own heap, not mappings of
    // their own), each touched so that it is resident.
    std::vector<std::unique_ptr<char[]>> blocks;
    const int blockBytes = 4096;
    for (qint64 held = 0; held < 6 * growth; held += blockBytes) {
        blocks.emplace_back(new char[blockBytes]);
        std::memset(blocks.back().get(), 1, blockBytes);
    }
    EXPECT_TRUE(trim.check());
    trim.waitForTrim();
    // Held, not grown since: no second trim; given back by itself: none.
    EXPECT_FALSE(trim.check());
    blocks.clear();
    EXPECT_FALSE(trim.check());
    EXPECT_FALSE(trim.check());
    EXPECT_EQ(trim.trims(), 1);
}
