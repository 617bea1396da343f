// Counts every operator new and delete of the process, so that a benchmark
// knows the heap its records hold to the byte. Defines the global operators:
// include it in one file of a program only.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> allocations{0};

// Each block carries its size in front of it, so an unsized delete can take
// it off the tally; the header keeps new's default alignment.
constexpr std::size_t kHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

void* Allocate(std::size_t size, std::size_t align) {
  const std::size_t header = std::max(kHeader, align);
  void* block = align <= kHeader
                    ? std::malloc(header + size)
                    : std::aligned_alloc(align, (header + size + align - 1) / align * align);
  if (block == nullptr) throw std::bad_alloc();
  auto* p = static_cast<unsigned char*>(block) + header;
  std::memcpy(p - sizeof size, &size, sizeof size);
  liveBytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
  allocations.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void Release(void* p, std::size_t align) {
  if (p == nullptr) return;
  auto* at = static_cast<unsigned char*>(p);
  std::size_t size;
  std::memcpy(&size, at - sizeof size, sizeof size);
  liveBytes.fetch_sub(static_cast<std::int64_t>(size), std::memory_order_relaxed);
  std::free(at - std::max(kHeader, align));
}

}  // namespace

// The array and nothrow forms call these by default.
void* operator new(std::size_t size) { return Allocate(size, kHeader); }
void* operator new(std::size_t size, std::align_val_t align) {
  return Allocate(size, static_cast<std::size_t>(align));
}
void operator delete(void* p) noexcept { Release(p, kHeader); }
void operator delete(void* p, std::size_t) noexcept { Release(p, kHeader); }
void operator delete(void* p, std::align_val_t align) noexcept {
  Release(p, static_cast<std::size_t>(align));
}
void operator delete(void* p, std::size_t, std::align_val_t align) noexcept {
  Release(p, static_cast<std::size_t>(align));
}

namespace counting {

struct Tally {
  std::int64_t bytes;
  std::int64_t allocations;
};

inline Tally Now() {
  return {liveBytes.load(std::memory_order_relaxed), allocations.load(std::memory_order_relaxed)};
}

}  // namespace counting
