// The register-add results list and results log block, pure code that the
// program's commands (regadd/program.h) call.
#pragma once
#include <cstdint>
#include <cstdio>

#include "guishell/panel.h"
#include "regadd/driver.h"
#include "sysident/system_report.h"

constexpr int kLogNameSize = 260;
// Path of the log: "DUZIdid.txt", option L, or the last confirmed save.
extern char log_file_name[kLogNameSize];
// 0 at start and with every run, 1 after the current results were written.
extern int results_saved;

// "32 bit Version 1.0" or "64 bit Version 1.0".
extern const char* const kRegaddVersionText;

// Tab stops of the results list, dialog units.
constexpr int kPanelTabStopCount = 4;
extern const int kPanelTabStops[kPanelTabStopCount];
constexpr int kResultsListId = 949;

// Pure: the results list for a stage (machine lines 1-3 and 5-8, then the
// rows present and the status line, selection at the status line of
// stages 4 and 10).
void fill_results_list(ListContent* list, const SystemReport& report, int32_t stage,
                       const RegisterAddResults& results, int has_sse);
// Pure: the log block as append_results_block appends it.
void write_log_block(FILE* out, const SystemReport& report, const RegisterAddResults& results,
                     int has_sse, const char* started_text);
