// What the bus speed benchmark reports: the block each run appends to the
// results file, and the test panel's list, both built from the driver's
// tables by plain functions.
#pragma once
#include <cstdio>

#include "guishell/panel.h"
#include "streamread/driver.h"
#include "sysident/system_report.h"

extern const char* const kVersionText;    // "32 bit Version 2.0" / "64 bit ..."
extern const char* const kCompilerLine;   // names the compiler of this build
extern const char* const kAssemblerLine;  // names the assembler of the kernels

// Results file, in the order a run writes it.
void write_log_header(FILE* log, const char* time_stamp);
void write_set_heading(FILE* log, int set, int threads);
void write_size_row(FILE* log, int32_t bytes, const int* mbps);
void write_check_message(FILE* log, const char* message);
// Blank line, the milliseconds block of the last set (with detail), the
// nine description lines and a blank line.
void write_log_end(FILE* log, const BusRunState& run, const BusSettings& settings,
                   const SystemReport& report);

constexpr int kPanelList = 949;
// Fills the results list of the panel from run and report.
void fill_bus_panel(ListContent* list, const BusRunState& run, const SystemReport& report);
// The program's panel hooks: the list from the driver's tables; every
// button or selection event rebuilds the panel.
int fill_test_panel(PanelContent* panel);
void test_panel_command(int control_id, int notification);
