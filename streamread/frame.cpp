// strider's frame: window, options, menus, the test panel and the About box.
#include "streamread/frame.h"

#include "suite/strider.h"

// Constant tables describe the bus speed program's window, with no logic of their own. The frame
// table at the end points to the panel and the About box, so both are defined ahead of it. Buttons
// and menu items share kCommandRun and kCommandExit, so either route issues the same command. The
// 4 here counts the controls listed, and Run's x of 213 plus its width of 41 gives Exit's x of
// 254.
const PanelTemplate strider_test_panel = {
    "TEST_PANEL", " Test Panel", {1, 1, 310, 210}, 4,
    {{kGroupBox, 100, " Results in MBytes/Second", {5, 5, 290, 170}, 0},
     {kListBox, 949, nullptr, {10, 15, 290, 155}, 0},
     {kPushButton, 937, "Run", {213, 181, 41, 15}, kCommandRun},
     {kPushButton, 934, "Exit", {254, 181, 41, 15}, kCommandExit}}};

// Not declared in the header, so this const has internal linkage and is reached through
// strider_frame's pointer. The 15 counts the text lines, blank ones included, and must change with
// them.
const AboutBox strider_about_box = {
    " About Addspeed", {22, 1, 270, 220}, {5, 5, 0, 0}, 15,
    {{"BUS 8 Thread MP Speed Test", 0, 5, 250, kAlignCenter},
     {"Version 2.0", 0, 14, 250, kAlignCenter},
     {kAboutAttribution, 0, 24, 250, kAlignCenter},
     {"This version uses integer AND instructions to a single register, streaming ", 5, 44, 250, kAlignLeft},
     {"data from caches or RAM. First test reads one word with a 32 word address ", 5, 54, 250, kAlignLeft},
     {"increment for the next word. That is 128 bytes with 32 bit words and 256 ", 5, 64, 250, kAlignLeft},
     {"bytes with 64 bit words. Address increment reduces for following tests to", 5, 74, 250, kAlignLeft},
     {"one word (ReadAll). Last test reads all 16 byte SSE2 data. With two ", 5, 84, 250, kAlignLeft},
     {"threads, each reads all the data, with total passes same as with one thread.", 5, 94, 250, kAlignLeft},
     {"This is then repeated with 4, 6 and 8 threads.", 5, 104, 250, kAlignLeft},
     {" ", 5, 114, 250, kAlignLeft},
     {"Results are displayed and saved in file strider.txt. ", 5, 124, 250, kAlignLeft},
     {" ", 5, 134, 250, kAlignLeft},
     {" ", 5, 144, 250, kAlignLeft},
     {"  ", 5, 154, 250, kAlignLeft}},
    {109, 190, 32, 14}};

// The 2 before the menus counts them, and each menu gives its own item count, 2 and then 1.
const ProgramFrame strider_frame = {
    "strider", " Vandrel's MP Bus Speed Program ",
    " Vandrel's 32 bit Multi-Thread Bus Speed Test",
    " Vandrel's 64 bit Multi-Thread Bus Speed Test", 700, 480, 13, &suite::strider,
    &strider_test_panel, &strider_about_box, 2,
    {{"  &Options", 2,
      {{kCommandRun, "&Run Tests..."}, {kCommandExit, "&Exit..."}}},
     {"  &About", 1, {{kCommandAbout, "&About The Program..."}}}},
    kStartupTestWithAutoRun,
    0,  // Escape does not end a run
    1,  // auto-run: the test panel shows the progress
};
