// The contention arithmetic: /proc parsing, figures between two samples,
// marking and the record line (see contention.h).
#include "platform/contention.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The next unsigned number at *p (blanks skipped); 0 when none.
int next_number(const char** p, uint64_t* value) {
  // The cursor in *p moves only on success, so a failed call leaves it where it was. Only spaces
  // and tabs are skipped, which stops the scan at a line end instead of reading on into the next
  // line's numbers.
  const char* s = *p;
  while (*s == ' ' || *s == '\t') ++s;
  if (*s < '0' || *s > '9') return 0;
  uint64_t v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10 + static_cast<uint64_t>(*s++ - '0');
  *p = s;
  *value = v;
  return 1;
}

// After a final line end this returns a pointer to the terminating NUL, and after a last line
// without one it returns nullptr. That is why the parsing loops test both line and *line.
const char* next_line(const char* s) {
  const char* end = std::strchr(s, '\n');
  return end ? end + 1 : nullptr;
}

int starts_with(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Shares below one are written with enough digits to tell 0.2 % from 0.
double rounded(double v, double unit) { return std::round(v / unit) * unit; }

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// s as a JSON string (the names here are plain ASCII; quotes, backslashes
// and control characters are escaped all the same).
size_t json_string(const char* s, char* out, size_t size) {
  size_t n = 0;
  auto put = [&](char c) {
    // The last byte of out is kept for the terminator. n still counts characters that found no
    // room, so the result is the full length wanted, as with snprintf: a"b gives 6.
    if (n + 1 < size) out[n] = c;
    ++n;
  };
  put('"');
  for (; *s; ++s) {
    // Without the unsigned type, bytes from 0x80 up could be negative and be taken for control
    // characters in the test against 0x20.
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c == '"' || c == '\\') {
      put('\\');
      put(static_cast<char>(c));
    } else if (c < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04x", c);
      for (const char* h = hex; *h; ++h) put(*h);
    } else {
      put(static_cast<char>(c));
    }
  }
  put('"');
  if (size > 0) out[n < size ? n : size - 1] = '\0';
  return n;
}

}  // namespace

int parse_proc_stat(const char* text, ProcStat* out) {
  // Clearing first makes processors without a line, and a missing procs_running line, read as 0.
  std::memset(out, 0, sizeof *out);
  int found = 0;
  for (const char* line = text; line && *line; line = next_line(line)) {
    if (starts_with(line, "cpu")) {
      const char* p = line + 3;
      // -1 stands for the aggregate line, whose name is followed by a blank; a digit right after
      // "cpu" selects one processor instead.
      int cpu = -1;
      if (*p >= '0' && *p <= '9') {
        uint64_t n = 0;
        if (!next_number(&p, &n)) continue;
        cpu = static_cast<int>(n);
      } else if (*p != ' ') {
        continue;
      }
      // user nice system idle iowait irq softirq steal (guest time is
      // already inside user and nice)
      uint64_t f[8] = {};
      // Text with fewer than eight columns leaves the rest of f at 0, so a missing steal column
      // reads as no steal. Fewer than four columns is not taken as a usable line.
      int count = 0;
      while (count < 8 && next_number(&p, &f[count])) ++count;
      if (count < 4) continue;
      // Idle (f[3]) and iowait (f[4]) are left out, and steal (f[7]) is kept apart. For "cpu 100 5
      // 40 900 10 2 3 7" busy is 100 + 5 + 40 + 2 + 3 = 150 and steal is 7.
      const uint64_t busy = f[0] + f[1] + f[2] + f[5] + f[6];
      if (cpu < 0) {
        out->busy = busy;
        out->steal = f[7];
        found = 1;
      } else {
        // Counted even when the number is too high for the arrays, so cpus can exceed
        // kContentionMaxCpus; code that indexes the arrays must check against that constant, not
        // against cpus.
        ++out->cpus;
        if (cpu < kContentionMaxCpus) {
          out->cpu_busy[cpu] = busy;
          out->cpu_steal[cpu] = f[7];
        }
      }
    } else if (starts_with(line, "procs_running ")) {
      const char* p = line + 14;
      uint64_t n = 0;
      if (next_number(&p, &n)) out->procs_running = static_cast<int>(n);
    }
  }
  return found;
}

