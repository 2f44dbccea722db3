// benchlog: the suite's results files as JSON, CSV, plots and comparisons.
#include <iostream>

#include "benchlog/benchlog.h"
#include "platform/version.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    print_version(stdout, "benchlog", SUITE_BITS);
    return 0;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = benchlog::benchlog_main(args, std::cout, std::cerr);
  std::cout.flush();
  return std::cout ? status : 2;
}
