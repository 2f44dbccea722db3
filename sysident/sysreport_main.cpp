// sysreport: prints the machine description the suite detects and waits
// for a key.
#include <cstdio>

#include "platform/console.h"
#include "platform/version.h"
#include "sysident/system_report.h"

int main(int argc, char** argv) {
  if (version_requested(argc, argv)) {
    print_version(stdout, "sysreport", SUITE_BITS);
    return 0;
  }
  identify_system();
  for (int i = 0; i < kReportLineCount; ++i) std::printf("%s\n", system_report.lines[i]);
  std::printf(" \n Press a key\n ");
  std::fflush(stdout);
  console_read_key();
  return 0;
}
