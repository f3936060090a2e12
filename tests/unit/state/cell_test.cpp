#include "core/state/cell.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/state/derived.h"
#include "core/state/owned_cell.h"
#include "core/state/watch.h"

namespace larkline {
namespace {

struct Writer;
struct Stranger;
template <class Someone>
concept CanSet = requires(OwnedCell<int, Writer>& cell) {
  Someone::set(cell);
};

struct Writer {
  static void set(OwnedCell<int, Writer>& cell) { cell.set(7); }
};
struct Stranger {
  template <class C>
  static auto set(C& cell) -> decltype(cell.set(7)) {
    cell.set(7);
  }
};

TEST(OwnedCell, OnlyItsOwnerSetsItAndEveryoneSeesTheChange) {
  static_assert(CanSet<Writer>);
  static_assert(!CanSet<Stranger>);  // set is private to all but the owner
  OwnedCell<int, Writer> level{1};
  int seen = 0;
  const Watch w = watch([&] { seen = level.get(); });
  Writer::set(level);
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(level.peek(), 7);
}

TEST(Cell, NotifiesOnlyWhenTheValueReallyChanges) {
  Cell<bool> held{false};
  Cell<std::string> deviceId{"default"};
  int runs = 0;
  const Watch w = watch([&] {
    held.get();
    deviceId.get();
    ++runs;
  });
  ASSERT_EQ(runs, 1);  // the first run happens at registration

  held.set(false);
  deviceId.set("default");
  EXPECT_EQ(runs, 1);

  held.set(true);
  EXPECT_EQ(runs, 2);
  deviceId.set(std::string("usb"));
  EXPECT_EQ(runs, 3);
  deviceId.update([](const std::string& old) { return old + "-2"; });
  EXPECT_EQ(deviceId.peek(), "usb-2");
  EXPECT_EQ(runs, 4);
  deviceId.update([](const std::string& old) { return old; });
  EXPECT_EQ(runs, 4);
}

TEST(Cell, ListsCompareByIdentitySoEveryNewListNotifies) {
  Cell<SharedList<int>> list{makeSharedList<int>({1, 2})};
  int runs = 0;
  const Watch w = watch([&] {
    list.get();
    ++runs;
  });
  list.set(makeSharedList<int>({1, 2}));  // equal contents, new list
  EXPECT_EQ(runs, 2);
  list.set(list.peek());  // the same list again
  EXPECT_EQ(runs, 2);
  const SharedList<int> snapshot = list.peek();
  list.update([](const SharedList<int>& old) {
    auto items = *old;
    items.push_back(3);
    return makeSharedList(std::move(items));
  });
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(snapshot->size(), 2u);  // a reader's snapshot never changes under it
  EXPECT_EQ(list.peek()->size(), 3u);
}

TEST(Cell, PeekDoesNotSubscribe) {
  Cell<int> a{0};
  int runs = 0;
  const Watch w = watch([&] {
    a.peek();
    ++runs;
  });
  a.set(1);
  EXPECT_EQ(runs, 1);
}

TEST(Derived, WakesItsReadersOnlyWhenItsResultChanges) {
  Cell<double> level{-100};
  Cell<double> threshold{-55};
  int computes = 0;
  Derived<bool> loud{[&] {
    ++computes;
    return level.get() > threshold.get();
  }};
  std::vector<bool> seen;
  const Watch w = watch([&] { seen.push_back(loud.get()); });
  ASSERT_EQ(seen, std::vector<bool>{false});

  level.set(-90);  // recomputed, still false: the watcher stays asleep
  EXPECT_EQ(seen, std::vector<bool>{false});
  level.set(-20);
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  threshold.set(-10);
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(computes, 4);

  const int before = computes;
  level.set(-20);  // same value: nothing recomputes
  EXPECT_EQ(computes, before);
}

TEST(Derived, IsComputedOnDemandAndChainsThroughOtherDerivedValues) {
  Cell<int> a{1};
  int computes = 0;
  Derived<int> twice{[&] {
    ++computes;
    return a.get() * 2;
  }};
  Derived<bool> big{[&] { return twice.get() > 10; }};
  EXPECT_EQ(computes, 0);  // nobody read it yet
  a.set(2);
  EXPECT_EQ(computes, 0);
  EXPECT_EQ(twice.peek(), 4);
  EXPECT_EQ(twice.peek(), 4);
  EXPECT_EQ(computes, 1);

  int runs = 0;
  const Watch w = watch([&] {
    big.get();
    ++runs;
  });
  a.set(3);  // twice 6, big still false
  EXPECT_EQ(runs, 1);
  a.set(6);  // twice 12, big true
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(big.peek());
}

TEST(Derived, AWatcherReadingACellAndItsDerivedValueSeesThemConsistent) {
  Cell<int> a{1};
  Derived<int> square{[&] { return a.get() * a.get(); }};
  std::vector<std::pair<int, int>> seen;
  // Reads the derived value first, so an eager scheme would run it with a stale square.
  const Watch w = watch([&] { seen.emplace_back(square.get(), a.get()); });
  a.set(3);
  a.set(-3);  // square unchanged, but a changed: one run
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}, {9, 3}, {9, -3}}));
}

