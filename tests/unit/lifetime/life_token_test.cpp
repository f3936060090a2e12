/*
 * Exercises a token held by an owner and the watches it hands out, which can still be asked
 * whether the owner is alive after it is gone. Destroying the token or calling end() turns its
 * watches false, and end() also covers watches taken later. The last test applies this to a
 * callback that asks its watch before it touches the owner.
 */
#include "core/lifetime/life_token.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace larkline {
namespace {

TEST(LifeToken, WatchesFollowTheOwner) {
  // The optional lets the test destroy the token at a chosen moment while the watch lives on.
  std::optional<LifeToken> token(std::in_place);
  const LifeToken::Watch early = token->watch();
  EXPECT_TRUE(early.alive());
  EXPECT_TRUE(token->alive());

  token.reset();
  EXPECT_FALSE(early.alive());
}

TEST(LifeToken, EndingBeforeTheOwnerGoesSilencesEveryWatch) {
  LifeToken token;
  const LifeToken::Watch before = token.watch();
  token.end();
  const LifeToken::Watch after = token.watch();
  EXPECT_FALSE(token.alive());
  EXPECT_FALSE(before.alive());
  EXPECT_FALSE(after.alive());
  token.end();  // ending twice is harmless
  EXPECT_FALSE(before.alive());
}

TEST(LifeToken, TwoOwnersLiveApart) {
  LifeToken first;
  std::optional<LifeToken> second(std::in_place);
  const LifeToken::Watch watchFirst = first.watch();
  const LifeToken::Watch watchSecond = second->watch();
  second.reset();
  EXPECT_TRUE(watchFirst.alive());
  EXPECT_FALSE(watchSecond.alive());
}

// The use it exists for: a callback kept past its owner does nothing once the owner is gone.
TEST(LifeToken, DeferredCallbackSkipsADestroyedOwner) {
  int delivered = 0;
  struct Owner {
    explicit Owner(int& count) : delivered(count) {}
    int& delivered;
    LifeToken life;
    std::function<void()> later() {
      // The captured watch hides the member of the same name, so the check reads the callback's
      // own copy and never goes through `this`, which may dangle by then.
      return [this, life = life.watch()] {
        if (life.alive()) ++delivered;
      };
    }
  };
  auto owner = std::make_unique<Owner>(delivered);
  const std::function<void()> callback = owner->later();
  callback();
  EXPECT_EQ(delivered, 1);
  owner.reset();
  callback();
  EXPECT_EQ(delivered, 1);
}

}  // namespace
}  // namespace larkline