int parse_self_stat(const char* text, uint64_t* ticks) {
  // The last closing parenthesis ends the command name, since the name may contain some itself
  // while the fields after it hold none.
  const char* p = std::strrchr(text, ')');
  if (!p) return 0;
  ++p;
  // After the name: field 3 (state) is a letter, then numbers from field 4;
  // utime and stime are fields 14 and 15.
  while (*p == ' ') ++p;
  if (!*p) return 0;
  ++p;
  uint64_t v = 0, utime = 0;
  for (int field = 4; field <= 15; ++field) {
    while (*p == ' ') ++p;
    if (*p == '-') ++p;  // fields 4-13 may be negative (tty, pgrp); unused
    if (!next_number(&p, &v)) return 0;
    // Only utime needs saving: when the loop ends v still holds field 15, stime. With utime 250
    // and stime 50 the result is 300 ticks.
    if (field == 14) utime = v;
  }
  *ticks = utime + v;
  return 1;
}

int64_t parse_cpu_pressure(const char* text) {
  for (const char* line = text; line && *line; line = next_line(line)) {
    if (!starts_with(line, "some ")) continue;
    const char* total = std::strstr(line, "total=");
    const char* end = next_line(line);
    // strstr searches the whole remaining text, so a "total=" found beyond this line's end belongs
    // to a later line, such as "full", and must not be used.
    if (!total || (end && total > end)) return -1;
    const char* p = total + 6;
    uint64_t v = 0;
    return next_number(&p, &v) ? static_cast<int64_t>(v) : -1;
  }
  return -1;
}

ContentionFigures contention_between(const ContentionSample& a, const ContentionSample& b, int used,
                                     const int* allowed, int allowed_count, const int* steal_cpus,
                                     int steal_cpu_count, long ticks_per_second) {
  ContentionFigures f = {};
  // The fallback of 100 covers a failed sysconf, which returns -1, and keeps the division defined.
  const double tick = 1.0 / static_cast<double>(ticks_per_second > 0 ? ticks_per_second : 100);
  f.wall_s = b.seconds - a.seconds;
  f.used = used;
  // Counters only grow; a smaller later value (a processor taken offline)
  // counts as nothing.
  auto grown = [](uint64_t from, uint64_t to) { return to > from ? static_cast<double>(to - from) : 0.0; };
  // Busy time on the allowed processors: the aggregate line when they are
  // all of them (rounded once, not per processor).
  double busy = 0;
  if (allowed && allowed_count > 0 && allowed_count < b.stat.cpus) {
    f.cpus = 0;
    for (int i = 0; i < allowed_count; ++i) {
      const int cpu = allowed[i];
      // Entries outside the arrays are skipped before f.cpus is raised, so the count matches the
      // processors whose time was summed.
      if (cpu < 0 || cpu >= kContentionMaxCpus) continue;
      busy += grown(a.stat.cpu_busy[cpu], b.stat.cpu_busy[cpu]);
      ++f.cpus;
    }
  } else {
    busy = grown(a.stat.busy, b.stat.busy);
    f.cpus = b.stat.cpus;
  }
  double stolen = 0;
  int counted = 0;
  if (steal_cpus && steal_cpu_count > 0) {
    for (int i = 0; i < steal_cpu_count; ++i) {
      const int cpu = steal_cpus[i];
      if (cpu < 0 || cpu >= kContentionMaxCpus) continue;
      stolen += grown(a.stat.cpu_steal[cpu], b.stat.cpu_steal[cpu]);
      ++counted;
    }
  } else {
    stolen = grown(a.stat.steal, b.stat.steal);
    counted = f.cpus;
  }
  f.steal_s = stolen * tick;
  // With 40 ticks stolen at 100 per second on 2 processors over 10 s, steal_s is 0.4 and the share
  // is 0.4 / 20 = 0.02. An empty interval or no counted processor gives 0 instead of a division by
  // zero.
  f.steal_share = f.wall_s > 0 && counted > 0 ? f.steal_s / (f.wall_s * counted) : 0;
  const double own = grown(a.own_ticks, b.own_ticks);
  // This can fall slightly below zero, because a sample reads the system's counters and the
  // process's own one after the other. A negative value sets no mark.
  f.others_s = (busy - own) * tick;
  f.others_cpus = f.wall_s > 0 ? f.others_s / f.wall_s : 0;
  // Only the two sampled instants are known; a peak between them does not show.
  f.runnable_max = a.stat.procs_running > b.stat.procs_running ? a.stat.procs_running
                                                               : b.stat.procs_running;
  // The counters are in microseconds, hence 1e-6. The tests for -1 must come before the casts,
  // which would turn it into a huge unsigned number.
  f.pressure_share = a.pressure_us >= 0 && b.pressure_us >= 0 && f.wall_s > 0
                         ? grown(static_cast<uint64_t>(a.pressure_us), static_cast<uint64_t>(b.pressure_us)) *
                               1e-6 / f.wall_s
                         : -1;
  f.mhz_start = a.mhz;
  f.mhz_end = b.mhz;
  return f;
}

