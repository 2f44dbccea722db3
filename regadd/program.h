// The register-add program as the frame sees it.
#pragma once
#include "guishell/shell.h"

extern const ProgramHooks addspeed_program;
