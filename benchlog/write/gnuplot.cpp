// Plots through gnuplot: for each program and build a data file, a gnuplot
// script that a user can restyle, and the SVG it draws.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "benchlog/names.h"
#include "benchlog/benchlog.h"
#include "benchlog/escape.h"
#include "benchlog/outfile.h"

namespace benchlog {

// Declared outside the unnamed namespace below: inside it, this would name a separate function
// with internal linkage, and the definition elsewhere would not be found.
std::string number_text(double v);

namespace {


// Adds the parts that are known and leaves out the rest, with their separators. An empty brand or
// start, or a negative clock rate, counts as unknown.
std::string title_of(const Block& b) {
  std::string t = program_label(b.program, b.build);
  if (!b.machine.brand.empty()) t += ": " + b.machine.brand;
  if (b.machine.mhz >= 0) t += ", " + std::to_string(b.machine.mhz) + " MHz";
  if (!b.start.empty()) {
    std::string d = b.start;
    std::replace(d.begin(), d.end(), 'T', ' ');
    t += ", " + d;
  }
  if (b.status != Status::complete) t += std::string(" (") + status_text(b.status) + ")";
  // The block drawn: its file (the name only) and line.
  size_t slash = b.file.rfind('/');
  t += "; block of " + b.file.substr(slash == std::string::npos ? 0 : slash + 1) + ":" + std::to_string(b.line);
  return t;
}

// A number with thousands separators ("250,000"), for axis labels.
std::string grouped(double v) {
  std::string digits = number_text(std::round(v));
  bool minus = !digits.empty() && digits[0] == '-';
  // The sign comes off first so that the commas are placed by counting digits alone; otherwise
  // "-250000" would be counted as seven characters.
  if (minus) digits.erase(0, 1);
  // Works from the right so that an insertion does not move the places still to come: 1234567 gets
  // a comma at 4, then at 1, and becomes 1,234,567.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
  return (minus ? "-" : "") + digits;
}

// The y axis for values between lo and hi (lo > 0 the smallest positive
// one): logarithmic where they span more than a decade (a cache rate and a
// RAM rate on one panel), linear from 0 otherwise; tics labelled with
// thousands separators.  The same axis for every panel of a plot.
std::string y_axis(double lo, double hi, bool& log) {
  std::ostringstream s;
  // The switch is at a ratio of 20: 100 to 1900 stays linear, 100 to 2100 becomes logarithmic. A
  // lo of 0 fails the first test, so nothing is divided by zero and the axis is linear.
  log = lo > 0 && hi / lo > 20;
  std::string tics;
  auto tic = [&](double v) { tics += (tics.empty() ? "" : ", ") + gp_quote(grouped(v)) + " " + number_text(v); };
  if (log) {
    // The range starts at the power of ten at or below lo / 1.3. For 500 to 60000 that is 100, the
    // end is 78000, and the tics run 100, 200, 500, 1000 and so on up to 50000.
    double from = std::pow(10, std::floor(std::log10(lo / 1.3))), to = hi * 1.3;
    s << "set logscale y 10\nset yrange [" << number_text(from) << ":" << number_text(to) << "]\n";
    for (double d = from; d <= to; d *= 10)
      for (double m : {1, 2, 5})
        if (d * m >= from && d * m <= to) tic(d * m);
  } else {
    // Leaves 8 percent of room above the highest value; with nothing positive the axis runs to 1,
    // which keeps the logarithm below defined.
    double top = hi > 0 ? hi * 1.08 : 1;
    // Starts from a power of ten and coarsens it by 2, 5 or 10 until at most 8 steps fit. For hi =
    // 1000 the top is 1080 and the step 100; 10.8 steps are too many, so it becomes 200, and the
    // axis ends at 1200.
    double step = std::pow(10, std::floor(std::log10(top / 5)));
    for (double m : {2.0, 5.0, 10.0})
      if (top / step > 8) step = std::pow(10, std::floor(std::log10(top / 5))) * m;
    double end = std::ceil(top / step) * step;
    s << "unset logscale y\nset yrange [0:" << number_text(end) << "]\n";
    // The half step of tolerance keeps the last tic when repeated addition lands slightly above
    // end.
    for (double v = 0; v <= end + step / 2; v += step) tic(v);
  }
  s << "set ytics (" << tics << ")\nset mytics default\n";
  return s.str();
}

// The colours of the thread counts 1, 2, 4, 6 and 8 (and further ones):
// distinct for colour-blind readers and dark enough on white.
std::string thread_colours() {
  static const char* const kColours[] = {"#0072b2", "#009e73", "#d55e00", "#cc79a7", "#1b1f24", "#8c564b", "#7b5ea7"};
  std::ostringstream s;
  for (size_t i = 0; i < std::size(kColours); ++i)
    s << "set linetype " << i + 1 << " linecolor rgb '" << kColours[i] << "' linewidth 1.5\n";
  return s.str();
}

// Opens every script. draw_svg searches for the "set output" line exactly as spelled here, so both
// must change together. noenhanced prints underscores and carets in names as they stand, and '?'
// is the mark the data files use for a value that was not measured.
std::string header(const std::string& name, const Block& b, int width, int height) {
  std::ostringstream s;
  s << "# " << name << " from " << gp_comment(b.file) << " block " << b.index << " (line " << b.line << ").\n"
    << "# Restyle as you like, then redraw with: gnuplot " << name << ".gp\n"
    << "set terminal svg size " << width << "," << height
    << " dynamic noenhanced font 'sans,11' background 'white'\n"
    << "set output " << gp_quote(name + ".svg") << "\n"
    << "set datafile missing '?'\n"
    << "set grid\n";
  return s.str();
}

// The x positions are in bytes, as on the size axis, and the y positions are fractions of the
// graph, so a line spans the panel's full height on a linear or a logarithmic y axis.
std::string cache_marks(const std::vector<int64_t>& caches) {
  std::ostringstream s;
  for (size_t i = 0; i < caches.size(); ++i) {
    s << "set arrow " << i + 1 << " from " << caches[i] << ", graph 0 to " << caches[i]
      << ", graph 1 nohead dashtype 2 linecolor rgb '#808080'\n"
      << "set label " << i + 1 << " " << gp_quote("L" + std::to_string(i + 1) + " " + size_text(caches[i]))
      << " at " << caches[i] << ", graph 0.03 left rotate by 90 offset -0.6,0 front textcolor rgb '#505050'\n";
  }
  return s.str();
}

// A labelled tic at each size at least 1.5 octaves from the last labelled
// one (384, 768 and 1536 KB would collide), a bare tic at the others; the
// largest size always has its label (the one before it gives way); the
// labels end at their tic so the largest stays inside the plot.
std::string size_tics(const std::set<int64_t>& sizes) {
  // The set delivers the sizes sorted and without duplicates, which the distance test below relies
  // on.
  std::vector<int64_t> z(sizes.begin(), sizes.end());
  std::vector<bool> label(z.size());
  // Far below any real octave, so the smallest size gets its label.
  double last = -1e9;
  for (size_t i = 0; i < z.size(); ++i) {
    double octave = std::log2(static_cast<double>(z[i]));
    // For 256, 384, 512 and 768 KB the distances from 256 KB are 0.58, 1 and 1.58 octaves, so 256
    // and 768 KB are labelled and the two between get bare tics.
    label[i] = octave - last >= 1.5;
    if (label[i]) last = octave;
  }
  if (!z.empty() && !label.back()) {
    label.back() = true;
    const double top = std::log2(static_cast<double>(z.back()));
    // Runs from the last but one size down to index 1, so the smallest size keeps its label in any
    // case. It stops at the nearest labelled size, as those before it are at least 1.5 octaves
    // further away. With 256 KB, 768 KB and 1 MB, 768 KB gives way to 1 MB.
    for (size_t i = z.size() - 1; i-- > 1;)
      if (label[i]) {
        if (top - std::log2(static_cast<double>(z[i])) < 1.5) label[i] = false;
        break;
      }
  }
  std::string s = "set xtics (";
  for (size_t i = 0; i < z.size(); ++i)
    s += (i ? ", " : "") + gp_quote(label[i] ? size_text(z[i]) : "") + " " + std::to_string(z[i]);
  return s + ") rotate by 30 right\n";
}

std::string thread_label(int n) { return std::to_string(n) + (n == 1 ? " thread" : " threads"); }

// Size-by-thread-count tables, one panel per test (hopscan kinds, strider modes).
PlotFiles size_panels(const Block& b, const std::string& name, const std::vector<std::string_view>& tests,
                      int cols, const std::string& xlabel, const std::vector<int64_t>& caches) {
  PlotFiles p;
  p.name = name;
  std::set<int64_t> sizes;
  std::set<int> thread_counts;
  // Keyed by test, thread count and size. The key holds a view of the test name, not a copy, so
  // the block must stay alive while the map is in use.
  std::map<std::tuple<std::string_view, int, int64_t>, double> v;
  // Thread 0 keeps figures of single threads out of the tables. If a test, thread count and size
  // occur twice, the later figure wins.
  for (const Figure& f : b.figures)
    if (f.unit == "MB/s" && f.thread == 0 && f.size_bytes > 0) {
      sizes.insert(f.size_bytes);
      thread_counts.insert(f.threads);
      v[{f.test, f.threads, f.size_bytes}] = f.value;
    }
  // Keeps the order of tests and drops those without a value. The data file and the plot commands
  // both number their parts by position in this list, which keeps them in step.
  std::vector<std::string> shown;
  for (auto& t : tests)
    for (auto& kv : v)
      if (std::get<0>(kv.first) == t) {
        shown.push_back(std::string(t));
        break;
      }
  std::ostringstream d;
  d << "# " << name << ": MB/s by size (bytes), one column per thread count; '?' = not measured\n";
  for (size_t i = 0; i < shown.size(); ++i) {
    // Two blank lines end a data set for gnuplot; "index" in the script counts these sets from 0.
    if (i) d << "\n\n";
    d << "# index " << i << ": " << shown[i] << "\n# size_bytes";
    for (int n : thread_counts) d << " " << n << "_threads";
    d << "\n";
    for (int64_t z : sizes) {
      d << z;
      // Every row has a column for each thread count, with '?' in the gaps, because the script
      // picks its columns by position.
      for (int n : thread_counts) {
        auto it = v.find({shown[i], n, z});
        d << " " << (it == v.end() ? std::string("?") : number_text(it->second));
      }
      d << "\n";
    }
  }
  p.data = d.str();
  // lo becomes the smallest positive value and hi the largest. If there is none both stay 0 and
  // y_axis gives its linear axis to 1.
  double lo = 0, hi = 0;
  for (auto& kv : v)
    if (kv.second > 0) {
      lo = lo == 0 ? kv.second : std::min(lo, kv.second);
      hi = std::max(hi, kv.second);
    }
  bool log = false;
  std::string yaxis = y_axis(lo, hi, log);
  std::ostringstream s;
  // Cache marks only where the axis shows them.
  std::vector<int64_t> marks;
  // Without sizes both ends are 1, since a logarithmic x axis cannot have 0 in its range.
  int64_t small = sizes.empty() ? 1 : *sizes.begin(), large = sizes.empty() ? 1 : *sizes.rbegin();
  // The same limits as the x range, two thirds of the smallest size to one and a half times the
  // largest, in whole numbers: up to 1024 KB measured, a cache of 1536 KB is still marked.
  for (int64_t z : caches)
    if (z * 3 >= small * 2 && z * 2 <= large * 3) marks.push_back(z);
  // Rounds up: 5 panels in 2 columns need 3 rows, and the picture is then 3 * 420 + 40 = 1300
  // high. The minimum of 1 keeps the layout valid with no panels. The legend sits 30 units below
  // the top edge, within the extra 40.
  int rows = std::max<int>(1, static_cast<int>((shown.size() + cols - 1) / cols));
  s << header(name, b, cols * 520, rows * 420 + 40) << thread_colours() << "set logscale x 2\n"
    << "set xrange [" << number_text(small / 1.5) << ":" << number_text(large * 1.5) << "]\n"
    << size_tics(sizes) << "set xlabel " << gp_quote(xlabel) << "\nset ylabel "
    << gp_quote(log ? "MB/s (log scale)" : "MB/s") << "\n"
    << yaxis << "set key at screen 0.5, screen " << number_text(1 - 30.0 / (rows * 420 + 40))
    << " center top horizontal\nset tmargin 3\n"
    << cache_marks(marks) << "set multiplot layout " << rows << "," << cols << " title "
    << gp_quote(title_of(b)) << "\n";
  for (size_t i = 0; i < shown.size(); ++i) {
    // One legend, on the first panel: the thread counts are the same on all.
    if (i == 1) s << "unset key\n";
    s << "set title " << gp_quote(shown[i]) << "\nplot ";
    // Column 1 holds the size, so the thread counts start at 2.
    int col = 2;
    bool first = true;
    for (int n : thread_counts) {
      bool any = false;
      for (int64_t z : sizes) any = any || v.count({shown[i], n, z});
      // A thread count without values in this panel draws no line but still owns a column in the
      // data file, so col moves on before the skip.
      if (!any) {
        ++col;
        continue;
      }
      s << (first ? "" : ", \\\n     ") << gp_quote(name + ".dat") << " index " << i << " using 1:" << col
        << " with linespoints pointtype 7 pointsize 0.6 title " << gp_quote(thread_label(n));
      first = false;
      ++col;
    }
    s << "\n";
  }
  s << "unset multiplot\n";
  p.script = s.str();
  return p;
}

// The headline figure (MWIPS) against the thread count, beside the ideal line.
PlotFiles threads_plot(const Block& b, const std::string& name, std::string_view test) {
  PlotFiles p;
  p.name = name;
  // Sorted by thread count, with one value for each; a later figure for the same count replaces
  // the earlier one.
  std::map<int, double> mwips;
  for (const Figure& f : b.figures)
    if (f.test == test && f.thread == 0) mwips[f.threads] = f.value;
  // The ideal line is scaled from the one-thread figure: 3000 alone gives 12000 at 4 threads.
  // Without that figure one stays 0 and the ideal column holds '?'.
  double one = mwips.count(1) ? mwips[1] : 0;
  std::ostringstream d;
  d << "# " << name << ": threads MWIPS ideal (1-thread MWIPS times threads)\n";
  int max_n = 1;
  for (auto& [n, v] : mwips) {
    d << n << " " << number_text(v) << " " << (one > 0 ? number_text(one * n) : std::string("?")) << "\n";
    max_n = std::max(max_n, n);
  }
  p.data = d.str();
  std::ostringstream s;
  bool log = false;
  // y_axis gets 0 as its lower value, which forces the linear axis from 0 that the straight ideal
  // line needs.
  s << header(name, b, 800, 560) << "set title " << gp_quote(title_of(b)) << "\n"
    << "set xlabel 'threads'\nset ylabel 'MWIPS'\nset xrange [0:" << max_n + 1 << "]\n"
    << y_axis(0, std::max(one * max_n, mwips.empty() ? 0.0 : mwips.rbegin()->second), log)
    << "set xtics 1\nset key top left\n"
    << "plot " << gp_quote(name + ".dat") << " using 1:3 with lines dashtype 2 linecolor rgb '#808080' title "
    << "'ideal (linear from 1 thread)', \\\n     " << gp_quote(name + ".dat")
    << " using 1:2 with linespoints pointtype 7 linewidth 2 title 'MWIPS'\n";
  p.script = s.str();
  return p;
}

PlotFiles scenario_plot(const Block& b, const std::string& name) {
  PlotFiles p;
  p.name = name;
  // The floating-point test is named by the block's MFLOPS figures; "SSE" stands in when it has
  // none.
  std::string float_test = "SSE";
  for (const Figure& f : b.figures)
    if (f.unit == "MFLOPS") float_test = f.test;
  // Best of the three passes per thread of each scenario.
  std::map<std::tuple<std::string_view, int, int>, double> best;
  // Keeps the highest value for each test, thread count and thread, whatever order the passes come
  // in.
  for (const Figure& f : b.figures) {
    auto k = std::make_tuple(f.test, f.threads, f.thread);
    auto it = best.find(k);
    if (it == best.end() || f.value > it->second) best[k] = f.value;
  }
  // Indexed by the thread count itself: 2, 4, 6 and 8 give a, b, c and d. The other places are
  // filler and are not reached.
  static const char kLetters[] = " ?a?b?c?d";
  std::ostringstream d;
  std::ostringstream s;
  d << "# " << name << ": x label rate (best of 3 passes); index 0 and 1 the threads of the\n"
    << "# scenarios (floating point, integer), index 2 and 3 the separate tests\n";
  // -1 means that the separate test was not measured, which keeps a measured rate of 0 apart from
  // a missing one.
  double separate[2] = {-1, -1};
  double top[2] = {0, 0};
  std::string rows[2];
  for (int panel = 0; panel < 2; ++panel) {
    std::string test = panel == 0 ? float_test : "Integer";
    std::ostringstream r;
    // The separate test is the figure with one thread and thread number 0; the scenarios number
    // their threads from 1, so the two cannot be confused.
    auto sep = best.find({test, 1, 0});
    if (sep != best.end()) separate[panel] = top[panel] = sep->second;
    // The separate bar stands at 0, and position 1 stays free as a gap. With all threads present,
    // the 2-thread scenario takes 2 and 3, and the 4-thread one takes 5 to 8.
    int x = 2;
    for (int threads : {2, 4, 6, 8}) {
      for (int th = 1; th <= threads; ++th) {
        auto it = best.find({test, threads, th});
        // A missing thread takes no position, so the bars after it close up.
        if (it == best.end()) continue;
        r << x << " " << kLetters[threads] << th << " " << number_text(it->second) << "\n";
        top[panel] = std::max(top[panel], it->second);
        ++x;
      }
      ++x;  // a gap between scenarios
    }
    rows[panel] = r.str();
  }
  // Writes the sets in the order the plot commands expect: 0 and 1 the threads of the two panels,
  // 2 and 3 their separate tests. That is why a panel reads index panel and panel + 2.
  for (int i = 0; i < 4; ++i) {
    std::string test = (i % 2 == 0) ? float_test : "Integer";
    if (i) d << "\n\n";
    d << "# index " << i << ": " << test << (i < 2 ? " per thread" : " separate test") << "\n";
    if (i < 2) d << rows[i];
    else if (separate[i - 2] >= 0) d << "0 alone " << number_text(separate[i - 2]) << "\n";
    else d << "0 alone ?\n";
  }
  p.data = d.str();
  bool log = false;
  s << header(name, b, 1000, 760) << "set style fill solid 0.6 border -1\nset boxwidth 0.8\n"
    << "set key outside top center horizontal\nset xlabel 'alone, then each thread of the scenarios (a: 2, b: 4, c: 6, d: 8 threads)'\n"
    << "set multiplot layout 2,1 title " << gp_quote(title_of(b) + ", best of 3 passes") << "\n";
  for (int panel = 0; panel < 2; ++panel) {
    std::string test = panel == 0 ? float_test : "Integer";
    std::string unit = panel == 0 ? "MFLOPS" : "MIPS";
    // The 16 percent on top leaves room above the bars, and the added 1 gives a usable range when
    // nothing was measured.
    s << "set title " << gp_quote(test + " " + unit + " per thread") << "\nset ylabel " << gp_quote(unit) << "\n"
      << y_axis(0, top[panel] * 1.16 + 1, log)
      << "plot " << gp_quote(name + ".dat") << " index " << panel + 2
      << " using 1:3:xtic(2) with boxes linecolor rgb '#909090' title 'separate test', \\\n     "
      << gp_quote(name + ".dat") << " index " << panel
      << " using 1:3:xtic(2) with boxes title " << gp_quote(test + " rate of each thread");
    // A bare number in a plot command is a constant function, so this draws a level line to hold
    // the threads' bars against.
    if (separate[panel] >= 0)
      s << ", \\\n     " << number_text(separate[panel]) << " with lines dashtype 2 linewidth 2 title "
        << gp_quote("separate rate " + number_text(separate[panel]) + " " + unit);
    s << "\n";
  }
  s << "unset multiplot\n";
  p.script = s.str();
  return p;
}

// Creates the missing directories from the top down: "a/b/c" makes a, a/b and a/b/c. A leading
// slash gives an empty first path, which is skipped. Directories made before a failure stay.
bool make_dirs(const std::string& dir, std::string& why) {
  std::string path;
  size_t p = 0;
  while (p <= dir.size()) {
    size_t slash = dir.find('/', p);
    if (slash == std::string::npos) slash = dir.size();
    path = dir.substr(0, slash);
    if (!path.empty() && mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
      why = std::strerror(errno);
      return false;
    }
    p = slash + 1;
  }
  // EEXIST was accepted above for whatever has the name, a plain file included, so the result is
  // checked here. An empty dir fails here too.
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = "not a directory";
    return false;
  }
  return true;
}

bool write_text(const std::string& path, const std::string& text, std::ostream& err) {
  std::string why;
  if (write_file_atomically(path, [&](std::ostream& o) { o << text; }, why)) return true;
  err << "benchlog: " << why << "\n";
  return false;
}

// Runs gnuplot on NAME.gp in dir with its output sent to a temporary file
// that becomes NAME.svg once gnuplot succeeded.  The script run is a copy
// whose set output names the temporary file.
bool draw_svg(const std::string& gnuplot, const std::string& dir, const std::string& name,
              const std::string& script, std::ostream& err) {
  std::string why;
  // Both temporary files lie beside their targets. If opening the second fails, the first has to
  // be discarded; if the first fails, the second is not tried.
  TempFile svg, run;
  if (!open_temp_beside(dir + name + ".svg", svg, why) || !open_temp_beside(dir + name + ".gp", run, why)) {
    err << "benchlog: " << why << "\n";
    discard_temp(svg);
    return false;
  }
  std::string base = svg.temp.substr(svg.temp.rfind('/') + 1);
  std::string text = script;
  std::string line = "set output " + gp_quote(name + ".svg") + "\n";
  // Finds the line that header wrote and puts the temporary file's base name in its place; the
  // base name is enough because gnuplot runs inside dir.
  size_t at = text.find(line);
  if (at != std::string::npos) text.replace(at, line.size(), "set output " + gp_quote(base) + "\n");
  // The text goes out in one write. Anything less than the full length counts as failure, and
  // gnuplot is then not started on a partial script.
  bool written = ::write(run.fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(run.fd);
  // Marks the descriptor as closed, so that its number, which the system may reuse, is not taken
  // for an open file when run is discarded.
  run.fd = -1;
  std::string run_base = run.temp.substr(run.temp.rfind('/') + 1);
  int status = 0;
  pid_t pid = -1;
  if (written) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The script names its data file without a directory, so the child changes into dir before it
    // starts. The working directory of this process stays as it was.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    char* argv[] = {const_cast<char*>("gnuplot"), run_base.data(), nullptr};
    if (posix_spawn(&pid, gnuplot.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // pid > 0 is tested first, because waitpid with -1 would wait for any child. Success needs a
  // normal exit with status 0; death by a signal counts as failure.
  bool ran = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // The script copy has served its purpose whether or not gnuplot succeeded, so it goes before the
  // result is looked at.
  discard_temp(run);
  if (!ran) {
    err << "benchlog: gnuplot failed on " << dir << name << ".gp";
    if (pid > 0 && WIFEXITED(status)) err << " (exit status " << WEXITSTATUS(status) << ")";
    err << "\n";
    discard_temp(svg);
    return false;
  }
  if (!commit_temp(svg, why)) {
    err << "benchlog: " << why << "\n";
    return false;
  }
  return true;
}

}  // namespace

// A name with a slash is taken as a path and not searched for, as a shell does. An empty string
// means that nothing was found.
std::string find_in_path(const std::string& program, const std::string& path_list) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0 ? program : "";
  size_t p = 0;
  // The <= lets an empty last entry count: in "/usr/bin:" the part after the colon is searched as
  // the current directory.
  while (p <= path_list.size()) {
    size_t colon = path_list.find(':', p);
    if (colon == std::string::npos) colon = path_list.size();
    std::string dir = path_list.substr(p, colon - p);
    if (dir.empty()) dir = ".";
    std::string full = dir + "/" + program;
    struct stat st;
    // Directories can pass the X_OK test as well, so the entry must also be a regular file.
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
    p = colon + 1;
  }
  return "";
}

// Returns bytes, or -1 for text it cannot read. Spaces and case do not matter and K, KB and KiB
// all mean 1024: "32 kib" gives 32768. Fractions are refused, since "1.5MB" leaves ".5MB" as its
// unit.
int64_t parse_size(const std::string& text) {
  std::string s;
  for (char ch : text)
    if (ch != ' ') s += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  size_t i = 0;
  int64_t n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    n = n * 10 + (s[i] - '0');
    // Checked after each digit, so n is at most 2^40 before the next multiplication and a long row
    // of digits cannot overflow it.
    if (n > (int64_t(1) << 40)) return -1;
    ++i;
  }
  if (i == 0) return -1;
  std::string unit = s.substr(i);
  // Stays -1 for an unknown unit, which is tested before the value is used as a shift count. The
  // limit shrinks with the unit: for G it is 2^40 >> 30, so 1024G passes and 1025G does not.
  int shift = -1;
  if (unit.empty() || unit == "B") shift = 0;
  if (unit == "K" || unit == "KB" || unit == "KIB") shift = 10;
  if (unit == "M" || unit == "MB" || unit == "MIB") shift = 20;
  if (unit == "G" || unit == "GB" || unit == "GIB") shift = 30;
  // Sizes stay at most 1 TiB, so the shift cannot overflow.
  if (shift < 0 || n > (int64_t(1) << 40) >> shift) return -1;
  return n << shift;
}

PlotFiles plot_files(const Block& b, const std::vector<int64_t>& caches) {
  std::string name = program_label(b.program, b.build);
  const ProgramInfo* info = program_info(b.program);
  // A program without an entry gets the scenario bars. The branches that read info are reached
  // only with a kind taken from info, so it is not null there.
  PlotKind kind = info ? info->plot : PlotKind::scenario_bars;
  if (kind == PlotKind::size_panels)
    return size_panels(b, name, info->plot_panels, info->plot_columns, info->plot_xlabel, caches);
  if (kind == PlotKind::by_threads) return threads_plot(b, name, info->headline_test);
  return scenario_plot(b, name);
}

// Works in two rounds: first the scripts and data files of all blocks, then the drawings. A
// failure on one plot sets ok to false and the others go on; the returned list holds just the SVGs
// that were drawn.
std::vector<std::string> write_plots(const ParseResult& r, const PlotOptions& opt, std::ostream& err, bool& ok) {
  ok = true;
  std::vector<std::string> svgs;
  auto blocks = latest_blocks(r);
  if (blocks.empty()) {
    err << "benchlog: nothing to plot: no block with figures\n";
    ok = false;
    return svgs;
  }
  std::string why;
  if (!make_dirs(opt.out_dir, why)) {
    err << "benchlog: cannot make the plot directory " << opt.out_dir << ": " << why << "\n";
    ok = false;
    return svgs;
  }
  const char* path = std::getenv("PATH");
  std::string gnuplot = find_in_path("gnuplot", path ? path : "/usr/bin:/bin");
  std::string dir = opt.out_dir;
  // back() needs a character, and there is one: make_dirs has already refused an empty directory
  // name.
  if (dir.back() != '/') dir += '/';
  std::vector<PlotFiles> made;
  for (const Block* b : blocks) {
    PlotFiles p = plot_files(*b, opt.caches);
    if (!write_text(dir + p.name + ".gp", p.script, err) || !write_text(dir + p.name + ".dat", p.data, err)) {
      ok = false;
      continue;
    }
    made.push_back(std::move(p));
  }
  // Looked at after the files are written, so that without gnuplot the user still has scripts and
  // data to draw elsewhere.
  if (gnuplot.empty()) {
    err << "benchlog: gnuplot not found in PATH: install Debian's gnuplot-nox (apt-get install gnuplot-nox); "
           "the scripts and data files are in "
        << opt.out_dir << "\n";
    ok = false;
    return svgs;
  }
  for (const PlotFiles& p : made) {
    if (draw_svg(gnuplot, dir, p.name, p.script, err))
      svgs.push_back(dir + p.name + ".svg");
    else
      ok = false;
  }
  return svgs;
}

}  // namespace benchlog
