#include "runtime/memory.h"

#include <cstdlib>
#include <new>

#include "platform/platform.h"
#include "runtime/texts.h"

namespace {

// Made during static initialisation, before the run: raising it takes no memory.
const EOutOfMemory g_out_of_memory{std::string(texts::kOutOfMemory)};
const void* g_failed_allocation_address = nullptr;

// Noinline so that its return address is always the one of the replaced operator.
RTFLINES_NOINLINE void* Allocate(std::size_t size, const void* caller) {
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  g_failed_allocation_address = platform::NearestAddressInImage(caller);
  throw std::bad_alloc();
}

}  // namespace

const EOutOfMemory& OutOfMemoryError() noexcept { return g_out_of_memory; }

const void* FailedAllocationAddress() noexcept { return g_failed_allocation_address; }

void* operator new(std::size_t size) { return Allocate(size, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return Allocate(size, __builtin_return_address(0)); }
// The forms that give null instead of throwing come from the same heap as the others, so
// that the deletes below free what they give (a library's temporary buffers use them);
// their caller goes on without the memory, so no failure is recorded.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
