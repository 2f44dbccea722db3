// The memory benchmark's block in Hoplog.txt: header, single-thread rows,
// thread tables, closing lines with the machine description, and the
// runtime tables.  Every writer appends to an open file.
#pragma once
#include <cstdio>

#include "memaccess/memtest.h"
#include "sysident/system_report.h"

// The compiler line of the header.
extern const char* const kBuildDescription;

void write_log_header(FILE* log, const char* date_text);
void write_single_label(FILE* log, int kind);
void write_single_value(FILE* log, double mbps);
// Ends the kind's row (an extra empty line after Random RW) and flushes.
void write_single_end(FILE* log, int kind);
void write_thread_heading(FILE* log, int threads);
// The rows of threads first_row … first_row + threads − 1 and their Total
// line, over sizes columns; flushes.
void write_thread_rows(FILE* log, const ResultTables& tables, int kind, int threads,
                       int first_row, int sizes);
// End-of-test lines, machine description and (diagnostics) the two runtime
// tables of rows 1 … 84; flushes.
void write_closing_lines(FILE* log, const char* date_text, const SystemReport& report,
                         int diagnostics, const ResultTables& tables, int sizes);
void write_cancel_tail(FILE* log);
void write_allocation_failure(FILE* log);
