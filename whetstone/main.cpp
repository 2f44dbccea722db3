// whetstone32 / whetstone64: identify the machine, then run the benchmark.
// The programs take no arguments.
#include "sysident/system_report.h"
#include "whetstone/driver.h"

int main() {
  identify_system();
  return whetstone_program(system_report, kResultsLog);
}
