// The engine's cache of recognisers: at most a few kept, the most recently
// used, and none freed while a user holds it.

#include "RecentCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using lxengine::RecentCache;

// Counts the objects alive, as the recognisers' memory would.
struct Counted {
    explicit Counted(int& alive) : alive_(alive) { ++alive_; }
    ~Counted() { --alive_; }
    int& alive_;
};

TEST(RecentCache, KeepsTheMostRecentlyUsedFewAndFreesTheRest)
{
    int alive = 0;
    RecentCache<Counted> cache(3);
    for (const char* key : {"eng", "fra", "deu"})
        cache.Insert(key, std::make_shared<Counted>(alive));
    // A use makes "eng" the most recent: "fra" is the one dropped next.
    ASSERT_NE(cache.Find("eng"), nullptr);
    cache.Insert("spa", std::make_shared<Counted>(alive));
    EXPECT_EQ(cache.Size(), 3u);
    EXPECT_EQ(alive, 3);
    EXPECT_EQ(cache.Find("fra"), nullptr);
    for (const char* key : {"eng", "deu", "spa"})
        EXPECT_NE(cache.Find(key), nullptr) << key;

    // Many languages one after the other: the objects alive stay at the bound.
    for (int i = 0; i < 50; ++i)
        cache.Insert("lang" + std::to_string(i), std::make_shared<Counted>(alive));
    EXPECT_EQ(cache.Size(), 3u);
    EXPECT_EQ(alive, 3);

    // A key inserted anew replaces its object.
    cache.Insert("lang49", std::make_shared<Counted>(alive));
    EXPECT_EQ(cache.Size(), 3u);
    EXPECT_EQ(alive, 3);
    cache.Clear();
    EXPECT_EQ(alive, 0);
}

TEST(RecentCache, AnObjectInUseOutlivesItsPlaceInTheCache)
{
    int alive = 0;
    RecentCache<Counted> cache(1);
    auto held = std::make_shared<Counted>(alive);
    cache.Insert("eng", held);
    cache.Insert("fra", std::make_shared<Counted>(alive));
    EXPECT_EQ(cache.Find("eng"), nullptr);
    EXPECT_EQ(alive, 2);
    held.reset();
    EXPECT_EQ(alive, 1);
}

} // namespace
