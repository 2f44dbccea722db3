// make bench's contention sampler for commands that write no contention
// record of their own (benchlog, serve-load): runs a command, samples the
// machine just before it starts and just after it ends, and appends one
// line with how busy the machine was to a file.  The command's own CPU time
// (and that of every process it waited for) is taken off the busy time, so
// "others" is everything else on the processors this process may use.
// Usage: contention-of FILE USED COMMAND [ARG...]
//   USED: the processors the command keeps busy.  The exit status is the
//   command's (127 when it cannot be started, 2 on a usage error).
// The line: "quiet: ...", "marked (others, clock): ..." or "too short to
// judge: ..." followed by the figures, the marking rule and thresholds
// being the programs' own.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/contention.h"

namespace {

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

int allowed_cpus(int* cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  int n = 0;
  for (int cpu = 0; cpu < kContentionMaxCpus && cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus[n++] = cpu;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const long used = argc >= 4 ? std::strtol(argv[2], &end, 10) : 0;
  if (argc < 4 || !end || *end || used < 1) {
    std::fprintf(stderr, "usage: contention-of FILE USED COMMAND [ARG...]\n");
    return 2;
  }
  FILE* out = std::fopen(argv[1], "a");
  if (!out) {
    std::fprintf(stderr, "contention-of: Cannot open %s: %s\n", argv[1], std::strerror(errno));
    return 2;
  }
  int allowed[kContentionMaxCpus];
  const int allowed_count = allowed_cpus(allowed);
  ContentionSample a, b;
  const int sampled = contention_sample(&a, 1);
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[3], argv + 3);
    std::fprintf(stderr, "contention-of: Cannot run %s: %s\n", argv[3], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    std::fprintf(stderr, "contention-of: Cannot run %s: %s\n", argv[3], std::strerror(errno));
    return 127;
  }
  rusage children;
  getrusage(RUSAGE_CHILDREN, &children);
  const double command_cpu = seconds_of(children.ru_utime) + seconds_of(children.ru_stime);
  const long ticks = sysconf(_SC_CLK_TCK);
  if (sampled && contention_sample(&b, 1)) {
    // The command's CPU time counts as this process's own.
    b.own_ticks += static_cast<uint64_t>(command_cpu * static_cast<double>(ticks) + 0.5);
    const ContentionFigures f = contention_between(a, b, static_cast<int>(used), allowed,
                                                   allowed_count, allowed, allowed_count, ticks);
    const int marks = contention_marks(f, kContentionDefaults);
    char words[64];
    contention_mark_words(marks, words, sizeof words);
    const int free_cpus = f.cpus - f.used > 1 ? f.cpus - f.used : 1;
    if (!contention_judged(f, kContentionDefaults))
      std::fprintf(out, "too short to judge: ");
    else if (marks)
      std::fprintf(out, "marked (%s): ", words);
    else
      std::fprintf(out, "quiet: ");
    // Ticks are counted per processor and per process at slightly
    // different moments, so a quiet machine can show others a hair below
    // zero: printed as 0.0, not -0.0.
    const double others = f.others_cpus > 0 ? f.others_cpus : 0.0;
    std::fprintf(out,
                 "%.2f s, the command %.2f processor s; others used %.1f of %d free processors, "
                 "steal %.1f %%, clock %.0f to %.0f MHz\n",
                 f.wall_s, command_cpu, others, free_cpus, f.steal_share * 100, f.mhz_start,
                 f.mhz_end);
  } else {
    std::fprintf(out, "not sampled: /proc/stat or /proc/self/stat unreadable\n");
  }
  std::fclose(out);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
