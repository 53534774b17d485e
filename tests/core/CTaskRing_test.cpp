// The ring that holds the waiting tasks of a first-in first-out queue: every
// operation against a plain deque, through growth while the ring wraps round.
#include "core/CAsapTaskQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace {

class CTaskRingTest : public ::testing::Test
{
protected:
    CTaskRingTest()
    {
        for (int i = 0; i < 64; ++i)
            m_References.emplace_back(new CTaskReference(nullptr));
    }

    CTaskReference* reference(int i) const { return m_References[static_cast<size_t>(i)].get(); }

    void expectSame(const CTaskRing& ring, const std::deque<CTaskReference*>& model) const
    {
        ASSERT_EQ(ring.size(), static_cast<int>(model.size()));
        EXPECT_EQ(ring.isEmpty(), model.empty());
        EXPECT_EQ(ring.first(), model.empty() ? nullptr : model.front());
        for (int i = 0; i < ring.size(); ++i)
            ASSERT_EQ(ring.at(i), model[static_cast<size_t>(i)]) << "position " << i;
    }

    std::vector<std::unique_ptr<CTaskReference>> m_References;
};

TEST_F(CTaskRingTest, growsWhileWrappedAndKeepsTheOrder)
{
    CTaskRing ring;
    std::deque<CTaskReference*> model;
    // The head walks past the end of the first 16 slots, then the ring fills
    // and grows with its contents split across that end.
    for (int i = 0; i < 10; ++i) {
        ring.append(reference(i));
        model.push_back(reference(i));
    }
    for (int i = 0; i < 8; ++i) {
        ring.removeFirst();
        model.pop_front();
    }
    for (int i = 10; i < 40; ++i) {
        if (i % 3 == 0) {
            ring.prepend(reference(i));
            model.push_front(reference(i));
        } else {
            ring.append(reference(i));
            model.push_back(reference(i));
        }
    }
    expectSame(ring, model);
}

TEST_F(CTaskRingTest, removesFromTheMiddleOnEitherSide)
{
    CTaskRing ring;
    std::deque<CTaskReference*> model;
    for (int i = 0; i < 12; ++i) {
        ring.prepend(reference(i));
        model.push_front(reference(i));
    }
    // Near the head, near the tail, the last one, the first one, and one that
    // does not wait here.
    for (int i : {9, 2, 0, 11}) {
        EXPECT_TRUE(ring.removeOne(reference(i)));
        model.erase(std::find(model.begin(), model.end(), reference(i)));
        expectSame(ring, model);
    }
    EXPECT_FALSE(ring.removeOne(reference(40)));
    EXPECT_FALSE(ring.contains(reference(0)));
    EXPECT_TRUE(ring.contains(reference(5)));
    expectSame(ring, model);
}

TEST_F(CTaskRingTest, matchesADequeOverAMixOfOperations)
{
    CTaskRing ring;
    std::deque<CTaskReference*> model;
    std::mt19937 random(7);
    for (int step = 0; step < 5000; ++step) {
        CTaskReference* const candidate = reference(static_cast<int>(random() % m_References.size()));
        const bool waits = std::find(model.begin(), model.end(), candidate) != model.end();
        switch (random() % 4) {
        case 0:
            if (!waits) {
                ring.append(candidate);
                model.push_back(candidate);
            }
            break;
        case 1:
            if (!waits) {
                ring.prepend(candidate);
                model.push_front(candidate);
            }
            break;
        case 2:
            ring.removeFirst();
            if (!model.empty())
                model.pop_front();
            break;
        default:
            EXPECT_EQ(ring.removeOne(candidate), waits);
            if (waits)
                model.erase(std::find(model.begin(), model.end(), candidate));
            break;
        }
        expectSame(ring, model);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
