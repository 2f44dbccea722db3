// hopscan's frame: window, options, menus, the test panel, the running
// log and the About box.
#include "memaccess/frame.h"

#include "suite/hopscan.h"

// Constant tables describe the program's window, menus, two panels and About box, and the frame
// record at the end ties them together by pointer. Buttons and menu entries carry the same command
// codes, so Run and Exit mean the same from either place. The running log is not linked from the
// frame record; it stands as a separate template.
const PanelTemplate hopscan_test_panel = {
    "DIALOG_8", " Test Panel", {1, 1, 320, 210}, 6,
    {{kGroupBox, 0, " Results", {5, 5, 310, 130}, 0},
     {kListBox, 949, nullptr, {10, 15, 300, 115}, 0},
     {kGroupBox, 0, " Notes", {5, 140, 310, 40}, 0},
     {kListBox, 950, nullptr, {10, 150, 300, 25}, 0},
     {kPushButton, 937, "Run Tests", {213, 183, 41, 15}, kCommandRun},
     {kPushButton, 934, "Exit", {254, 183, 41, 15}, kCommandExit}}};

// List ids 849 and 850 equal kLogResultsList and kLogNotesList, so change both places together.
// The 4 counts the controls listed below it.
const PanelTemplate hopscan_running_log = {
    "DIALOG_9", " Tests Running Log", {1, 1, 320, 195}, 4,
    {{kGroupBox, 0, " Results", {5, 5, 310, 130}, 0},
     {kListBox, 849, nullptr, {10, 15, 300, 115}, 0},
     {kGroupBox, 0, " Notes", {5, 140, 310, 40}, 0},
     {kListBox, 850, nullptr, {10, 150, 300, 25}, 0}}};

// The 8 counts the text lines, including the empty last one.
const AboutBox hopscan_about_box = {
    " About The Program", {22, 17, 180, 100}, {5, 5, 0, 0}, 8,
    {{"Hopscan Memory Test - 8 Threads", 0, 5, 180, kAlignCenter},
     {"Version 2.0", 0, 14, 180, kAlignCenter},
     {kAboutAttribution, 0, 23, 180, kAlignCenter},
     {"The program writes/reads and reads memory ", 0, 34, 180, kAlignCenter},
     {"serially and randomly using the same indexing", 0, 43, 180, kAlignCenter},
     {"structure. Tests are run as a single thread ", 0, 52, 180, kAlignCenter},
     {"and then using 2, 4, 6 and 8 threads.", 0, 61, 180, kAlignCenter},
     {"", 0, 70, 180, kAlignCenter}},
    {71, 80, 32, 14}};

// Each menu's number must match its entries: 3 under Options, 1 under Help.
const ProgramFrame hopscan_frame = {
    "hopscan", " Hopscan Memory Test",
    " Vandrel's 32 bit Eight Thread Serial/Random MemorySpeed Test",
    " Vandrel's 64 bit Eight Thread Serial/Random Memory Speed Test", 640, 480,
    5, &suite::hopscan,
    &hopscan_test_panel, &hopscan_about_box, 2,
    {{"  &Options", 3,
      {{kCommandRun, "&Run All Tests..."},
       {kCommandDisplay, "&Display Results..."},
       {kCommandExit, "&Exit..."}}},
     {"  &Help", 1, {{kCommandAbout, "&About The Test..."}}}},
    kStartupTestWithAutoRun,
    1,  // Escape cancels a run
    0,  // auto-run: the running log shows the progress, no test panel
};
