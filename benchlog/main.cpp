// benchlog: the suite's results files as JSON, CSV, plots and comparisons.
#include <iostream>

#include "benchlog/benchlog.h"
#include "benchlog/serve/serve.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The results service's commands live apart from the core library.
  bool service = !args.empty() && (args[0] == "serve" || args[0] == "token" || args[0] == "upload");
  int status = service ? benchlog::serve::serve_main(args, std::cout, std::cerr)
                       : benchlog::benchlog_main(args, std::cout, std::cerr);
  std::cout.flush();
  return std::cout ? status : 2;
}
