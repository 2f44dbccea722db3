// The frame's logic without a toolkit: options, conversions, tab stops,
// the start-up sequences and command dispatch, driven through a recording
// frame and stand-in drivers.
// Over 600 lines: the start-up and dispatch cases share that one recording
// frame and its hooks, which a split would copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "guishell/panel.h"
#include "guishell/shell.h"
#include "memaccess/frame.h"
#include "platform/threads.h"
#include "regadd/frame.h"
#include "streamread/frame.h"
#include "tests/test_files.h"

namespace {

// The three programs' frames, as the frame's tests name them.
enum ProgramKind { kHopscan, kStrider, kAddspeed };
// The array is indexed by the enum's value, so its order must match ProgramKind: kAddspeed is 2
// and picks the third entry. A new program needs its entry at the same position in both.
const ProgramFrame& frame_of(ProgramKind kind) {
  static const ProgramFrame* const frames[] = {&hopscan_frame, &strider_frame, &addspeed_frame};
  return *frames[kind];
}

// --- options ---

struct Settings {
  // These defaults double as the expected values in the tables below: a row that repeats them
  // expects the option to leave that setting at its default.
  int detail = 0;
  char log_name[300] = "Strider.txt";
  double min_time = 0.05;
  int repeat_count = 10;
  int size_count = 8;
  int set_count = 5;
};

// The targets point into s, so s must outlive the parse. log_size may be smaller than the real
// array, which lets a test pretend that the name buffer is short.
OptionTargets targets_of(Settings& s, size_t log_size = 256) {  // at most sizeof s.log_name
  return {&s.detail, s.log_name, log_size, &s.min_time, &s.repeat_count, &s.size_count,
          &s.set_count};
}

// One command line and the complete state expected after it. Settings the line does not mention
// are checked too, so an option that spills into another one's target fails its row.
struct OptionCase {
  ProgramKind kind;
  const char* line;
  int auto_run;
  int detail;
  const char* log_name;
  double min_time;
  int repeat_count, size_count, set_count;
  const char* ignored;  // the words the warning names, "" for none
};

// M counts in thousandths, so "M 250" gives 0.25, and 0 is raised to 0.001. S and P have a floor
// of 1: "s 0" gives 1 and "P -3" gives 1. A value word is also read as an option in its own right,
// so in "L MY.TXT 7" the name starts with M and sets 0.007. The number of words examined depends
// on the program: 13 for strider, 5 for hopscan and 9 for addspeed, and an A just past that limit
// starts no run.
TEST(ParseCommandLine, AppliesOptionsAsTheFrameDefinesThemAndNamesWhatIsIgnored) {
  const OptionCase cases[] = {
      {kStrider, "", 0, 0, "Strider.txt", 0.05, 10, 8, 5, ""},
      {kStrider, "a", 1, 0, "Strider.txt", 0.05, 10, 8, 5, ""},
      {kStrider, "AUTO", 1, 0, "Strider.txt", 0.05, 10, 8, 5, ""},
      {kStrider, "S 12", 0, 0, "Strider.txt", 0.05, 10, 8, 5, ""},
      {kStrider, "s 0", 0, 0, "Strider.txt", 0.05, 10, 1, 5, ""},
      {kStrider, "S 99999999999", 0, 0, "Strider.txt", 0.05, 10, 8, 5, ""},
      {kStrider, "T 9", 0, 0, "Strider.txt", 0.05, 10, 8, 5, ""},
      {kStrider, "T 2", 0, 0, "Strider.txt", 0.05, 10, 8, 2, ""},
      {kStrider, "M 0", 0, 0, "Strider.txt", 0.001, 10, 8, 5, ""},
      {kStrider, "M 250", 0, 0, "Strider.txt", 0.25, 10, 8, 5, ""},
      {kStrider, "P -3", 0, 0, "Strider.txt", 0.05, 1, 8, 5, ""},
      {kStrider, "P 7", 0, 0, "Strider.txt", 0.05, 7, 8, 5, ""},
      {kStrider, "P X", 0, 0, "Strider.txt", 0.05, 10, 8, 5, "P X (not a number)"},
      // A letter as the last token has no value and is ignored.
      {kStrider, "S 3 T", 0, 0, "Strider.txt", 0.05, 10, 3, 5, "T (no value after it)"},
      // The value token is examined in its turn: DATA.TXT also means D.
      {kStrider, "L data.txt", 0, 1, "DATA.TXT", 0.05, 10, 8, 5, ""},
      {kStrider, "l,x.txt,,p,4", 0, 0, "X.TXT", 0.05, 4, 8, 5, ""},
      // A value is not named, even when its letter then finds no value.
      {kStrider, "L MISSING.TXT", 0, 0, "MISSING.TXT", 0.05, 10, 8, 5, ""},
      {kStrider, "L MY.TXT 7", 0, 0, "MY.TXT", 0.007, 10, 8, 5, ""},
      {kStrider, "S 2 T 3 M 5 P 6 D L F.TXT X X A", 0, 1, "F.TXT", 0.005, 6, 2, 3,
       "X X (no such option), A (after the first 13 words)"},
      {kStrider, "X X X X X X X X X X X X A", 1, 0, "Strider.txt", 0.05, 10, 8, 5,
       "X X X X X X X X X X X X (no such option)"},
      {kStrider, "A Z Q", 1, 0, "Strider.txt", 0.05, 10, 8, 5, "Z Q (no such option)"},
      // S1 takes the next word as its value; the 1 is lost.
      {kStrider, "S1 A T 2 Z", 1, 0, "Strider.txt", 0.05, 10, 8, 2,
       "S1 (its value goes in the next word), Z (no such option)"},
      {kStrider, "M X5 S 4 T", 0, 0, "Strider.txt", 0.05, 10, 4, 5,
       "M X5 (not a number), T (no value after it)"},
      {kHopscan, "X X X X A", 1, 0, "Strider.txt", 0.05, 10, 8, 5, "X X X X (no such option)"},
      {kHopscan, "D D D D D A", 0, 1, "Strider.txt", 0.05, 10, 8, 5,
       "A (after the first 5 words)"},
      {kHopscan, "X X X X X A", 0, 0, "Strider.txt", 0.05, 10, 8, 5,
       "X X X X X (no such option), A (after the first 5 words)"},
      {kHopscan, "d", 0, 1, "Strider.txt", 0.05, 10, 8, 5, ""},
      {kHopscan, "L X.TXT S 1 M 9", 0, 0, "Strider.txt", 0.05, 10, 8, 5,
       "L X.TXT S 1 M (no such option), 9 (after the first 5 words)"},
      {kAddspeed, "L my.log", 0, 0, "MY.LOG", 0.05, 10, 8, 5, ""},
      {kAddspeed, "D S 1", 0, 0, "Strider.txt", 0.05, 10, 8, 5, "D S 1 (no such option)"},
      {kAddspeed, "X X X X X X X X A", 1, 0, "Strider.txt", 0.05, 10, 8, 5,
       "X X X X X X X X (no such option)"},
      {kAddspeed, "X X X X X X X X X A", 0, 0, "Strider.txt", 0.05, 10, 8, 5,
       "X X X X X X X X X (no such option), A (after the first 9 words)"},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(std::string(frame_of(c.kind).name) + " \"" + c.line + "\"");
    Settings s;
    // auto_run is a global of the shell and not part of Settings, so a fresh s does not reset it
    // between rows.
    auto_run = 0;
    OptionReport report;
    parse_command_line(c.line, frame_of(c.kind), targets_of(s), &report);
    EXPECT_EQ(report.ignored, c.ignored);
    // With nothing ignored the warning must be empty, without even the program's name, so that a
    // correct command line prints nothing.
    EXPECT_EQ(option_warning("prog64", report),
              c.ignored[0] ? std::string("prog64: ignored option words: ") + c.ignored + "\n" : "");
    EXPECT_EQ(report.name_too_long, 0);
    EXPECT_EQ(auto_run, c.auto_run);
    EXPECT_EQ(s.detail, c.detail);
    EXPECT_STREQ(s.log_name, c.log_name);
    EXPECT_DOUBLE_EQ(s.min_time, c.min_time);
    EXPECT_EQ(s.repeat_count, c.repeat_count);
    EXPECT_EQ(s.size_count, c.size_count);
    EXPECT_EQ(s.set_count, c.set_count);
  }
}

// Values outside an option's bounds (the program's description) are clamped
// as before, and each clamp is named once on its own line.
TEST(ParseCommandLine, NamesEachClampedValue) {
  const struct {
    const char* line;
    int size_count, set_count, repeat_count;
    double min_time;
    const char* warning;
  } cases[] = {
      {"S 8 T 1 P 1 M 1", 8, 1, 1, 0.001, ""},
      {"S 9", 8, 5, 10, 0.05, "prog64: S 9 is above 8: using 8\n"},
      {"s 0", 1, 5, 10, 0.05, "prog64: S 0 is below 1: using 1\n"},
      {"S 99999999999", 8, 5, 10, 0.05, "prog64: S 99999999999 is above 8: using 8\n"},
      {"T 7 P -3 M 0", 8, 5, 1, 0.001,
       "prog64: T 7 is above 5: using 5\nprog64: P -3 is below 1: using 1\nprog64: M 0 is below 1: using 1\n"},
      {"S X T", 8, 5, 10, 0.05, ""},  // no number read: nothing clamped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Settings s;
    OptionReport report;
    parse_command_line(c.line, strider_frame, targets_of(s), &report);
    EXPECT_EQ(s.size_count, c.size_count);
    EXPECT_EQ(s.set_count, c.set_count);
    EXPECT_EQ(s.repeat_count, c.repeat_count);
    EXPECT_DOUBLE_EQ(s.min_time, c.min_time);
    EXPECT_EQ(clamp_warning("prog64", report), c.warning);
  }
}

// The usage lines come from the description's option table.
TEST(OptionUsage, ListsEveryOptionWithItsValueBoundsAndDefault) {
  const std::string usage = option_usage(strider_frame);
  EXPECT_NE(usage.find("  S n      number of buffer sizes, 1 to 8 (default 8)\n"), std::string::npos) << usage;
  EXPECT_NE(usage.find("  L name   results file (default Strider.txt)\n"), std::string::npos) << usage;
  EXPECT_EQ(option_usage(addspeed_frame),
            "  A        save the results of the start-up run, then exit\n"
            "  L name   results file (default DUZIdid.txt)\n");
}

// Two limits apply to a name, its buffer and the 255 characters a word can hold, and the smaller
// one decides. A buffer of 5 takes "ABCD" plus the terminator and refuses ten letters. A buffer of
// 300 still refuses 256 characters, because the word limit is reached first.
TEST(ParseCommandLine, RefusesNamesThatDoNotFitAndNamesWordsBeyondTheLine) {
  // A name longer than its buffer is not cut into another file's name.
  struct NameCase {
    std::string line;
    size_t buffer;
    int refused;
    // The full length as typed, reported for a refused name; it stays 0 when the name fits.
    size_t length;
  } names[] = {
      {"L " + std::string(300, 'n'), 256, 1, 300},
      {"L " + std::string(256, 'n'), 256, 1, 256},
      {"L " + std::string(255, 'n'), 256, 0, 0},
      {"L ABCDEFGHIJ", 5, 1, 10},
      {"L ABCD", 5, 0, 0},
      // A word holds at most 255 characters, whatever the buffer.
      {"L " + std::string(256, 'n'), 300, 1, 256},
  };
  for (const NameCase& c : names) {
    SCOPED_TRACE(c.line.size());
    Settings s;
    OptionReport report;
    parse_command_line(c.line.c_str(), strider_frame, targets_of(s, c.buffer), &report);
    EXPECT_EQ(report.name_too_long, c.refused);
    EXPECT_EQ(report.name_length, c.length);
    if (c.refused) {
      // A refused name leaves the target as it was, so neither a shortened name nor an empty one
      // can reach the code that opens the file.
      EXPECT_STREQ(s.log_name, "Strider.txt");
      // The limit quoted to the user comes from the same two bounds: a buffer of 5 gives 4, and
      // buffers of 256 and 300 both give 255.
      EXPECT_EQ(name_too_long_message("strider64", report, c.buffer),
                "strider64: the results file name after L has " + std::to_string(c.length) +
                    " characters, at most " + std::to_string(std::min<size_t>(c.buffer, 256) - 1) +
                    " fit; nothing was run\n");
    } else {
      // Skips the "L " in front and raises the rest to upper case, as the parser does with the
      // words it reads.
      std::string name = c.line.substr(2);
      for (char& ch : name) ch = static_cast<char>(std::toupper(ch));
      EXPECT_EQ(std::string(s.log_name), name);
    }
  }

  // Only the first 1023 characters of the line are examined; the words
  // after them are named, a word the limit cuts in full.
  struct LineCase {
    // The rows place A around character 1023. After 1020 X and a space, A is character 1022 and
    // counts. After 1022 X and a space it is character 1024 and is only named. After 1021 X the A
    // of "AB" is character 1023, so the word is cut between A and B: the A starts a run, while the
    // warning shows the whole word.
    std::string line;
    int auto_run;
    std::string ignored;
  } lines[] = {
      // (a word is kept to 255 characters, as the option reads it)
      {std::string(1020, 'X') + " A", 1, std::string(255, 'X') + " (no such option)"},
      {std::string(1022, 'X') + " A", 0,
       std::string(255, 'X') + " (no such option), A (beyond 1023 characters)"},
      // The kept part of a cut word still counts: A.
      {std::string(1021, 'X') + " AB,C", 1,
       std::string(255, 'X') + " (no such option), AB C (beyond 1023 characters)"},
  };
  for (const LineCase& c : lines) {
    Settings s;
    OptionReport report;
    auto_run = 0;
    parse_command_line(c.line.c_str(), strider_frame, targets_of(s), &report);
    EXPECT_EQ(auto_run, c.auto_run);
    EXPECT_EQ(report.ignored, c.ignored);
  }
}

// --- conversions and tab stops ---

TEST(DialogUnits, ScaleByTheDialogFont) {
  // Horizontal units are quarters of the font's width and vertical units are eighths of its
  // height, with fractions dropped: 320 * 6 / 4 = 480, and 210 * 13 / 8 = 341.25 becomes 341.
  const DialogFont font = {6, 13};
  EXPECT_EQ(dialog_x_pixels(320, font), 480);
  EXPECT_EQ(dialog_y_pixels(210, font), 341);  // 341.25
  EXPECT_EQ(dialog_x_pixels(41, font), 61);    // 61.5
  EXPECT_EQ(dialog_y_pixels(15, {7, 16}), 30);
  EXPECT_EQ(dialog_x_pixels(0, font), 0);
}

TEST(TabStops, NextStopIsTheFirstBeyondTheText) {
  // Past the last stop the interval is counted from that stop and not from zero: after 65 come 97,
  // 129 and 161, so a text ending at 130 moves on to 161. Without any stops the multiples of the
  // interval serve.
  const int stops[] = {33, 65};
  EXPECT_EQ(next_tab_stop(0, stops, 2, 32), 33);
  EXPECT_EQ(next_tab_stop(32, stops, 2, 32), 33);
  EXPECT_EQ(next_tab_stop(33, stops, 2, 32), 65);  // a tab always advances
  EXPECT_EQ(next_tab_stop(70, stops, 2, 32), 97);  // past the last: the interval
  EXPECT_EQ(next_tab_stop(130, stops, 2, 32), 161);
  EXPECT_EQ(next_tab_stop(0, nullptr, 0, 32), 32);  // default stops
  EXPECT_EQ(next_tab_stop(64, nullptr, 0, 32), 96);
}

TEST(TabStops, ListStopsInPixelsOrTheDefault) {
  ListContent list;
  list.tab_stop_count = 0;
  int out[kListMaxTabStops], interval = 0;
  // A return of 0 tells the caller to use the interval in place of explicit stops: 32 units * 6 /
  // 4 = 48 pixels.
  EXPECT_EQ(list_tab_stops_pixels(list, 6, out, kListMaxTabStops, &interval), 0);
  EXPECT_EQ(interval, 48);  // 32 dialog units
  const int stops[] = {74, 112, 150, 185};
  list_set_tab_stops(&list, stops, 4);
  ASSERT_EQ(list_tab_stops_pixels(list, 6, out, kListMaxTabStops, &interval), 4);
  EXPECT_EQ(out[0], 111);
  // 185 * 6 / 4 is 277.5; stops drop the fraction just as the dialog conversions do.
  EXPECT_EQ(out[3], 277);
}

// Each character is one unit wide, so positions in the next test can be read as character counts.
int char_width(const char*, int length, void*) { return length; }

TEST(TabStops, PiecesMoveOnWhenTextRunsPastAStop) {
  const int stops[] = {5, 10, 15};
  TabPiece pieces[8];
  // "ab" ends at 2 and moves on to stop 5; "c" ends at 6 and moves on to 10. start is an index
  // into the string, tabs included, which puts "c" at 3.
  ASSERT_EQ(layout_tab_pieces("ab\tc\td", stops, 3, 5, char_width, nullptr, pieces, 8), 3);
  EXPECT_EQ(pieces[0].x, 0);
  EXPECT_EQ(pieces[1].x, 5);
  EXPECT_EQ(pieces[1].start, 3);
  EXPECT_EQ(pieces[2].x, 10);
  // Two tabs in a row leave an empty piece that still takes a stop: "c" starts at 10 and ends at
  // 11, the empty piece sits at 15, and "x" goes one interval further to 20. Dropping the empty
  // piece would shift the later columns to the left.
  ASSERT_EQ(layout_tab_pieces("abcdef\tc\t\tx", stops, 3, 5, char_width, nullptr, pieces, 8), 4);
  EXPECT_EQ(pieces[1].x, 10);  // "abcdef" ends past 5
  EXPECT_EQ(pieces[2].x, 15);
  EXPECT_EQ(pieces[2].length, 0);
  EXPECT_EQ(pieces[3].x, 20);  // past the last stop: every 5
}

TEST(TabStops, ConsoleTextKeepsTableColumns) {
  static ListContent list;
  list.tab_stop_count = 0;  // default: 32 dialog units, 10 cells
  char out[256];
  // The seven characters of " Ser RD" are padded to cell 10. The next piece ends at 16 and is
  // padded to 20, so headings and numbers with the same tabs line up.
  expand_tabs_to_text(list, " Ser RD\t  1234\t    56", out, sizeof out);
  EXPECT_STREQ(out, " Ser RD     1234        56");
  const int stops[] = {33, 65};  // 11 and 21 cells
  list_set_tab_stops(&list, stops, 2);
  expand_tabs_to_text(list, " Kbytes\t Inc32w\t SSE2", out, sizeof out);
  EXPECT_STREQ(out, " Kbytes     Inc32w    SSE2");
  expand_tabs_to_text(list, "       6\t     100", out, sizeof out);
  EXPECT_STREQ(out, "       6        100");
  // The size includes the terminator: 4 bytes hold three characters, and the rest is cut.
  expand_tabs_to_text(list, "no tabs", out, 4);
  EXPECT_STREQ(out, "no ");
}

// --- list content and refresh differences ---

void fill(ListContent* list, std::vector<const char*> items) {
  // The lists are reused from one row to the next, so the count must go back to 0 first; otherwise
  // the new items would be appended to the old ones.
  list->item_count = 0;
  for (const char* item : items) list_add_item(list, item);
}

TEST(PanelContent, ListsFromTheTemplateAndTheirLimits) {
  static PanelContent panel;
  panel_begin(&panel, &hopscan_test_panel);
  ASSERT_EQ(panel.list_count, 2);
  ASSERT_NE(panel_list(&panel, 949), nullptr);
  ASSERT_NE(panel_list(&panel, 950), nullptr);
  EXPECT_EQ(panel_list(&panel, 849), nullptr);
  ListContent* list = panel_list(&panel, 949);
  EXPECT_EQ(list->selected, -1);
  std::string long_item(400, 'x');
  // list_add_item returns the index of the new item, or -1 when the list is full. A long text is
  // not refused but cut to 255 characters.
  EXPECT_EQ(list_add_item(list, long_item.c_str()), 0);
  EXPECT_EQ(std::strlen(list->items[0]), 255u);
  list_select(list, 1);  // no such item
  EXPECT_EQ(list->selected, -1);
  // Item 0 is already taken by the long text, so counting from 1 makes each item's text equal its
  // index. The last one reads "127", which fixes the capacity at 128.
  for (int i = 1; i < kListMaxItems; ++i) list_add_format(list, "%d", i);
  EXPECT_EQ(list_add_item(list, "one too many"), -1);
  EXPECT_STREQ(list->items[kListMaxItems - 1], "127");
}

// The result is a half-open range in the new list, found by setting aside equal items at the front
// and then at the back. Adding "c" before "status" shares two items in front and one behind,
// giving 2 to 3. The two shared ends must not overlap: for "a a" growing to "a a a" the front
// takes both old items, nothing is left for the back, and the range is again 2 to 3.
TEST(PanelContent, ChangedItemsAreBetweenTheSharedEnds) {
  static ListContent before, after;
  struct Case {
    std::vector<const char*> old_items, new_items;
    int first, end;
  } cases[] = {
      {{"a", "b", "status"}, {"a", "b", "c", "status"}, 2, 3},    // row added
      {{"a", "b1", "  ", "st"}, {"a", "b12", "  ", "st"}, 1, 2},  // row grew
      {{"a", "b"}, {"a", "b"}, 2, 2},                             // nothing new
      {{"a", "b"}, {"a", "b", "c"}, 2, 3},                        // appended
      {{"x"}, {"y", "z"}, 0, 2},
      {{"a", "a"}, {"a", "a", "a"}, 2, 3},
  };
  for (const Case& c : cases) {
    fill(&before, c.old_items);
    fill(&after, c.new_items);
    int first, end;
    changed_items(&before, after, &first, &end);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(end, c.end);
  }
  int first, end;
  // Without an earlier list every item counts as changed. The end of 3 comes from the last row
  // above, which left three items in after.
  changed_items(nullptr, after, &first, &end);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(end, 3);
}

// --- start-up and dispatch through a recording frame ---

std::vector<std::string> events;
// One thing the user does while the program waits. Some negative commands are not posted but stand
// for outside events in rec_wait: -99 raises SIGINT, -97 raises SIGTERM and -98 presses Escape.
struct Step {
  int button;   // 0: post command; else a panel button pressed
  int command;  // the command, or the button's notification
};
std::vector<Step> script;
// start() does not clear this, so a test sets it before the call. When it is empty, fake_run
// reports success.
std::vector<int> run_results;  // what the stand-in driver returns, in turn
int runs = 0;
// Kept from one start to the next, so a test that sets it to 0 must put it back to 1.
int write_result = 1;
int in_progress = 0;
int cancel_before = -1;  // cancel_requested() as the run starts
int cancel_after = -1;   // and after Escape was pressed in it
// Holds 31 characters and the terminator, short enough for a 40-letter name to be refused.
char saved_name[32];
// An empty path stands for a cancelled dialog.
std::string chosen_path;
std::string proposal;

void record(const std::string& event) { events.push_back(event); }

int rec_create(const ProgramFrame& frame, const char* title) {
  record(std::string("create ") + frame.name + ":" + title);
  return 1;
}
void rec_show_main() { record("show main"); }
void rec_title(const char* title) { record(std::string("title") + title); }
// The event ends with the number of items in the first list. In these tests that is the single
// line from fake_fill, so "show 0 TEST_PANEL 1" also proves that the panel was filled before it
// was shown.
void rec_show_dialog(int slot, const PanelContent& content) {
  record("show " + std::to_string(slot) + " " + content.layout->name + " " +
         std::to_string(content.lists[0].item_count));
}
void rec_remove_dialog(int slot) { record("remove " + std::to_string(slot)); }
// Answers at once, since a box that waited would hang the tests: Yes to a question, OK to the
// rest.
int rec_message(const char* text, const char* caption, MessageKind kind) {
  record(std::string("message ") + caption + ": " + text);
  return kind == kMessageQuestion ? kAnswerYes : kAnswerOk;
}
void rec_about(const AboutBox& box) { record(std::string("about") + box.caption); }
int rec_choose(const char* proposed, const char* directory, char* chosen, size_t size) {
  proposal = std::string(directory) + " | " + proposed;
  if (chosen_path.empty()) return 0;
  std::snprintf(chosen, size, "%s", chosen_path.c_str());
  return 1;
}
// Plays one step per wait. An "idle" event therefore means that the program waited again after its
// script had run out, and a count of 0 shows that a scripted step or an automatic run ended it.
void rec_wait() {
  if (script.empty()) {
    record("idle");
    quit_flag = 1;  // a test never waits for ever
    return;
  }
  Step step = script.front();
  // The step is taken off before it is carried out, so each one happens once even if handling it
  // leads to another wait.
  script.erase(script.begin());
  if (step.button)
    panel_control_event(kPanelSlot, step.button, step.command);
  else if (step.command == -99)
    raise(SIGINT);
  else if (step.command == -97)
    raise(SIGTERM);
  else if (step.command == -98)
    note_escape_pressed();
  else
    post_command(step.command);
}
void rec_pump() {}
int rec_escape() { return 0; }

// The entries are matched to FrameOps by position, so a change in the order of its members must be
// repeated here.
const FrameOps recording_frame = {0,          rec_create,        rec_show_main, rec_title,
                                  rec_show_dialog, rec_remove_dialog, rec_message,
                                  rec_about,  rec_choose,        rec_wait,      rec_pump,
                                  rec_escape};

// Samples the cancel state, presses Escape, and samples it again, so one run shows both that it
// began uncancelled and that a key pressed during it counts. As every run leaves Escape pressed, a
// following run also depends on the shell clearing it.
int fake_run() {
  ++runs;
  record("run" + std::string(in_progress ? " in progress" : ""));
  cancel_before = cancel_requested();
  note_escape_pressed();
  cancel_after = cancel_requested();
  int result = run_results.empty() ? 1 : run_results.front();
  if (!run_results.empty()) run_results.erase(run_results.begin());
  // A run that could not start asks the program to quit by itself; the shell has to turn that into
  // a failure status.
  if (!result) quit_flag = 1;
  return result;
}
// The line is added in either case; the return value tells whether a run is in progress.
int fake_fill(PanelContent* panel) {
  list_add_item(&panel->lists[0], "line");
  if (in_progress) return 0;
  return 1;
}
void fake_panel_command(int id, int notification) {
  record("panel command " + std::to_string(id) + "/" + std::to_string(notification));
}
int fake_write() {
  record("write");
  return write_result;
}
// Acts as a user who agrees to leave. Without setting quit_flag the program would go on waiting
// and record "idle".
void fake_exit_prompt() {
  record("exit prompt");
  quit_flag = 1;
}
void fake_save() { record("save"); }

// Hooks a program does not have stay null, and the differences between programs rest on that:
// hopscan alone has a progress flag, and addspeed alone can save, write its log and ask before
// leaving.
ProgramHooks hooks_for(ProgramKind kind) {
  ProgramHooks hooks = {};
  hooks.frame = &frame_of(kind);
  hooks.run = fake_run;
  hooks.fill_panel = fake_fill;
  hooks.panel_command = fake_panel_command;
  hooks.options = {nullptr, saved_name, sizeof saved_name, nullptr, nullptr, nullptr, nullptr};
  if (kind == kHopscan) hooks.run_in_progress = &in_progress;
  if (kind == kAddspeed) {
    hooks.exit_with_save_prompt = fake_exit_prompt;
    hooks.save_results = fake_save;
    hooks.write_results_log = fake_write;
  }
  return hooks;
}

// Runs the whole program once in this process and returns its exit status. Events, script and
// counters start afresh, but run_results, write_result and saved_name carry over from the caller.
int start(ProgramKind kind, std::vector<std::string> words, std::vector<Step> steps = {}) {
  events.clear();
  script = steps;
  runs = 0;
  in_progress = 0;
  std::vector<char*> argv;
  // The program name goes in before any pointer is taken, because the insertion moves the strings
  // and would leave earlier pointers dangling. words lives until WinMain returns.
  words.insert(words.begin(), "prog");
  for (std::string& word : words) argv.push_back(word.data());
  // Static, so the hooks still exist after start() returns, when the save dialog test calls into
  // the shell again.
  static ProgramHooks hooks;
  hooks = hooks_for(kind);
  return WinMain(hooks, &recording_frame, static_cast<int>(argv.size()), argv.data());
}

// Compares whole events and not parts of them: "run" does not count "run in progress", which the
// hopscan test relies on.
int count(const std::string& event) {
  int n = 0;
  for (const std::string& e : events) n += e == event;
  return n;
}

std::string joined() {
  std::string all;
  for (const std::string& e : events) all += e + "\n";
  return all;
}

// Without a display into a file (not a terminal): a line that changes from
// refresh to refresh is written once, when it has stopped changing (a row
// that fills cell by cell), another text in its place at once, and what is
// held when the panel goes.
TEST(Headless, ARowIsWrittenOnceItStopsChangingIntoAFile) {
  static PanelContent panel;
  auto refresh = [](std::vector<const char*> items) {
    panel_begin(&panel, strider_frame.panel_template);
    ASSERT_GE(panel.list_count, 1);
    fill(&panel.lists[0], items);
    headless_frame.show_dialog(kPanelSlot, panel);
  };
  std::fflush(stderr);
  FILE* capture = std::tmpfile();
  const int saved = dup(2);
  dup2(fileno(capture), 2);
  headless_frame.create_main_window(strider_frame, "");
  refresh({"heading", "  ", "status"});
  refresh({"heading", "  ", "6 1 0", "  ", "status"});
  refresh({"heading", "  ", "6 1 0", "  ", "status"});  // nothing changed: the row stays held
  refresh({"heading", "  ", "6 1 2", "  ", "status"});
  refresh({"heading", "  ", "6 1 2", "24 3 0", "  ", "status"});
  refresh({"heading", "  ", "6 1 2", "24 3 4", "  ", "status2"});
  headless_frame.remove_dialog(kPanelSlot);
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  const std::string text = read_stream(capture);
  std::fclose(capture);
  EXPECT_EQ(text, "heading\n  \nstatus\n  \n6 1 2\n24 3 4\n  \nstatus2\n");  // each row once, whole
}

TEST(StartUp, StriderAutoRunRunsOnceRemovesThePanelAndEnds) {
  run_results = {1};
  EXPECT_EQ(start(kStrider, {"a"}), kExitNormal);
  // The full list is compared, so an extra event fails as well as a missing one. The panel is
  // shown before the run here, whereas addspeed shows it afterwards.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "create strider: Vandrel's MP Bus Speed Program ", "show main",
                        std::string("title") + panel_title(strider_frame),
                        "show 0 TEST_PANEL 1", "run", "remove 0"}))
      << joined();
}

