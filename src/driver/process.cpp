#include "driver/process.h"

#include <new>

#include "driver/failure_report.h"
#include "driver/run_converter.h"
#include "platform/platform.h"
#include "runtime/console.h"
#include "runtime/memory.h"

void RunProcess(int argc, char** argv) {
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
