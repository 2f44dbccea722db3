// The installed suite: `cmake --install` into a scratch DESTDIR lays out
// exactly the expected files; every man page renders without a warning and
// has the sections a user looks for; every installed program answers
// --version with its name, word size, the package version and the commit,
// without starting a run or writing a file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "suite_version.h"
#include "tests/test_files.h"

namespace fs = std::filesystem;

namespace {

struct Output {
  int status;
  std::string text;
};

// Runs a shell command line; its standard output (and what redirections
// send there) and its exit status.
Output run_shell(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

// One install into a scratch DESTDIR for the whole test binary.  The
// install rewrites the build tree's install_manifest.txt, which `make
// uninstall` reads: the test keeps the one a real install left and puts
// it back.
struct Installed : ::testing::Environment {
  static Scratch* scratch;
  static Output install;
  // The DESTDIR, and the prefix inside it.
  static std::string root() { return scratch->path("root"); }
  static std::string prefix() { return root() + "/usr/local"; }

  void SetUp() override {
    scratch = new Scratch("install-test");
    const std::string manifest = std::string(SUITE_BUILD_DIR) + "/install_manifest.txt";
    const std::string kept = scratch->path("kept_manifest.txt");
    const bool had_manifest = fs::exists(manifest);
    if (had_manifest) fs::copy_file(manifest, kept);
    install = run_shell("DESTDIR='" + root() + "' cmake --install '" SUITE_BUILD_DIR
                        "' --prefix /usr/local 2>&1");
    if (had_manifest)
      fs::copy_file(kept, manifest, fs::copy_options::overwrite_existing);
    else
      fs::remove(manifest);
    fs::remove(kept);
  }
  void TearDown() override { delete scratch; }
};
Scratch* Installed::scratch = nullptr;
Output Installed::install;

const auto* const installed_environment =
    ::testing::AddGlobalTestEnvironment(new Installed);

// Every path under root, relative to it: "f path" for a file ("x path"
// when executable), "l path -> target" for a symbolic link.
std::vector<std::string> list_tree(const std::string& root) {
  std::vector<std::string> entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    std::string rel = e.path().string().substr(root.size());
    if (e.is_symlink()) {
      entries.push_back("l " + rel + " -> " + fs::read_symlink(e.path()).string());
    } else if (e.is_regular_file()) {
      bool exec = (fs::status(e.path()).permissions() & fs::perms::owner_exec) != fs::perms::none;
      entries.push_back((exec ? "x " : "f ") + rel);
    }
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

const char* const kPrograms[] = {"addspeed32", "addspeed64", "benchlog",    "hopscan32",
                                 "hopscan64",  "strider32",  "strider64",   "sysreport",
                                 "whetstone32", "whetstone64"};

}  // namespace

TEST(Install, LaysOutExactlyTheExpectedFiles) {
  ASSERT_EQ(Installed::install.status, 0) << Installed::install.text;
  std::vector<std::string> expected = {
      "f /usr/local/share/bash-completion/completions/benchlog",
      "f /usr/local/share/bash-completion/completions/cpumembench",
      "f /usr/local/share/cpumembench/build-info",
      "f /usr/local/share/cpumembench/suite.sh",
      "f /usr/local/share/cpumembench/suite-programs.sh",
      "x /usr/local/share/cpumembench/env-record",
      "x /usr/local/share/cpumembench/run-suite",
      "x /usr/local/bin/cpumembench",
      "f /usr/local/share/man/man1/cpumembench.1",
      "f /usr/local/share/bash-completion/completions/hopscan32",
      "f /usr/local/share/bash-completion/completions/hopscan64",
      "f /usr/local/share/doc/" SUITE_PACKAGE_NAME "/README.md",
      "f /usr/local/share/doc/" SUITE_PACKAGE_NAME "/results-schema.md",
      "l /usr/local/share/bash-completion/completions/addspeed32 -> hopscan32",
      "l /usr/local/share/bash-completion/completions/addspeed64 -> hopscan64",
      "l /usr/local/share/bash-completion/completions/strider32 -> hopscan32",
      "l /usr/local/share/bash-completion/completions/strider64 -> hopscan64",
      "l /usr/local/share/bash-completion/completions/sysreport -> hopscan32",
      "l /usr/local/share/bash-completion/completions/whetstone32 -> hopscan32",
      "l /usr/local/share/bash-completion/completions/whetstone64 -> hopscan64",
  };
  for (const char* p : kPrograms) {
    expected.push_back(std::string("x /usr/local/bin/") + p);
    expected.push_back(std::string("f /usr/local/share/man/man1/") + p + ".1");
  }
  // The README's reference pages and pictures, where its links point.
  for (const char* d : {"DEVELOPING.md", "changes.md", "contention.md", "fleet.md", "programs.md",
                        "results.md", "service.md", "benchlog-report.png", "benchlog-hopscan64.svg"})
    expected.push_back(std::string("f /usr/local/share/doc/" SUITE_PACKAGE_NAME "/docs/") + d);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(list_tree(Installed::root()), expected);
}

TEST(Install, ManPagesRenderWithoutWarningsAndHaveTheirSections) {
  ASSERT_EQ(Installed::install.status, 0) << Installed::install.text;
  const std::vector<std::string> sections = {"NAME",        "SYNOPSIS",    "DESCRIPTION",
                                             "OPTIONS",     "FILES",       "EXIT STATUS",
                                             "ENVIRONMENT", "EXAMPLES",    "SEE ALSO"};
  std::vector<std::string> pages(std::begin(kPrograms), std::end(kPrograms));
  pages.push_back("cpumembench");
  for (const std::string& p : pages) {
    SCOPED_TRACE(p);
    const std::string page = Installed::prefix() + "/share/man/man1/" + p + ".1";
    // Warnings go to standard error, which alone reaches the pipe.
    Output warnings =
        run_shell("MANWIDTH=80 man --warnings -E UTF-8 -l '" + page + "' 2>&1 >/dev/null");
    EXPECT_EQ(warnings.status, 0);
    EXPECT_EQ(warnings.text, "");
    Output text = run_shell("MANWIDTH=80 man -E UTF-8 -l '" + page + "' 2>/dev/null");
    std::vector<std::string> lines = split_lines(text.text);
    for (const std::string& s : sections)
      EXPECT_NE(std::find(lines.begin(), lines.end(), s), lines.end()) << "no section " << s;
    // The NAME line names the program (both builds share one page).
    auto name = std::find(lines.begin(), lines.end(), "NAME");
    ASSERT_NE(name, lines.end());
    ASSERT_NE(name + 1, lines.end());
    EXPECT_NE(name[1].find(p), std::string::npos) << name[1];
    EXPECT_NE(name[1].find(" - "), std::string::npos) << name[1];
  }
}

struct VersionCase {
  const char* program;
  int bits;
};

class Version : public ::testing::TestWithParam<VersionCase> {};

TEST_P(Version, PrintsNameBitsVersionAndCommitAndTouchesNothing) {
  const VersionCase& c = GetParam();
  ASSERT_EQ(Installed::install.status, 0) << Installed::install.text;
#if !SUITE_WHETSTONE_READS_ARGUMENTS
  if (std::string(c.program).rfind("whetstone", 0) == 0)
    GTEST_SKIP() << c.program << " does not read its arguments in this tree (its --help and "
                 << "--version come with the failure-paths work); without them it would run "
                 << "the whole benchmark";
#endif
  Scratch cwd("version-test");
  // No display: the windowed programs must answer without one.
  Output out = run_shell("cd '" + cwd.dir + "' && env -u DISPLAY timeout 20 '" +
                         Installed::prefix() + "/bin/" + c.program + "' --version </dev/null");
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.text, std::string(c.program) + " (" + std::to_string(c.bits) + "-bit) " +
                          SUITE_PACKAGE_NAME " " SUITE_PACKAGE_VERSION ", commit " SUITE_GIT_COMMIT
                          "\n");
  EXPECT_TRUE(fs::is_empty(cwd.dir)) << c.program << " wrote into its folder";
}

// The suite command: its version from the installed build record, which
// is this build's.
TEST(Install, SuiteCommandAnswersVersionFromItsBuildRecord) {
  ASSERT_EQ(Installed::install.status, 0) << Installed::install.text;
  Output out = run_shell("'" + Installed::prefix() + "/bin/cpumembench' --version");
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.text, "cpumembench " SUITE_PACKAGE_VERSION " (commit " SUITE_GIT_COMMIT ")\n");
}

INSTANTIATE_TEST_SUITE_P(
    EveryProgram, Version,
    ::testing::Values(VersionCase{"sysreport", 32}, VersionCase{"whetstone32", 32},
                      VersionCase{"whetstone64", 64}, VersionCase{"hopscan32", 32},
                      VersionCase{"hopscan64", 64}, VersionCase{"strider32", 32},
                      VersionCase{"strider64", 64}, VersionCase{"addspeed32", 32},
                      VersionCase{"addspeed64", 64}, VersionCase{"benchlog", 64}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.program; });