TEST(StartUp, ARunThatFailsToStartEndsTheProgramWithAFailureStatus) {
  run_results = {0};
  EXPECT_EQ(start(kStrider, {"A"}), kExitRunFailed);
  EXPECT_EQ(count("remove 0"), 0);
  EXPECT_EQ(count("idle"), 0);

  // From the Run command: later commands are never handled.
  run_results = {0};
  // About is queued behind the failing run to prove that the quit request is honoured before the
  // next command is taken.
  EXPECT_EQ(start(kStrider, {}, {{0, kCommandRun}, {0, kCommandAbout}}), kExitRunFailed);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(count("about About Addspeed"), 0) << joined();
}

TEST(StartUp, AddspeedRunsAtStartUpAndAutoRunSavesAndQuits) {
  run_results = {1};
  write_result = 1;
  EXPECT_EQ(start(kAddspeed, {"A"}), kExitNormal);
  // Guards the subtraction below: with fewer than five events, end() - 5 would point before the
  // start of the vector.
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(events.end() - 5, events.end()),
            (std::vector<std::string>{"run", "title Vandrel's Multi-Thread Addspeed and Speed Test",
                                      "show 0 TEST_PANEL 1", "remove 0", "write"}))
      << joined();

  // The run itself succeeds here, yet the exit status must still report that its results were
  // lost.
  write_result = 0;  // the results file did not open
  EXPECT_EQ(start(kAddspeed, {"A"}), kExitRunFailed);
  write_result = 1;

  run_results = {0};
  EXPECT_EQ(start(kAddspeed, {"A"}), kExitRunFailed);
  // A failed run has no results, so the log must not be written.
  EXPECT_EQ(count("write"), 0);

  // Without A: the start-up run, then the menu commands.
  run_results = {1, 1};
  // Two results are queued because the start-up run uses the first and the Run command the second.
  EXPECT_EQ(start(kAddspeed, {}, {{0, kCommandRun}, {0, kCommandSave}, {0, kCommandExit}}),
            kExitNormal);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(count("save"), 1);
  EXPECT_EQ(count("exit prompt"), 1);
  EXPECT_EQ(count("write"), 0);
}

