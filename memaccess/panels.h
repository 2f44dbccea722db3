// The memory benchmark's two dialogs: the Test Panel (introduction or
// results, Run Tests and Exit) and the Tests Running Log that is rebuilt
// after every measurement.  The fill functions are pure: they read the
// driver's display lines and flags.
#pragma once
#include "guishell/panel.h"

constexpr int kPanelResultsList = 949;
constexpr int kPanelNotesList = 950;
constexpr int kLogResultsList = 849;
constexpr int kLogNotesList = 850;

// The results table: title, heading, column heads and display lines
// 1 … display_line_count with the thread headings, the last one selected.
// running_log: the running log's heading (one blank more).
void add_results_table(ListContent* list, int running_log);
// Test Panel content: notes, then results or the introduction.
void fill_test_panel_content(PanelContent* panel);
void fill_running_log_content(PanelContent* panel);

// The shell's panel hook: 0 (panel removed) while a run is in progress;
// otherwise removes the running log and fills the Test Panel.
int fill_test_panel(PanelContent* panel);
// Replaces the Tests Running Log with one showing the current lines.
void refresh_running_log();
