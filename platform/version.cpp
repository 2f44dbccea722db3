// --version text from the values CMake fixed at configure time.
#include "platform/version.h"

#include <cstring>

#include "suite_version.h"

// These const pointers get external linkage only from the extern declarations in the header;
// without that include, other files could not link to them.
const char* const kSuitePackage = SUITE_PACKAGE_NAME;
const char* const kSuiteVersion = SUITE_PACKAGE_VERSION;
const char* const kSuiteCommit = SUITE_GIT_COMMIT;

void print_version(FILE* out, const char* program_name, int bits) {
  std::fprintf(out, "%s (%d-bit) %s %s, commit %s\n", program_name, bits, kSuitePackage,
               kSuiteVersion, kSuiteCommit);
}

int version_requested(int argc, char** argv) {
  // Starts at 1 because argv[0] conventionally holds the program name.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--version") == 0) return 1;
  return 0;
}