TEST(Derived, DependingOnItselfIsRefused) {
  Cell<int> a{0};
  std::function<int()> compute;
  Derived<int> selfish{[&] { return compute(); }};
  compute = [&] { return a.get() + selfish.peek(); };
  EXPECT_THROW(selfish.peek(), std::logic_error);
}

TEST(Watch, CollectsItsDependenciesAfreshOnEveryRun) {
  Cell<bool> useA{true};
  Cell<int> a{0};
  Cell<int> b{0};
  int runs = 0;
  const Watch w = watch([&] {
    ++runs;
    if (useA.get()) {
      a.get();
    } else {
      b.get();
    }
  });
  b.set(1);
  EXPECT_EQ(runs, 1);  // b was not read
  a.set(1);
  EXPECT_EQ(runs, 2);
  useA.set(false);
  EXPECT_EQ(runs, 3);
  a.set(2);
  EXPECT_EQ(runs, 3);  // a is no longer read
  b.set(2);
  EXPECT_EQ(runs, 4);
}

TEST(Watch, ASetInsideAWatcherWakesOthersBeforeTheOuterSetReturns) {
  Cell<int> input{0};
  Cell<int> doubled{0};
  std::vector<std::string> log;
  const Watch copier = watch([&] {
    const int value = input.get();
    doubled.set(value * 2);
    log.push_back("copier " + std::to_string(value));
  });
  const Watch reader = watch([&] { log.push_back("reader " + std::to_string(doubled.get())); });
  log.clear();

  input.set(5);
  // The woken reader runs after the copier finished, and before set returned.
  EXPECT_EQ(log, (std::vector<std::string>{"copier 5", "reader 10"}));
}

TEST(Watch, AWatcherThatChangesWhatItReadsSettlesWhenTheValueStops) {
  Cell<int> value{0};
  int runs = 0;
  const Watch clamp = watch([&] {
    ++runs;
    if (value.get() > 10) value.set(10);
  });
  value.set(50);
  EXPECT_EQ(value.peek(), 10);
  EXPECT_EQ(runs, 3);  // first run, the 50, the 10
}

TEST(Watch, NestedWatchersAndUntrackedReadsDoNotSubscribeTheOuterOne) {
  Cell<int> outerInput{0};
  Cell<int> innerInput{0};
  Cell<int> ignored{0};
  int outerRuns = 0;
  int innerRuns = 0;
  Watch inner;
  const Watch outer = watch([&] {
    ++outerRuns;
    outerInput.get();
    untracked([&] { ignored.get(); });
    inner = watch([&] {
      ++innerRuns;
      innerInput.get();
    });
  });
  innerInput.set(1);
  EXPECT_EQ(outerRuns, 1);
  EXPECT_EQ(innerRuns, 2);
  ignored.set(1);
  EXPECT_EQ(outerRuns, 1);
  outerInput.set(1);  // replaces the inner watcher; the old one stops
  EXPECT_EQ(outerRuns, 2);
  EXPECT_EQ(innerRuns, 3);
  innerInput.set(2);
  EXPECT_EQ(innerRuns, 4);
}

