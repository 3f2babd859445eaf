/*
 * Checks CRef's reference counting with objects that count their live instances, so a missed or
 * repeated deletion shows up as a wrong number. The tests move from references without a count,
 * through copying and assignment, to an assignment whose source dies with the object being
 * released. The instance counter is shared by the tests, so each must bring it back to zero before
 * the next one reads it.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "homology/cref.h"

namespace {

// Counts live instances so that every deletion is observed.
struct Tracked {
  static int alive;
  int value;
  explicit Tracked(int v) : value(v) { ++alive; }
  ~Tracked() { --alive; }
};
int Tracked::alive = 0;

template <typename F>
std::string domainErrorOf(F f) {
  try {
    f();
  } catch (const std::domain_error& e) {
    return e.what();
  }
  return "";
}

TEST(CRef, EmptyReferencesHaveNoCountAndThrowOnAccess) {
  CRef<Tracked> empty;
  CRef<Tracked> copy(empty);
  CRef<Tracked> assigned;
  assigned = empty;
  EXPECT_EQ(empty.useCount(), 0);
  EXPECT_EQ(copy.useCount(), 0);
  EXPECT_EQ(assigned.useCount(), 0);
  EXPECT_EQ(domainErrorOf([&] { empty(); }), "CRef::operator() : null reference");
  EXPECT_EQ(domainErrorOf([&] { *empty; }), "CRef::operator* : null reference");

  // A null pointer still gets a count of its own, unlike a default-constructed reference, so a
  // nonzero useCount does not mean that access is allowed.
  CRef<Tracked> fromNull(nullptr);
  EXPECT_EQ(fromNull.useCount(), 1);
  CRef<Tracked> nullCopy = fromNull;
  EXPECT_EQ(fromNull.useCount(), 2);
  EXPECT_EQ(domainErrorOf([&] { nullCopy(); }), "CRef::operator() : null reference");
}

TEST(CRef, LastReleaseDeletesOnce) {
  {
    CRef<Tracked> a(new Tracked(7));
    {
      CRef<Tracked> b(a);
      CRef<Tracked> c;
      c = b;
      EXPECT_EQ(a.useCount(), 3);
      EXPECT_EQ(c().value, 7);
      EXPECT_EQ(&(*c), &a());
    }
    EXPECT_EQ(a.useCount(), 1);
    EXPECT_EQ(Tracked::alive, 1);
  }
  EXPECT_EQ(Tracked::alive, 0);
}

TEST(CRef, AssignmentReleasesTheOldObjectFirst) {
  CRef<Tracked> a(new Tracked(1));
  CRef<Tracked> b(new Tracked(2));
  // Self-assignment at a count of one would delete the object if the release were not guarded.
  a = a;
  EXPECT_EQ(a.useCount(), 1);
  EXPECT_EQ(Tracked::alive, 2);
  a = b;  // a held the last reference to 1
  EXPECT_EQ(Tracked::alive, 1);
  EXPECT_EQ(a().value, 2);
  EXPECT_EQ(b.useCount(), 2);
  CRef<Tracked> c(b);
  a = c;  // already shared: the count goes 3 -> 2 -> 3, never to 0
  EXPECT_EQ(Tracked::alive, 1);
  EXPECT_EQ(b.useCount(), 3);
}

// A list node holding the only reference to the next node: head = head().next releases
// the node in which the right-hand side lives.
struct Node {
  Tracked payload;
  CRef<Node> next;
};

TEST(CRef, AssignmentFromAReferenceInsideTheReleasedObject) {
  // Tracked's implicit copy constructor does not count, so both payloads must be built in place.
  CRef<Node> head(new Node{Tracked(1), CRef<Node>(new Node{Tracked(2), CRef<Node>()})});
  EXPECT_EQ(Tracked::alive, 2);
  head = head().next;
  EXPECT_EQ(Tracked::alive, 1);
  EXPECT_EQ(head().payload.value, 2);
  EXPECT_EQ(head.useCount(), 1);
  head = head().next;
  EXPECT_EQ(Tracked::alive, 0);
  EXPECT_EQ(head.useCount(), 0);
}

}  // namespace
