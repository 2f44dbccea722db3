// whetstone itself as a subprocess: what its arguments and SUITE_PIN
// answer without touching Whets.txt, and SIGTERM during a real run (status,
// the block left behind, and benchlog reading that block as cut).
#include <gtest/gtest.h>

#include "tests/test_files.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs the benchmark binaries as child processes, each in its own Scratch folder, and judges them
// by exit status, captured output and what becomes of Whets.txt. A test makes the folder and spawn
// starts the child there, returning its pid without waiting. The test then reaps that pid with
// wait_status before it checks the final output. The argument cases go through every entry of
// programs; the signal test uses WHETSTONE64 alone and polls the output while the child still
// runs.
struct Program {
  const char* path;
  const char* name;
};
const std::vector<Program> programs = {
    {WHETSTONE64, "whetstone64"},
#ifdef WHETSTONE32
    {WHETSTONE32, "whetstone32"},
#endif
};

// path with args in scratch's folder, standard output and error into its
// files "out" and "err"; SUITE_PIN set to pin when not null.
pid_t spawn(const Scratch& scratch, const char* path, const std::vector<std::string>& args,
            const char* pin = nullptr) {
  ChildSpec child_spec;
  child_spec.argv = {path};
  child_spec.argv.insert(child_spec.argv.end(), args.begin(), args.end());
  child_spec.dir = scratch.dir;
  child_spec.out = "out";
  child_spec.err = "err";
  child_spec.null_input = 1;
  // A SUITE_PIN inherited from the shell that runs the tests would change the answers, so without
  // a pin it is removed, not just left alone.
  if (pin)
    child_spec.set_env = {{"SUITE_PIN", pin}};
  else
    child_spec.unset_env = {"SUITE_PIN"};
  return start_child(child_spec);
}

TEST(WhetstoneProcess, ArgumentsAreAnsweredWithoutARun) {
  const struct {
    std::vector<std::string> args;
    const char* pin;
    int status;
    const char* out_start;  // "" : nothing on standard output
    const char* err_start;  // after "PROGRAM: "; "" : nothing on standard error
  } cases[] = {
      {{"--help"}, nullptr, 0, "Usage: NAME [-h | --help | --version]\n", ""},
      {{"-h"}, nullptr, 0, "Usage: NAME [-h | --help | --version]\n", ""},
      {{"x", "--help"}, nullptr, 0, "Usage: NAME", ""},
      {{"--version"}, nullptr, 0, "NAME (", ""},
      {{"x"}, nullptr, 2, "", "unknown argument 'x'\nUsage: NAME [-h | --help | --version]\n"},
      {{"-help"}, nullptr, 2, "", "unknown argument '-help'\nUsage: NAME"},
      {{}, "everywhere", 2, "", "SUITE_PIN=everywhere is not known"},
  };
  for (const Program& p : programs) {
    for (const auto& c : cases) {
      std::string label = p.name;
      for (const std::string& a : c.args) label += " " + a;
      if (c.pin) label += std::string(" with SUITE_PIN=") + c.pin;
      SCOPED_TRACE(label);
      auto named = [&](std::string text) {
        // Each search starts again at the beginning, so the loop ends only because no program name
        // contains "NAME"; 4 is the length of that word.
        for (size_t at = text.find("NAME"); at != std::string::npos; at = text.find("NAME"))
          text.replace(at, 4, p.name);
        return text;
      };
      Scratch scratch("whetstone-process");
      EXPECT_EQ(wait_status(spawn(scratch, p.path, c.args, c.pin)), c.status);
      const std::string out = read_file(scratch.path("out"));
      const std::string err = read_file(scratch.path("err"));
      if (*c.out_start) {
        // Only the start is compared, so the rest of the text may change freely; output shorter
        // than the expected start still fails.
        EXPECT_EQ(out.compare(0, named(c.out_start).size(), named(c.out_start)), 0) << out;
      } else {
        EXPECT_EQ(out, "");
      }
      if (*c.err_start) {
        const std::string expected = p.name + std::string(": ") + named(c.err_start);
        EXPECT_EQ(err.compare(0, expected.size(), expected), 0) << err;
      } else {
        EXPECT_EQ(err, "");
      }
      EXPECT_EQ(access(scratch.path("Whets.txt").c_str(), F_OK), -1);
    }
  }
}

TEST(WhetstoneProcess, SigtermEndsARealRunWithAStoppedBlock) {
  Scratch scratch("whetstone-process");
  const std::string earlier = " an earlier block\n";
  {
    FILE* f = std::fopen(scratch.path("Whets.txt").c_str(), "w");
    std::fputs(earlier.c_str(), f);
    std::fclose(f);
  }
  pid_t pid = spawn(scratch, WHETSTONE64, {});
  // The loop heading is flushed when the measurement starts.
  for (int i = 0; i < 600 && read_file(scratch.path("out")).find("\nLoop ") == std::string::npos;
       i++)
    usleep(50000);
  usleep(300000);  // into the first loop
  const auto sent = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_status(pid), 143);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count(), 10.0);
  EXPECT_EQ(without_busy_warning(read_file(scratch.path("err"))), "whetstone64: interrupted\n");

  const std::string log = read_file(scratch.path("Whets.txt"));
  ASSERT_EQ(log.compare(0, earlier.size(), earlier), 0);
  const std::string headings =
      " MFLOPS    Vax  MWIPS MFLOPS MFLOPS MFLOPS    Cos    Exp  Fixpt     If  Equal\n"
      "  Gmean   MIPS            1      2      3    MOPS   MOPS   MOPS   MOPS   MOPS\n\n";
  ASSERT_GE(log.size(), headings.size());
  EXPECT_EQ(log.substr(log.size() - headings.size()), headings) << log;
  EXPECT_EQ(log.find("End of Test"), std::string::npos);

  // benchlog reads the block as stopped, from the stop line beside it.
  const std::string json = scratch.path("results.json");
  const std::string command = std::string(BENCHLOG) + " json '" + scratch.path("Whets.txt") +
                              "' > '" + json + "' 2> /dev/null";
  std::system(command.c_str());
  EXPECT_NE(read_file(json).find("\"status\": \"stopped\""), std::string::npos) << read_file(json);
  EXPECT_NE(read_file(json).find("\"reason\": \"stopped by SIGTERM at measurement 1 of 40 (loop 1, 1 thread), "),
            std::string::npos)
      << read_file(json);
}

}  // namespace
