// sysreport: prints the machine description the suite detects and waits
// for a key.
#include <cstdio>

#include "platform/console.h"
#include "sysident/system_report.h"

int main() {
  identify_system();
  for (int i = 0; i < kReportLineCount; ++i) std::printf("%s\n", system_report.lines[i]);
  std::printf(" \n Press a key\n ");
  std::fflush(stdout);
  console_read_key();
  return 0;
}
