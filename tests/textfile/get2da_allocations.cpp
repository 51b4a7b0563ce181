// GET2DA allocates nothing once its unit is connected: the flag record's
// internal read included. The global operator new of this binary counts the
// allocations made while a test watches.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "get2da.h"
#include "recio/recio.h"
#include "support/connect.h"
#include "support/data_sets.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {
std::atomic<bool> watching{false};
std::atomic<long> allocations{0};
}  // namespace

// Kept out of line, so that the compiler does not pair a new it sees with the
// free inside.
[[gnu::noinline]] void* operator new(std::size_t n) {
  if (watching.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t n) { return operator new(n); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// The allocations made by f.
template <typename F>
long allocations_of(F f) {
  allocations = 0;
  watching = true;
  f();
  watching = false;
  return allocations;
}

constexpr int kUnit = 33;

struct Reader : test_support::ReaderCall<8> {
  Reader() : ReaderCall(kUnit, 4, 8) {}
  void read() {
    get2da_(&ind, x.data(), y.data(), data.data(), e.data(), &ndata, &izcode, &iflag, &nxc, &ixmode,
            &ixcode, &nyc, &iymode, &iycode, longtitle1.data(), xcaption.data(), xcaption2.data(),
            ycaption.data(), ycaption2.data(), zcaption.data(), zcaption2.data(), &nuserecs,
            longtitle2.data(), longtitle3.data(), dataset::kTitleLen, dataset::kCaptionLen,
            dataset::kCaptionLen, dataset::kCaptionLen, dataset::kCaptionLen, dataset::kCaptionLen,
            dataset::kCaptionLen, dataset::kTitleLen, dataset::kTitleLen);
  }
};

// Two data sets: the flag in columns 1-2, then in column 3 after two blanks.
constexpr std::string_view kFile =
    "First\n  1\n  2\n  3\n  1\nuser\n2\n1 2\n2\n10 20\n2 2 0.5\n 2(4F6.1)\n"
    "   1.0   0.1   2.0   0.2\n   3.0   0.3   4.0   0.4\n"
    "Second\n  1\n  2\n  3\n  0\n2\n1 2\n1\n10\n2 1 1.0\n  3(2F6.1)\n   5.0   6.0\n   0.5   0.6\n";

TEST(Get2daAllocations, NoneOnAConnectedUnit) {
  test_support::TempDir dir("get2da-allocations");
  const std::string name = (dir / "two_sets.txt").string();
  test_support::write_file(name, kFile);
  ASSERT_TRUE(test_support::connect_file(kUnit, name, "OLD").ok());

  Reader first, second;
  EXPECT_EQ(allocations_of([&] { first.read(); }), 0);
  EXPECT_EQ(allocations_of([&] { second.read(); }), 0);
  EXPECT_EQ(first.izcode, 3);
  EXPECT_EQ(first.iflag, GET2DA_PAIRS);
  EXPECT_EQ(first.data[3], 2.0f);
  EXPECT_EQ(second.izcode, 3);
  EXPECT_EQ(second.iflag, GET2DA_VALUES_THEN_ERRORS);
  EXPECT_EQ(second.e[1], 0.6f);
  EXPECT_TRUE(recio::disconnect(kUnit).ok());
}

TEST(Get2daAllocations, NoneInAnInternalRead) {
  recio::FormatProgram program;
  ASSERT_TRUE(recio::compile_format("(I2,A)", program).ok());
  int flag = 0;
  char rest[8];
  for (std::string_view bytes : {std::string_view(" 1(F5.1)\n"), std::string_view(" 2(F5.1)")}) {
    EXPECT_EQ(allocations_of([&] {
                (void)recio::FormattedRead(bytes, program).item(flag).item(rest).finish();
              }),
              0);
  }
  EXPECT_EQ(flag, 2);
}

}  // namespace