int contention_judged(const ContentionFigures& f, const ContentionThresholds& t) {
  return f.wall_s >= t.min_wall_s;
}

int contention_marks(const ContentionFigures& f, const ContentionThresholds& t) {
  if (!contention_judged(f, t)) return 0;
  int marks = 0;
  // With every processor in use, any other work competes with the test
  // directly: the share is then taken of one processor.
  const int free_cpus = f.cpus - f.used > 1 ? f.cpus - f.used : 1;
  // With 16 processors and 8 used, the others must exceed 0.25 * 8 = 2 processors; with all 16
  // used, 0.25 of one is enough. Equality does not mark.
  if (f.others_cpus > t.others_share * free_cpus) marks |= kMarkOthers;
  if (f.steal_share > t.steal_share) marks |= kMarkSteal;
  // A clock of 0 means not measured, so both readings must be positive, which also protects the
  // division. A change from 4000 to 3300 MHz is 0.175 and passes the default 0.15.
  if (f.mhz_start > 0 && f.mhz_end > 0 &&
      std::fabs(f.mhz_end - f.mhz_start) / f.mhz_start > t.clock_change)
    marks |= kMarkClock;
  return marks;
}

void contention_mark_words(int marks, char* out, size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  const struct {
    int bit;
    const char* word;
  } words[] = {{kMarkOthers, "others"}, {kMarkSteal, "steal"}, {kMarkClock, "clock"}};
  size_t n = 0;
  for (const auto& w : words) {
    if (!(marks & w.bit)) continue;
    const int k = std::snprintf(out + n, size - n, "%s%s", n ? "," : "", w.word);
    // Stopping at the first word that does not fit keeps n below size; otherwise size - n would
    // wrap round to a huge value on the next pass.
    if (k < 0 || static_cast<size_t>(k) >= size - n) return;
    n += static_cast<size_t>(k);
  }
}

ContentionFigures contention_sum(const ContentionFigures& f, const ContentionFigures& g) {
  ContentionFigures s = f;
  s.wall_s = f.wall_s + g.wall_s;
  s.cpus = f.cpus > g.cpus ? f.cpus : g.cpus;
  s.used = f.used > g.used ? f.used : g.used;
  s.steal_s = f.steal_s + g.steal_s;
  // The steal share weighted by each part's processor-seconds.
  const double fcap = f.steal_share > 0 ? f.steal_s / f.steal_share : f.wall_s * f.cpus;
  const double gcap = g.steal_share > 0 ? g.steal_s / g.steal_share : g.wall_s * g.cpus;
  // Dividing stolen seconds by their share gives back the processor-seconds; a share of 0 cannot
  // be undone, so wall_s * cpus stands in. For 0.4 s at 0.02 (20) joined with 5 s on 4 processors
  // without steal (20), the result is 0.4 / 40 = 0.01.
  s.steal_share = fcap + gcap > 0 ? s.steal_s / (fcap + gcap) : 0;
  s.others_s = f.others_s + g.others_s;
  s.others_cpus = s.wall_s > 0 ? s.others_s / s.wall_s : 0;
  s.runnable_max = f.runnable_max > g.runnable_max ? f.runnable_max : g.runnable_max;
  // Weighted by length: 0.1 over 10 s and 0.4 over 5 s give (1 + 2) / 15 = 0.2. If either part
  // lacks the figure, the sum has none.
  s.pressure_share = f.pressure_share >= 0 && g.pressure_share >= 0 && s.wall_s > 0
                         ? (f.pressure_share * f.wall_s + g.pressure_share * g.wall_s) / s.wall_s
                         : -1;
  // The order of the arguments matters here: f has to be the earlier interval and g the later one.
  s.mhz_start = f.mhz_start;
  s.mhz_end = g.mhz_end;
  return s;
}

