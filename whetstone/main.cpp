// whetstone32 / whetstone64: answer -h, --help and --version, set up the
// pinning of the workers and the interrupt handlers, identify the machine,
// then run the benchmark.
#include <cstdio>
#include <cstring>

#include "platform/interrupt.h"
#include "platform/threads.h"
#include "sysident/system_report.h"
#include "whetstone/driver.h"

int main(int argc, char** argv) {
  const char* slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  const char* name = argc > 0 ? (slash ? slash + 1 : argv[0]) : "whetstone";
  const int answered = answer_arguments(argc, argv, name, stdout, stderr);
  if (answered >= 0) return answered;
  if (!pin_setup(name, kMaxWorkers)) return kExitUsage;  // before Whets.txt is opened
  install_interrupt_handlers();
  driver_settings.program_name = name;
  identify_system();
  return whetstone_program(system_report, kResultsLog);
}
