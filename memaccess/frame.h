// The memory access benchmark in the frame: its window, options, menus,
// panels and About box.
#pragma once
#include "guishell/shell.h"

extern const ProgramFrame hopscan_frame;
extern const PanelTemplate hopscan_test_panel;
extern const PanelTemplate hopscan_running_log;