TEST(StartUp, HopscanShowsNoPanelInAutoRunAndMarksARunInProgress) {
  run_results = {1};
  EXPECT_EQ(start(kHopscan, {"A"}), kExitNormal);
  EXPECT_EQ(count("show 0 DIALOG_8 1"), 0) << joined();
  EXPECT_EQ(count("run"), 1);

  run_results = {1};
  // The script has no Exit, so the program ends through the "idle" step of rec_wait, which counts
  // as a normal end.
  EXPECT_EQ(start(kHopscan, {}, {{0, kCommandSave}, {0, kCommandDisplay}, {0, kCommandRun}}),
            kExitNormal);
  // Start-up panel, then Display; Save is not hopscan's.
  EXPECT_EQ(count("show 0 DIALOG_8 1"), 2) << joined();
  EXPECT_EQ(count("save"), 0);
  // Run: the flag is set before the panel is removed and the driver runs.
  EXPECT_EQ(count("run in progress"), 1);
  // One removal for two displays: showing the panel again reuses its slot without removing it
  // first, and the Run command takes it away.
  EXPECT_EQ(count("remove 0"), 1);
}

TEST(Dispatch, MenuCommandsButtonsAndClosingTheWindow) {
  EXPECT_EQ(start(kStrider, {}, {{0, kCommandAbout}, {0, kCommandDisplay}, {0, kCommandWindowClosed}}),
            kExitNormal);
  EXPECT_EQ(count("about About Addspeed"), 1);
  EXPECT_EQ(count("show 0 TEST_PANEL 1"), 1);  // only at start-up: 10 is not strider's
  EXPECT_EQ(count("idle"), 0);

  run_results = {1};
  // A button press reaches the program's own panel_command and may also post a menu command: 937
  // does both. 949 is a list, so its notification is passed on and starts no run.
  EXPECT_EQ(start(kStrider, {}, {{937, 0}, {949, 1}, {934, 0}}), kExitNormal);
  EXPECT_EQ(runs, 1);  // Run button posted 11
  EXPECT_EQ(count("panel command 937/0"), 1);
  EXPECT_EQ(count("panel command 949/1"), 1);
  EXPECT_EQ(count("idle"), 0);  // Exit button posted 9

  // Addspeed's buttons go through the same commands as its menu, so Exit asks about saving here
  // too. The start-up run finds run_results empty and succeeds.
  EXPECT_EQ(start(kAddspeed, {}, {{933, 0}, {934, 0}}), kExitNormal);
  EXPECT_EQ(count("save"), 1);
  EXPECT_EQ(count("exit prompt"), 1);

  // Closing addspeed's window asks about unsaved results as Exit does.
  EXPECT_EQ(start(kAddspeed, {}, {{0, kCommandWindowClosed}}), kExitNormal);
  EXPECT_EQ(count("exit prompt"), 1);
  EXPECT_EQ(count("idle"), 0);
}

