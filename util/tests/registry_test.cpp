// Handle registries: issue, look up, remove, reuse after wrapping, full.
#include <gtest/gtest.h>

#include "util/HandleRegistry.h"

namespace {

using Registry = halvern::corlay::HandleRegistry<int>;

TEST(HandleRegistry, HandlesRiseFromOneAndAreNotReusedAtOnce) {
  Registry r;
  int a, b, c, d;
  EXPECT_EQ(r.add(&a), 1u);
  EXPECT_EQ(r.add(&b), 2u);
  EXPECT_EQ(r.add(&c), 3u);
  r.remove(2);
  EXPECT_EQ(r.add(&d), 4u);
  EXPECT_EQ(r.find(1), &a);
  EXPECT_EQ(r.find(4), &d);
  EXPECT_EQ(r.find(2), nullptr);
  EXPECT_EQ(r.find(0), nullptr);
}

TEST(HandleRegistry, WrapsAfterTheLastHandleAndSkipsThoseInUse) {
  // The first argument acts as the last handle issued, so the first add gives one more,
  // 0xFFFFFFFE. After 0xFFFFFFFF comes 1, because 0 stands for no handle.
  Registry r(0xFFFFFFFDu);
  int a, b, c, d;
  EXPECT_EQ(r.add(&a), 0xFFFFFFFEu);
  EXPECT_EQ(r.add(&b), 0xFFFFFFFFu);
  EXPECT_EQ(r.add(&c), 1u);
  // 1 is in use; the next after wrapping again goes on from 2.
  EXPECT_EQ(r.add(&d), 2u);

  // The second argument is the limit: with 4, the add after handle 4 wraps round instead of giving
  // 5.
  Registry small(0, 4);
  int e[4];
  for (int i = 0; i < 4; ++i) EXPECT_EQ(small.add(&e[i]), uint32_t(i + 1));
  small.remove(2);
  int f;
  EXPECT_EQ(small.add(&f), 2u);  // 4 was last; wraps to 1 (used), then 2
}

TEST(HandleRegistry, FullRegistryAddsNothing) {
  Registry r(0, 3);
  int a[3], b;
  for (int& x : a) EXPECT_NE(r.add(&x), 0u);
  // A full registry answers 0 and its size stays at 3.
  EXPECT_EQ(r.add(&b), 0u);
  EXPECT_EQ(r.size(), 3u);
  std::vector<uint32_t> order;
  r.forEach([&](uint32_t h, int*) { order.push_back(h); });
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3}));
}

struct Tracked : halvern::HandleTrackedObject<Tracked> {
  // Only the adding is done here; Tracked has no destructor of its own, so the removal comes from
  // its base.
  Tracked() { handle_ = halvern::corlay::HandleRegistry<Tracked>::instance().add(this); }
};

TEST(HandleTrackedObject, DestructorRemovesTheHandle) {
  auto& registry = halvern::corlay::HandleRegistry<Tracked>::instance();
  // Declared outside the block so the handle can still be looked up once its object is gone.
  uint32_t h;
  {
    Tracked t;
    h = t.handle();
    EXPECT_NE(h, 0u);
    EXPECT_EQ(registry.find(h), &t);
  }
  EXPECT_EQ(registry.find(h), nullptr);
  Tracked next;
  // Compared with h, not a fixed number, because the instance is shared; h + 1 also shows the
  // freed handle is not reissued at once.
  EXPECT_EQ(next.handle(), h + 1);
}

}  // namespace
