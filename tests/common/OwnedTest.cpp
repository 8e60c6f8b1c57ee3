/*
 * Checks the ownership rules of Owned using a fake close function that appends each handle it
 * receives to closed. Each step compares that list with the handles that should have been closed
 * so far. Moves, reset, put, release and scope exit are each traced on the same three local ints.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

#include "Owned.h"

namespace {

// Global, so the test clears it first; it holds every handle closed, in order.
std::vector<int *> closed;

void closeFake(int *handle) { closed.push_back(handle); }

typedef Owned<int *, &closeFake> OwnedFake;

// Compile-time checks: the owner is move-only, and its moves are declared noexcept.
static_assert(!std::is_copy_constructible<OwnedFake>::value, "an owner is never copied");
static_assert(!std::is_copy_assignable<OwnedFake>::value, "an owner is never copied");
static_assert(std::is_nothrow_move_constructible<OwnedFake>::value, "moves cannot fail");
static_assert(std::is_nothrow_move_assignable<OwnedFake>::value, "moves cannot fail");

TEST(OwnedTest, ClosesEachHandleOnceWhenItsLastOwnerLetsGo) {
  int a = 0;
  int b = 0;
  int c = 0;
  closed.clear();
  {
    OwnedFake first(&a);
    OwnedFake second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), &a);

    OwnedFake third(&b);
    // Move-assigning into third closes the &b it held before taking &a from second.
    third = std::move(second);
    EXPECT_EQ(closed, std::vector<int *>{&b}) << "the assigned-to handle stays open";
    OwnedFake &same = third;
    // A self-move leaves &a held and not closed.
    third = std::move(same);
    // Resetting to the very handle already held closes nothing.
    third.reset(&a);
    EXPECT_EQ(closed, std::vector<int *>{&b}) << "the handle held was closed";
    EXPECT_EQ(third.get(), &a);

    // A call that returns its handle through an out-parameter.
    *third.put() = &c;
    // put() closes the held &a before the caller writes &c through the returned pointer.
    EXPECT_EQ(closed, (std::vector<int *>{&b, &a}));
    EXPECT_EQ(third.get(), &c);

    EXPECT_EQ(third.release(), &c);
    EXPECT_FALSE(third);
    const OwnedFake empty;
    EXPECT_FALSE(empty);
  }
  // When the scope ends, third has released &c and the others hold nothing, so no destructor
  // closes anything.
  EXPECT_EQ(closed, (std::vector<int *>{&b, &a})) << "a released or empty owner closed something";

  { OwnedFake last(&c); }
  EXPECT_EQ(closed, (std::vector<int *>{&b, &a, &c}));
}

} // namespace