size_t format_contention_line(const ContentionKey& key, const ContentionFigures& f, char* out,
                              size_t size) {
  char program[64], file[1100], start[64], test[128], pressure[32];
  json_string(key.program, program, sizeof program);
  json_string(key.file, file, sizeof file);
  json_string(key.start, start, sizeof start);
  if (key.test)
    json_string(key.test, test, sizeof test);
  else
    std::snprintf(test, sizeof test, "null");
  // A missing figure is written as null, so that a reader cannot take -1 for a share.
  if (f.pressure_share >= 0)
    std::snprintf(pressure, sizeof pressure, "%.4f", rounded(f.pressure_share, 1e-4));
  else
    std::snprintf(pressure, sizeof pressure, "null");
  // The string values already carry their quotes from json_string, so the format must not add any
  // around %s.
  const int n = std::snprintf(
      out, size,
      "{\"program\":%s,\"build\":%d,\"file\":%s,\"start\":%s,\"pid\":%ld,\"test\":%s,"
      "\"threads\":%d,\"used\":%d,\"cpus\":%d,\"wall_s\":%.3f,\"steal_s\":%.2f,"
      "\"steal_share\":%.4f,\"others_s\":%.2f,\"others_cpus\":%.2f,\"runnable_max\":%d,"
      "\"pressure_share\":%s,\"mhz_start\":%.0f,\"mhz_end\":%.0f}\n",
      program, key.build, file, start, key.pid, test, key.threads, f.used, f.cpus, f.wall_s,
      f.steal_s, rounded(f.steal_share, 1e-4), f.others_s, f.others_cpus, f.runnable_max,
      pressure, f.mhz_start, f.mhz_end);
  // snprintf returns the length it wanted, so n >= size means the line was cut. Returning 0 lets
  // contention_save leave it out instead of appending a broken line.
  return n > 0 && static_cast<size_t>(n) < size ? static_cast<size_t>(n) : 0;
}

size_t format_stop_line(const ContentionKey& key, const char* signal, const char* time,
                        const char* reached, char* out, size_t size) {
  char program[64], file[1100], start[64], sig[32], when[64], at[600];
  json_string(key.program, program, sizeof program);
  json_string(key.file, file, sizeof file);
  json_string(key.start, start, sizeof start);
  json_string(signal, sig, sizeof sig);
  json_string(time, when, sizeof when);
  json_string(reached, at, sizeof at);
  // The leading fields match those of a measurement line, so a stop can be joined to its run's
  // records; the "stop" object tells the two kinds apart.
  const int n = std::snprintf(out, size,
                              "{\"program\":%s,\"build\":%d,\"file\":%s,\"start\":%s,\"pid\":%ld,"
                              "\"stop\":{\"signal\":%s,\"time\":%s,\"reached\":%s}}\n",
                              program, key.build, file, start, key.pid, sig, when, at);
  return n > 0 && static_cast<size_t>(n) < size ? static_cast<size_t>(n) : 0;
}

int iso_from_date_text(const char* date_text, char* out, size_t size) {
  char weekday[4], month[4];
  int day, hour, minute, second, year;
  // The weekday is read only to get past it. The width 3 matches the four-byte buffers, and all
  // seven items must convert.
  if (std::sscanf(date_text, "%3s %3s %d %d:%d:%d %d", weekday, month, &day, &hour, &minute,
                  &second, &year) != 7)
    return 0;
  // The position in the table gives the month number: "Mar" is found at m = 2 and written as 03.
  // The match is case-sensitive, and an unknown name ends in 0.
  for (int m = 0; m < 12; ++m) {
    if (std::strcmp(month, kMonths[m]) != 0) continue;
    const int n = std::snprintf(out, size, "%04d-%02d-%02dT%02d:%02d:%02d", year, m + 1, day, hour,
                                minute, second);
    return n > 0 && static_cast<size_t>(n) < size;
  }
  return 0;
}

int machine_busy(const ContentionFigures& f, int max_used, const ContentionThresholds& t) {
  ContentionFigures g = f;
  // Judges the load against what a full run would leave free, whatever f.used says: with 12
  // processors and max_used 8, the others must exceed 0.25 * 4 = 1 processor.
  g.used = max_used;
  ContentionThresholds any_length = t;
  // The default look of 100 ms is shorter than the default minimum of 0.2 s, so without this
  // contention_marks would return 0 and no warning would appear.
  any_length.min_wall_s = 0;
  // The clock is not measured for the warning.
  g.mhz_start = g.mhz_end = 0;
  return contention_marks(g, any_length) != 0;
}

void format_busy_warning(int processes, double processors, char* out, size_t size) {
  std::snprintf(out, size,
                "%d other process%s %s using %.1f processors; figures may be low and will be marked",
                processes, processes == 1 ? "" : "es", processes == 1 ? "is" : "are", processors);
}
