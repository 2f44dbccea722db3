// The ProgramHooks record of strider32 and strider64.
#pragma once
#include "guishell/shell.h"

extern const ProgramHooks strider_program;
