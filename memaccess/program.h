// hopscan32 / hopscan64 as a program of the frame: driver, panel and the
// D option's flag.
#pragma once
#include "guishell/shell.h"

extern const ProgramHooks hopscan_program;
