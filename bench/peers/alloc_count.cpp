// Counting replacements of the C library's allocation functions. They are
// exported from the executable, so the C++ runtime, libget2da.so and libf2c
// bind to them; counting is on only between start_counting and stop_counting.
#include "peers/alloc_count.h"

#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* p, std::size_t size) noexcept;
void __libc_free(void* p) noexcept;
}

namespace {

bool counting = false;
peers::AllocCount counted;

void count(std::size_t bytes) {
  if (!counting) return;
  ++counted.calls;
  counted.bytes += static_cast<std::int64_t>(bytes);
}

}  // namespace

#define PEERS_EXPORT __attribute__((visibility("default")))

extern "C" {
PEERS_EXPORT void* malloc(std::size_t size) noexcept {
  count(size);
  return __libc_malloc(size);
}
PEERS_EXPORT void* calloc(std::size_t n, std::size_t size) noexcept {
  count(n * size);
  return __libc_calloc(n, size);
}
PEERS_EXPORT void* realloc(void* p, std::size_t size) noexcept {
  count(size);
  return __libc_realloc(p, size);
}
PEERS_EXPORT void free(void* p) noexcept { __libc_free(p); }
}

namespace peers {

void start_counting() {
  counted = {};
  counting = true;
}

AllocCount stop_counting() {
  counting = false;
  return counted;
}

}  // namespace peers
