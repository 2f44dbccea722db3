// Test Panel and Tests Running Log contents.
#include "memaccess/panels.h"

#include "guishell/shell.h"
#include "memaccess/frame.h"
#include "memaccess/memtest.h"

// Turns the driver's global display lines and flags into the contents of two dialogs that share
// one results table. During a run, refresh_running_log rebuilds the whole log dialog from the
// lines filled so far. Once run_in_progress is cleared, fill_test_panel removes that dialog and
// fills the Test Panel, where results_exist chooses between the table and the introduction.
void add_results_table(ListContent* list, int running_log) {
  list_add_format(list, "%cHopscan Serial/Random Memory Speed Test %s", '\t', kVersionText);
  list_add_item(list, "  ");
  list_add_format(list, running_log ? "   %c %c %c MBytes Per Second At"
                                    : "  %c %c %c MBytes Per Second At",
                  '\t', '\t', '\t');
  // Each %c takes one tab, so the placeholders and the tab arguments must stay equal in number,
  // eight of each here.
  list_add_format(list,
                  "         %c   6 KB   %c  24 KB %c  96 KB  %c 384 KB %c 768 KB %c1536 KB  "
                  "%c  12 MB  %c 96 MB",
                  '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t');
  list_add_item(list, " 1 Thread");
  static const char* const headings[] = {" 2 Threads Total", " 4 Threads Total",
                                         " 6 Threads Total", " 8 Threads Total"};
  for (int i = 0; i < display_line_count && i < kDisplayLines; i++) {
    if (i > 0 && i % 4 == 0) list_add_item(list, headings[i / 4 - 1]);
    // Selecting each line as it is added leaves the selection on the newest one.
    list_select(list, list_add_item(list, display_lines[i + 1]));
  }
}

void fill_test_panel_content(PanelContent* panel) {
  ListContent* notes = panel_list(panel, kPanelNotesList);
  list_add_item(notes, " Click on Run Tests or Exit button.");
  list_add_item(notes, " After running, results should be in file Hoplog.txt and above");
  ListContent* results = panel_list(panel, kPanelResultsList);
  if (results_exist) {
    add_results_table(results, 0);
    return;
  }
  list_add_format(results, " Hopscan Serial/Random Memory Speed Test %s", kVersionText);
  list_add_item(results, "  ");
  list_add_item(results, " The program uses the same code for serial and random use via a complex");
  list_add_item(results, " indexing structure and comprises Read (RD) and Read/Write (RW) tests.");
  list_add_item(results, " They are run to use data from L1 cache, L2 cache and RAM, firstly as a");
  list_add_item(results, " single thread then using 2, 4, 6 and 8 threads.");
}

void fill_running_log_content(PanelContent* panel) {
  ListContent* notes = panel_list(panel, kLogNotesList);
  list_add_item(notes,
                "Flashing disk light suggest insufficient RAM and paging activity to/from RAM "
                "and disk.");
  list_add_item(notes,
                "TEST RUNNING - Press ESC to cancel and exit program. It might take some time.");
  if (results_exist) add_results_table(panel_list(panel, kLogResultsList), 1);
}

int fill_test_panel(PanelContent* panel) {
  // Tested before dialog_remove, so a call during a run leaves the running log in place.
  if (run_in_progress) return 0;
  dialog_remove(kRunningLogSlot);
  fill_test_panel_content(panel);
  return 1;
}

void refresh_running_log() {
  PanelContent* panel = dialog_begin(kRunningLogSlot, &hopscan_running_log);
  fill_running_log_content(panel);
  dialog_show(kRunningLogSlot);
}
