// The process entry: the run inside the top level that turns a run error into the
// failure report.
#include <new>

#include "driver/failure_report.h"
#include "driver/run_converter.h"
#include "platform/platform.h"
#include "runtime/console.h"
#include "runtime/memory.h"

int main(int argc, char** argv) {
  platform::Startup(argc, argv);
  try {
    RunConverter();
  } catch (const Exception& error) {
    ReportFailure(error, error.Address());
  } catch (const std::bad_alloc&) {
    ReportFailure(OutOfMemoryError(), FailedAllocationAddress());
  }
  OrderlyEnd(0);
}
