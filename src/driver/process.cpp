#include "driver/process.h"

#include <new>

#include "driver/failure_report.h"
#include "driver/run_converter.h"
#include "platform/platform.h"
#include "runtime/console.h"
#include "runtime/memory.h"

void RunProcess(int argc, char** argv) {
  platform::Startup(argc, argv);
  bool without_arguments = false;
  int exit_status = 0;
  try {
    RunConverter(without_arguments);
  } catch (const Exception& error) {
    WriteFailureReport(error, error.Address());
    exit_status = 1;
  } catch (const std::bad_alloc&) {
    WriteFailureReport(OutOfMemoryError(), FailedAllocationAddress());
    exit_status = 1;
  }
  // A run without arguments was most likely started in a window of its own, which closes
  // at the end: its last message, a failure report too, stays there for the pause.
  // Runs with an argument, which scripts make, end at once.
  if (without_arguments) platform::SleepMilliseconds(kPauseMilliseconds);
  OrderlyEnd(exit_status);
}