TEST(Dispatch, EscapeCountsFromTheStartOfARun) {
  // Escape pressed while idle does not cancel the next run; pressed
  // during the run it does.
  run_results = {1};
  EXPECT_EQ(start(kHopscan, {}, {{0, -98}, {0, kCommandRun}}), kExitNormal);
  EXPECT_EQ(cancel_before, 0);
  EXPECT_EQ(cancel_after, 1);
  // The key stays noted after the run, which is why the state has to be cleared when a run starts
  // and not when it ends.
  EXPECT_EQ(escape_key_state(), 1);
}

TEST(Dispatch, InterruptWhileIdleEndsWithTheSignalsStatus) {
  // The status is 128 plus the signal's number: SIGINT is 2 and gives 130, SIGTERM is 15 and gives
  // 143. The shell's handler must be in place before the first wait, as the default action of
  // either signal would end the test program itself.
  EXPECT_EQ(start(kStrider, {}, {{0, -99}, {0, kCommandAbout}}), 130);
  EXPECT_EQ(count("about About Addspeed"), 0);
  EXPECT_EQ(start(kStrider, {}, {{0, -97}, {0, kCommandAbout}}), 143);
  EXPECT_EQ(count("about About Addspeed"), 0);
}

TEST(StartUp, RefusedOptionsAndPinningEndWithStatusTwoBeforeAnyRun) {
  // An L name that does not fit, and a SUITE_PIN value nobody knows.
  saved_name[0] = '\0';
  run_results = {1};
  EXPECT_EQ(start(kAddspeed, {"L", std::string(40, 'n')}), kExitUsage);
  EXPECT_EQ(runs, 0);
  EXPECT_STREQ(saved_name, "");
  // The environment belongs to the whole test process, so the variable is removed straight after
  // the call; left in place, it would make later starts fail.
  setenv("SUITE_PIN", "sideways", 1);
  EXPECT_EQ(start(kAddspeed, {"A"}), kExitUsage);
  unsetenv("SUITE_PIN");
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(count("write"), 0);
  reset_pin_plan();
}

