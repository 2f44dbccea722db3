// Every program of the suite, in the order results folders are read and
// the suite runs them (sysreport, which keeps no results, first).
#pragma once
#include "suite/addspeed.h"
#include "suite/hopscan.h"
#include "suite/strider.h"
#include "suite/sysreport.h"
#include "suite/whetstone.h"

namespace suite {

inline constexpr const ProgramDescription* kPrograms[] = {&sysreport, &whetstone, &hopscan, &strider, &addspeed};

// The description of a program's name ("strider"); nullptr for none.
constexpr const ProgramDescription* find_program(const char* name) {
  for (const ProgramDescription* p : kPrograms) {
    const char *a = p->name, *b = name;
    while (*a && *a == *b) ++a, ++b;
    if (*a == *b) return p;
  }
  return nullptr;
}

}  // namespace suite
