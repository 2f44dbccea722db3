// benchlog: the suite's results files as JSON, CSV, plots and comparisons.
#include <iostream>

#include "benchlog/benchlog.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = benchlog::benchlog_main(args, std::cout, std::cerr);
  std::cout.flush();
  return std::cout ? status : 2;
}
