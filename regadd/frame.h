// The register-add speed test in the frame: its window, options, menus,
// panel and About box.
#pragma once
#include "guishell/shell.h"

extern const ProgramFrame addspeed_frame;
extern const PanelTemplate addspeed_test_panel;
