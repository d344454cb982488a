/*
 * Stands between the program and malloc: the linker sends calls of malloc to __wrap_malloc, which
 * refuses or counts a request according to the state set below and passes the others to
 * __real_malloc.
 */
#include "failing_memory.h"

#include <cstddef>

extern "C" void* __real_malloc(std::size_t size);

namespace {

bool g_counting = false;
long g_counted = 0;
long g_failing_from = 0;
// A count and not a flag, so that Exempt objects can nest.
int g_exempt = 0;
bool g_refuse_first = false;

}  // namespace

extern "C" void* __wrap_malloc(std::size_t size) {
  // Looked at before the exemption, and cleared at once so that just one request fails.
  if (g_refuse_first) {
    g_refuse_first = false;
    return nullptr;
  }
  if (g_counting && g_exempt == 0) {
    ++g_counted;
    if (g_failing_from != 0 && g_counted >= g_failing_from) return nullptr;
  }
  return __real_malloc(size);
}

namespace failing_memory {

void FailFrom(long n) {
  g_counted = 0;
  g_failing_from = n;
  g_counting = true;
}

long Stop() {
  g_counting = false;
  g_failing_from = 0;
  return g_counted;
}

Exempt::Exempt() { ++g_exempt; }
Exempt::~Exempt() { --g_exempt; }

RefuseFirst::RefuseFirst() { g_refuse_first = true; }
RefuseFirst::~RefuseFirst() { g_refuse_first = false; }

}  // namespace failing_memory