TEST(WatchChanges, SkipsTheFirstRunAndActsOnlyWhenTheSelectedValueDiffers) {
  Cell<std::string> deviceId{"default"};
  Cell<int> unrelatedCount{0};
  Cell<int> readByAction{0};
  std::vector<std::string> acted;
  const Watch w = watchChanges(
      [&] {
        unrelatedCount.get();  // read, but not part of the selected value
        return deviceId.get();
      },
      [&](const std::string& now, const std::string& before) {
        readByAction.get();
        acted.push_back(before + "->" + now);
      });
  EXPECT_TRUE(acted.empty());

  unrelatedCount.set(1);  // the selector runs, the value is the same
  EXPECT_TRUE(acted.empty());
  deviceId.set("usb");
  deviceId.set("usb");
  deviceId.set("default");
  EXPECT_EQ(acted, (std::vector<std::string>{"default->usb", "usb->default"}));
  readByAction.set(1);  // the action's reads never make it run
  EXPECT_EQ(acted.size(), 2u);
}

TEST(WatchLifetime, AWatcherStoppedByAnEarlierOneInTheSameNotificationDoesNotRun) {
  Cell<int> trigger{0};
  int victimRuns = 0;
  std::optional<Watch> victim;
  const Watch killer = watch([&] {
    if (trigger.get() == 1) victim.reset();
  });
  victim.emplace(watch([&] {
    trigger.get();
    ++victimRuns;
  }));
  trigger.set(1);
  EXPECT_EQ(victimRuns, 1);
  trigger.set(2);
  EXPECT_EQ(victimRuns, 1);
}

TEST(WatchLifetime, AWatcherMayStopItselfDuringItsOwnRun) {
  Cell<int> trigger{0};
  Cell<int> readAfterStop{0};
  int runs = 0;
  auto self = std::make_unique<Watch>();
  *self = watch([&, captured = std::make_shared<int>(7)] {
    ++runs;
    if (trigger.get() == 1) {
      self.reset();
      readAfterStop.get();  // the closure is still alive; the read subscribes nothing
      EXPECT_EQ(*captured, 7);
    }
  });
  trigger.set(1);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(self, nullptr);
  trigger.set(2);
  readAfterStop.set(1);
  EXPECT_EQ(runs, 2);
}

TEST(WatchLifetime, CellsDerivedValuesAndWatchersMayBeDestroyedInAnyOrder) {
  // Under the address sanitizer this fails on any touch of freed memory.
  {
    auto cell = std::make_unique<Cell<int>>(0);
    auto derived = std::make_unique<Derived<int>>([&c = *cell] { return c.get() + 1; });
    int runs = 0;
    auto w = std::make_unique<Watch>(watch([&] {
      derived->get();
      ++runs;
    }));
    cell->set(1);
    EXPECT_EQ(runs, 2);
    derived.reset();  // the source of the watcher goes first
    cell->set(2);
    EXPECT_EQ(runs, 2);
    cell.reset();
    w.reset();
  }
  {
    auto cell = std::make_unique<Cell<int>>(0);
    int runs = 0;
    auto w = std::make_unique<Watch>(watch([&c = *cell, &runs] {
      c.get();
      ++runs;
    }));
    w.reset();  // the watcher goes first
    cell->set(1);
    EXPECT_EQ(runs, 1);
  }
  {
    // A watcher that destroys the cell whose change woke it, and a second watcher of it.
    auto cell = std::make_unique<Cell<int>>(0);
    Cell<int>* raw = cell.get();
    int secondRuns = 0;
    const Watch first = watch([&] {
      if (cell && cell->get() == 1) cell.reset();
    });
    const Watch second = watch([&] {
      if (cell) cell->get();
      ++secondRuns;
    });
    raw->set(1);
    EXPECT_EQ(cell, nullptr);
    // A destroyed source never wakes anyone again: its readers may hold references to it.
    EXPECT_EQ(secondRuns, 1);
  }
}

}  // namespace
}  // namespace larkline
