// The bus speed benchmark in the frame: its window, options, menus, panel
// and About box.
#pragma once
#include "guishell/shell.h"

extern const ProgramFrame strider_frame;
extern const PanelTemplate strider_test_panel;
