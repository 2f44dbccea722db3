// The suite's package name, version and the commit a program was built
// from, for every program's --version.
#pragma once
#include <cstdio>

extern const char* const kSuitePackage;
extern const char* const kSuiteVersion;
extern const char* const kSuiteCommit;

// "NAME (BITS-bit) PACKAGE VERSION, commit COMMIT" and a line end.
void print_version(FILE* out, const char* program_name, int bits);
// 1 when any argument is exactly "--version".
int version_requested(int argc, char** argv);
