// sysreport: prints the machine description the suite detects and, run
// alone on a terminal, waits for a key.
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/version.h"
#include "sysident/system_report.h"

int main(int argc, char** argv) {
  if (version_requested(argc, argv)) {
    print_version(stdout, "sysreport", SUITE_BITS);
    return 0;
  }
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("Usage: sysreport [-h | --help | --version]\n"
                  "Prints the machine description the benchmarks write into their results\n"
                  "files, then waits for a key.\n");
      return 0;
    }
  identify_system();
  for (int i = 0; i < kReportLineCount; ++i) std::printf("%s\n", system_report.lines[i]);
  if (console_key_waits()) {
    std::printf(" \n Press a key\n ");
    std::fflush(stdout);
    console_read_key();
  }
  return 0;
}
