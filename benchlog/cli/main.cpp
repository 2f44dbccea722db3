// benchlog: the suite's results files as JSON, CSV, plots and comparisons.
#include <iostream>

#include "benchlog/benchlog.h"
#include "benchlog/outfile.h"
#include "benchlog/serve/commands.h"
#include "platform/version.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    print_version(stdout, "benchlog", SUITE_BITS);
    return 0;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  // The results service's commands live apart from the core library.
  bool service = !args.empty() && (args[0] == "serve" || args[0] == "token" || args[0] == "upload" ||
                                     args[0] == "fleet-status");
  if (service) {
    int status = benchlog::serve::serve_main(args, std::cout, std::cerr);
    std::cout.flush();
    return std::cout ? status : 2;
  }
  // Standard output through a plain buffer on descriptor 1: large outputs
  // go out quickly, and benchlog_main sees a failed write when it flushes.
  benchlog::FdStream out(1);
  return benchlog::benchlog_main(args, out.stream(), std::cerr);
}
