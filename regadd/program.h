// The register-add program as the frame sees it, and its commands: the
// results panel, saving and exit.
#pragma once
#include "guishell/shell.h"

extern const ProgramHooks addspeed_program;

// The program's hooks.
int fill_results_panel(PanelContent* panel);
void refresh_on_panel_event(int control_id, int notification);
// The save dialog on log_file_name; nonzero when a name was confirmed.
int choose_log_file();
// Appends the block to log_file_name; 1 when written, 0 when the file did
// not open or the write failed (the file is then left as it was).
int append_results_block();
void save_with_dialog();
void exit_offering_save();
