// Memory requests that fail on demand. Every malloc of a test program linked with this
// file (and -Wl,--wrap=malloc) passes through it, the tool's replaced operator new among
// them, so that the tool's own handling of exhausted memory runs unchanged.
#pragma once

namespace failing_memory {

/// Counts memory requests from now on; the `n`th and every later one fail, as when memory
/// has run out (0: none fails).
void FailFrom(long n);

/// Stops counting and failing; gives the number of requests counted since FailFrom.
long Stop();

/// While one exists, requests are neither counted nor failed: for the tests' own
/// bookkeeping inside a run.
class Exempt {
 public:
  Exempt();
  ~Exempt();
  Exempt(const Exempt&) = delete;
  Exempt& operator=(const Exempt&) = delete;
};

/// While one exists, the first request made fails, uncounted; the others pass as before.
class RefuseFirst {
 public:
  RefuseFirst();
  ~RefuseFirst();
  RefuseFirst(const RefuseFirst&) = delete;
  RefuseFirst& operator=(const RefuseFirst&) = delete;
};

}  // namespace failing_memory