TEST(SaveDialog, ProposesTheNameInTheStartUpOrItsOwnDirectory) {
  start(kAddspeed, {});
  // Set after start(), so that the expected proposal does not depend on the directory the tests
  // are run from.
  std::snprintf(startup_directory, sizeof startup_directory, "/start/dir");
  char name[24] = "DUZIdid.txt";
  chosen_path.clear();
  EXPECT_EQ(choose_save_file(name, sizeof name), 0);
  EXPECT_EQ(proposal, "/start/dir | DUZIdid.txt");
  EXPECT_STREQ(name, "DUZIdid.txt");  // cancelled: unchanged

  chosen_path = "/a/b.txt";
  EXPECT_EQ(choose_save_file(name, sizeof name), 1);
  EXPECT_STREQ(name, "/a/b.txt");
  chosen_path = "/elsewhere/c.txt";
  EXPECT_EQ(choose_save_file(name, sizeof name), 1);
  // The current name now has a directory of its own, which replaces the start-up directory:
  // "/a/b.txt" is split at its last slash into "/a" and "b.txt".
  EXPECT_EQ(proposal, "/a | b.txt");
  EXPECT_STREQ(name, "/elsewhere/c.txt");

  // These 34 characters do not fit in the 24 bytes of name. The choice is refused as a whole and
  // the previous name stays, since a cut path would name some other file.
  chosen_path = "/a/path/longer/than/the/buffer.txt";
  events.clear();
  EXPECT_EQ(choose_save_file(name, sizeof name), 0);
  EXPECT_STREQ(name, "/elsewhere/c.txt");
  EXPECT_EQ(events.size(), 1u);  // told so in a warning box
  // The path is a global; left set, it would turn a later test's cancelled dialog into a choice.
  chosen_path.clear();
}

}  // namespace
