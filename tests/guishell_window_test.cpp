// The frame fixtures in real windows on a private Xvfb, driven with
// xdotool: the menu opens the About box, which Escape leaves open and
// Enter closes; the panel's buttons save through the save dialog (confirm
// writes, cancel does not), re-run and exit with the save prompt, which
// closing the window also brings up; input made during a run.
// Set GUISHELL_SCREENSHOTS to a directory to keep screenshots of the steps.
#include <gtest/gtest.h>

#include "tests/test_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <X11/Xlib.h>

#include "guishell/fltk_frame.h"
#include "guishell/panel.h"
#include "memaccess/frame.h"
#include "regadd/frame.h"
#include "streamread/frame.h"

namespace {

// Runs a shell command; returns its exit status and standard output.
int sh(const std::string& command, std::string* out = nullptr) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) text += buf;
  int status = pclose(pipe);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Xvfb on the first free display, which it reports through -displayfd.
pid_t start_xvfb(std::string* display) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  ChildSpec child_spec;
  child_spec.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
               "-nolisten", "tcp"};
  child_spec.err = "/dev/null";
  pid_t pid = start_child(child_spec);
  close(fds[1]);
  std::string number;
  pollfd wait_for = {fds[0], POLLIN, 0};
  while (poll(&wait_for, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  *display = ":" + number;
  return pid;
}

// Polls check every 50 ms for at most seconds; true when it held.
template <typename Check>
bool eventually(Check check, double seconds = 10) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (check()) return true;
    usleep(50000);
  }
  return check();
}

bool visible(const std::string& name) {
  return sh("xdotool search --onlyvisible --name '" + name + "' >/dev/null 2>&1") == 0;
}

void screenshot(const char* step) {
  const char* dir = std::getenv("GUISHELL_SCREENSHOTS");
  if (dir) sh(std::string("import -window root '") + dir + "/" + step + ".png'");
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb = start_xvfb(&display);
    ASSERT_GT(xvfb, 0) << "Xvfb did not start (package xvfb; make test installs it)";
    setenv("DISPLAY", display.c_str(), 1);
    ASSERT_EQ(sh("command -v xdotool >/dev/null"), 0) << "xdotool missing (make test installs it)";
    ASSERT_EQ(fltk_frame_open(), 1);  // the same fonts as the fixture's
    char name[] = "/tmp/guishell-window-XXXXXX";
    dir = mkdtemp(name);
  }
  void TearDown() override {
    if (fixture > 0) {
      kill(fixture, SIGKILL);
      waitpid(fixture, nullptr, 0);
    }
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
    if (!dir.empty()) sh("rm -rf '" + dir + "'");
  }
  void start_fixture(const char* program = FIXTURE_ADDSPEED, const char* words = nullptr) {
    ChildSpec child_spec;
    child_spec.argv = {"/bin/sh", "-c", std::string("exec '") + program + "' " + (words ? words : "")};
    child_spec.dir = dir;
    child_spec.out = child_spec.err = "out";
    fixture = start_child(child_spec);
  }
  // Status of the fixture once it ended, or -1 after seconds.
  int fixture_status(double seconds) {
    int status = 0;
    bool ended = eventually([&] { return waitpid(fixture, &status, WNOHANG) == fixture; },
                            seconds);
    if (!ended) return -1;
    fixture = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void find_main_window(const char* title) {
    ASSERT_EQ(sh(std::string("timeout 10 xdotool search --sync --onlyvisible --name '") + title +
                     "' | head -1",
                 &main_window),
              0);
    main_window.erase(main_window.find_last_not_of("\n") + 1);
    ASSERT_FALSE(main_window.empty());
  }
  void click_panel_control(int id, const PanelTemplate& layout = addspeed_test_panel) {
    int x = 0, y = 0;
    ASSERT_EQ(fltk_control_center(layout, id, &x, &y), 1);
    ASSERT_EQ(sh("xdotool mousemove --window " + main_window + " " + std::to_string(x) + " " +
                 std::to_string(y) + " click 1"),
              0);
  }
  void click_at(int x, int y) {
    ASSERT_EQ(sh("xdotool mousemove --window " + main_window + " " + std::to_string(x) + " " +
                 std::to_string(y) + " click 1"),
              0);
  }
  void key(const char* keys) { ASSERT_EQ(sh(std::string("xdotool key ") + keys), 0); }
  // What a window manager sends when the user closes the window.
  void request_close() {
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(main_window);
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
    XFlush(x);
    XCloseDisplay(x);
  }

  pid_t xvfb = -1;
  pid_t fixture = -1;
  std::string display, dir, main_window;
};

