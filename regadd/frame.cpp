// addspeed's frame: window, options, menus, the test panel and the About box.
#include "regadd/frame.h"

#include "suite/addspeed.h"

// The list is wide enough for its longest row label ("Thread b3 Priority
// Norm-1") after the last tab stop and beside the scroll bar.
const PanelTemplate addspeed_test_panel = {
    "TEST_PANEL", " Test Panel", {1, 1, 324, 210}, 5,
    {{kGroupBox, 100, " Results", {5, 5, 314, 170}, 0},
     {kListBox, 949, nullptr, {10, 15, 304, 155}, 0},
     {kPushButton, 937, "Re-Run", {196, 181, 41, 15}, kCommandRun},
     {kPushButton, 933, "Save", {237, 181, 41, 15}, kCommandSave},
     {kPushButton, 934, "Exit", {278, 181, 41, 15}, kCommandExit}}};

// The 16 counts the text lines, including the two made of spaces that leave gaps between
// paragraphs. From the fourth line on, each sits 10 units below the previous one, the last at 164,
// so added lines soon reach the final rectangle, which starts at 190.
const AboutBox addspeed_about_box = {
    " About Addspeed", {22, 1, 250, 220}, {5, 5, 0, 0}, 16,
    {{"Addspeed 8 Thread Test", 0, 5, 250, kAlignCenter},
     {"Version 1.0", 0, 14, 250, kAlignCenter},
     {kAboutAttribution, 0, 24, 250, kAlignCenter},
     {"The program operates in the same way as sysreport, identifying CPU", 5, 44, 240, kAlignLeft},
     {"characteristics and uses the same assembly code for other tests", 5, 54, 240, kAlignLeft},
     {"with integers and SSE or normal floating point, when no SSE option.     ", 5, 64, 240, kAlignLeft},
     {"                    ", 5, 74, 240, kAlignLeft},
     {"First, integer and floating point speeds are measured separately.", 5, 84, 240, kAlignLeft},
     {"Then a floating point test is started along with an integer test ", 5, 94, 240, kAlignLeft},
     {"in a thread with the same  priority. Then the floating point test", 5, 104, 240, kAlignLeft},
     {"is run with a further one and two integer tests at lower priority .", 5, 114, 240, kAlignLeft},
     {"Next are tests with 6 and 8 threads, half SSE and half integer. ", 5, 124, 240, kAlignLeft},
     {"                    ", 5, 134, 240, kAlignLeft},
     {"Results are displayed and can also be saved in a log file. Speed is", 5, 144, 240, kAlignLeft},
     {"in MIPS (Millions of Instructions Per Second) or MFLOPS (Millions ", 5, 154, 240, kAlignLeft},
     {"of FLoating point Operations Per Second).  ", 5, 164, 240, kAlignLeft}},
    {109, 190, 32, 14}};

const ProgramFrame addspeed_frame = {
    "addspeed", " Vandrel's Addspeed Program ",
    " Vandrel's Multi-Thread Addspeed and Speed Test",
    " Vandrel's Multi-Thread Addspeed and Speed Test", 640, 480, 9, &suite::addspeed,
    &addspeed_test_panel, &addspeed_about_box, 2,
    {{"  &Options", 3,
      {{kCommandRun, "&Run Tests..."},
       {kCommandSave, "&Save Results..."},
       {kCommandExit, "&Exit..."}}},
     {"  &Help", 1, {{kCommandAbout, "&About The Program..."}}}},
    kStartupTestAlways,
    0,  // Escape does not end a run
    1,  // auto-run: the test panel shows the progress
};