TEST_F(WindowTest, MenuAboutBoxButtonsAndSaveDialog) {
  start_fixture();
  find_main_window("Addspeed and Speed Test");
  usleep(800000);  // the start-up run, which holds back input
  screenshot("1-panel");

  // Help menu by its mnemonic, then its item by its own.
  ASSERT_EQ(sh("xdotool mousemove --window " + main_window + " 600 470"), 0);
  key("alt+h");
  usleep(300000);
  key("a");
  ASSERT_TRUE(eventually([] { return visible("^ About Addspeed$"); })) << read_file(dir + "/out");
  screenshot("2-about");
  key("Escape");
  usleep(500000);
  EXPECT_TRUE(visible("^ About Addspeed$")) << "Escape closed the About box";
  key("Return");
  EXPECT_TRUE(eventually([] { return !visible("^ About Addspeed$"); }, 5));

  // Save: the dialog proposes Saved.txt in the start-up directory.
  click_panel_control(933);
  ASSERT_TRUE(eventually([] { return visible("^Choose File$"); }));
  screenshot("3-save");
  key("Return");
  EXPECT_TRUE(eventually([&] { return read_file(dir + "/Saved.txt") == "fixture results\n"; }, 5));
  ASSERT_TRUE(eventually([] { return !visible("^Choose File$"); }, 5));

  // Save again, cancelled: nothing more is written.
  usleep(300000);
  click_panel_control(933);
  ASSERT_TRUE(eventually([] { return visible("^Choose File$"); }));
  key("Escape");
  ASSERT_TRUE(eventually([] { return !visible("^Choose File$"); }, 5));

  // Re-Run makes the results unsaved, so Exit asks; "No" ends the program.
  usleep(300000);
  click_panel_control(937);
  usleep(1000000);
  click_panel_control(934);
  ASSERT_TRUE(eventually([] { return visible("^Last Results Not Saved$"); }));
  screenshot("4-prompt");
  key("Escape");  // the box's No
  EXPECT_EQ(fixture_status(10), 0) << read_file(dir + "/out");
  EXPECT_EQ(read_file(dir + "/Saved.txt"), "fixture results\n");
}

// Escape is seen while a run blocks the event loop: the driver's key
// check cancels the run, and the program ends with a failure status.
TEST_F(WindowTest, EscapeCancelsARunInProgress) {
  start_fixture(FIXTURE_STRIDER, "A S 8 M 300");
  find_main_window("Bus Speed Test");
  ASSERT_EQ(sh("xdotool mousemove --window " + main_window + " 600 470"), 0);
  usleep(500000);
  screenshot("5-running");
  key("Escape");
  EXPECT_EQ(fixture_status(10), 1) << read_file(dir + "/out");
  std::string log = read_file(dir + "/Fixture.txt");
  EXPECT_NE(log.find("cancelled\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("row 8"), std::string::npos) << log;
}

// What the user does while a run blocks the window is carried out, in
// order, once the run is over, when its target is still there: a menu Exit
// chosen with the mouse during the run ends the program after it, but a
// click on the panel's Run button is dropped, because the panel it was
// aimed at was replaced during the run.
TEST_F(WindowTest, InputDuringARunIsCarriedOutAfterItWhenItsTargetRemains) {
  start_fixture(FIXTURE_STRIDER, "S 8 M 300");
  find_main_window("Bus Speed");
  usleep(500000);
  click_panel_control(937, strider_test_panel);  // Run: 2.4 s
  usleep(300000);
  click_panel_control(937, strider_test_panel);  // the panel was replaced since
  click_at(30, 12);                              // "  Options"
  usleep(200000);
  screenshot("6-input-held");
  click_at(25, 53);                              // its second item, "Exit..."
  usleep(300000);
  EXPECT_EQ(fixture_status(0.2), -1) << "the program ended during the run";
  EXPECT_EQ(fixture_status(10), 0) << read_file(dir + "/out");
  EXPECT_EQ(read_file(dir + "/Fixture.txt"),
            "fixture run\nrow 1\nrow 2\nrow 3\nrow 4\nrow 5\nrow 6\nrow 7\nrow 8\nrun complete\n")
      << read_file(dir + "/out");
}

// A click on the running log's blank strip, where the test panel that
// follows the run has its Run Tests button, starts nothing; a close
// request made during the run is carried out after it.
TEST_F(WindowTest, AClickOnTheRunningLogIsDroppedWithIt) {
  start_fixture(FIXTURE_HOPSCAN);
  find_main_window("Serial/Random");
  usleep(500000);
  const std::string one_run = "fixture run\nrow 1\nrow 2\nrow 3\nrow 4\nrun complete\n";
  click_panel_control(937, hopscan_test_panel);  // Run Tests: 1.2 s
  ASSERT_TRUE(eventually([&] { return read_file(dir + "/Fixture.txt").find("row 1") != std::string::npos; }));
  screenshot("7-running-log");
  click_panel_control(937, hopscan_test_panel);  // the log's strip below its Notes
  ASSERT_TRUE(eventually([&] { return read_file(dir + "/Fixture.txt") == one_run; }));
  usleep(1000000);  // time for a run that should not start
  EXPECT_EQ(read_file(dir + "/Fixture.txt"), one_run);
  EXPECT_EQ(fixture_status(0.1), -1) << "the program ended";

  // A second run, and the window closed during it: one more run, then the end.
  click_panel_control(937, hopscan_test_panel);
  ASSERT_TRUE(eventually([&] { return read_file(dir + "/Fixture.txt").size() > one_run.size(); }));
  request_close();
  EXPECT_EQ(fixture_status(10), 0) << read_file(dir + "/out");
  EXPECT_EQ(read_file(dir + "/Fixture.txt"), one_run + one_run);
}

// Closing addspeed's window with unsaved results asks as Exit does; Yes
// saves through the save dialog, then the program ends.
TEST_F(WindowTest, ClosingTheWindowAsksToSaveUnsavedResults) {
  start_fixture();
  find_main_window("Addspeed and Speed Test");
  usleep(800000);  // the start-up run
  request_close();
  ASSERT_TRUE(eventually([] { return visible("^Last Results Not Saved$"); }))
      << read_file(dir + "/out");
  screenshot("8-close-prompt");
  key("Return");  // Yes (the default button)
  ASSERT_TRUE(eventually([] { return visible("^Choose File$"); }));
  key("Return");
  EXPECT_EQ(fixture_status(10), 0) << read_file(dir + "/out");
  EXPECT_EQ(read_file(dir + "/Saved.txt"), "fixture results\n");
}

}  // namespace
