// Two sets of results side by side: the machine descriptions, every figure
// that both have with the ratio B/A, one geometric mean per program and test,
// and the figures that only one side has.
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <tuple>

#include "benchlog/benchlog.h"
#include "benchlog/escape.h"

namespace benchlog {

std::string number_text(double v);

namespace {

using Key = std::tuple<std::string, int, std::string, std::string, int, int, int64_t, int>;
// program, build, test, unit, threads, thread, size, pass

Key key_of(const Block& b, const Figure& f) {
  return {b.program, b.build, std::string(f.test), std::string(f.unit), f.threads, f.thread, f.size_bytes, f.pass};
}

// The figures of the chosen blocks in block order, and an index by key.
struct Figures {
  std::vector<std::pair<Key, double>> list;
  std::map<Key, double> index;
};

Figures figures_of(const std::vector<const Block*>& blocks) {
  Figures f;
  for (const Block* b : blocks)
    for (const Figure& g : b->figures) {
      Key k = key_of(*b, g);
      if (f.index.emplace(k, g.value).second) f.list.push_back({k, g.value});
    }
  return f;
}

// The machine most of the blocks were run on (the latest block's among
// equals); count is the number of different machines among the blocks.
const Machine* machine_of(const std::vector<const Block*>& blocks, int& count) {
  using Id = std::tuple<std::string, std::string, std::string, int>;
  std::map<Id, std::pair<int, const Block*>> seen;
  for (const Block* b : blocks) {
    if (!b->machine.present) continue;
    const Machine& m = b->machine;
    auto& e = seen[Id{m.vendor, m.brand, m.model_code, m.processors}];
    ++e.first;
    if (e.second == nullptr || b->start > e.second->start) e.second = b;
  }
  count = static_cast<int>(seen.size());
  const Block* best = nullptr;
  int best_n = 0;
  for (auto& [id, e] : seen)
    if (e.first > best_n || (e.first == best_n && e.second->start > best->start)) {
      best = e.second;
      best_n = e.first;
    }
  return best ? &best->machine : nullptr;
}

std::string flags_text(const Machine& m) {
  std::string s;
  for (const char* f : {"MMX", "SSE", "SSE2", "SSE3", "3DNow"}) {
    auto it = m.flags.find(f);
    if (it != m.flags.end() && it->second) s += (s.empty() ? "" : " ") + std::string(f);
  }
  return s.empty() ? "none" : s;
}

std::string num_or_dash(int64_t v) { return v < 0 ? "-" : std::to_string(v); }

std::vector<std::pair<std::string, std::string>> machine_fields(const Machine* m) {
  std::vector<std::pair<std::string, std::string>> f;
  if (m == nullptr) return f;
  f.push_back({"vendor", m->vendor});
  f.push_back({"brand", m->brand});
  f.push_back({"MHz", num_or_dash(m->mhz)});
  f.push_back({"features code", m->features_code});
  f.push_back({"model code", m->model_code});
  f.push_back({"family/model/stepping", m->family < 0 ? "-"
                                        : std::to_string(m->family) + "/" + std::to_string(m->model) +
                                              "/" + std::to_string(m->stepping)});
  f.push_back({"features", flags_text(*m)});
  f.push_back({"architecture", m->architecture});
  f.push_back({"processors", num_or_dash(m->processors)});
  f.push_back({"operating system", m->os});
  f.push_back({"memory MB", num_or_dash(m->memory_mb)});
  f.push_back({"free memory MB", num_or_dash(m->memory_free_mb)});
  return f;
}

std::string program_name(const std::string& program, int build) {
  return program + (build ? std::to_string(build) : "");
}

std::string size_cell(int64_t s) { return s < 0 ? "" : std::to_string(s); }

std::string ratio_text(double a, double b) {
  if (a <= 0 || b < 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", b / a);
  return buf;
}

std::string pad(const std::string& s, size_t w) { return s.size() >= w ? s + " " : s + std::string(w - s.size(), ' '); }
std::string rpad(const std::string& s, size_t w) { return s.size() >= w ? " " + s : std::string(w - s.size(), ' ') + s; }

}  // namespace

void write_compare(const ParseResult& ra, const ParseResult& rb, const std::string& a_name,
                   const std::string& b_name, const CompareOptions& opt, std::ostream& out) {
  auto la = latest_blocks(ra), lb = latest_blocks(rb);
  auto fa = figures_of(la), fb = figures_of(lb);
  int count_a = 0, count_b = 0;
  auto ma = machine_fields(machine_of(la, count_a)), mb = machine_fields(machine_of(lb, count_b));
  // Geometric means over the whole-measurement figures (thread 0) of each
  // program, build and test; groups without such figures use all of theirs.
  struct Mean {
    double log_sum = 0;
    int n = 0;
    double log_sum_all = 0;
    int n_all = 0;
  };
  std::map<std::tuple<std::string, int, std::string, std::string>, Mean> means;
  std::vector<std::pair<Key, std::pair<double, double>>> both;
  std::vector<std::pair<Key, double>> only_a, only_b;
  for (auto& [k, v] : fa.list) {
    auto it = fb.index.find(k);
    if (it == fb.index.end()) {
      only_a.push_back({k, v});
      continue;
    }
    both.push_back({k, {v, it->second}});
    if (v > 0 && it->second > 0) {
      Mean& m = means[{std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k)}];
      double l = std::log(it->second / v);
      m.log_sum_all += l;
      ++m.n_all;
      if (std::get<5>(k) == 0) {
        m.log_sum += l;
        ++m.n;
      }
    }
  }
  for (auto& [k, v] : fb.list)
    if (!fa.index.count(k)) only_b.push_back({k, v});

  if (opt.csv) {
    out << "row,program,build,test,unit,threads,thread,size_bytes,pass,a,b,ratio\r\n";
    size_t rows = std::max(ma.size(), mb.size());
    for (size_t i = 0; i < rows; ++i) {
      const std::string& field = i < ma.size() ? ma[i].first : mb[i].first;
      out << "machine,,," << csv_field(field) << ",,,,,," << csv_field(i < ma.size() ? ma[i].second : "")
          << "," << csv_field(i < mb.size() ? mb[i].second : "") << ",\r\n";
    }
    auto row = [&](const char* kind, const Key& k, const std::string& a, const std::string& b,
                   const std::string& ratio) {
      out << kind << "," << csv_field(std::get<0>(k)) << "," << (std::get<1>(k) ? std::to_string(std::get<1>(k)) : "")
          << "," << csv_field(std::get<2>(k)) << "," << csv_field(std::get<3>(k)) << "," << std::get<4>(k)
          << "," << std::get<5>(k) << "," << size_cell(std::get<6>(k)) << ","
          << (std::get<7>(k) ? std::to_string(std::get<7>(k)) : "") << "," << a << "," << b << ","
          << ratio << "\r\n";
    };
    for (auto& [k, v] : both) row("figure", k, number_text(v.first), number_text(v.second), ratio_text(v.first, v.second));
    for (auto& [k, v] : only_a) row("only_a", k, number_text(v), "", "");
    for (auto& [k, v] : only_b) row("only_b", k, "", number_text(v), "");
    for (auto& [k, m] : means) {
      bool whole = m.n > 0;
      double g = std::exp((whole ? m.log_sum : m.log_sum_all) / (whole ? m.n : m.n_all));
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.4f", g);
      out << "geomean," << csv_field(std::get<0>(k)) << "," << (std::get<1>(k) ? std::to_string(std::get<1>(k)) : "")
          << "," << csv_field(std::get<2>(k)) << "," << csv_field(std::get<3>(k)) << ",,,,,,," << buf << "\r\n";
    }
    return;
  }

  // Names, brand, OS and paths come from outside: no control characters
  // reach the terminal.
  out << "A: " << terminal_text(a_name) << "\nB: " << terminal_text(b_name) << "\n\nMachine\n";
  size_t rows = std::max(ma.size(), mb.size());
  size_t width = 10;
  for (auto& f : ma) width = std::max(width, terminal_text(f.second).size() + 2);
  for (size_t i = 0; i < rows; ++i) {
    const std::string& field = i < ma.size() ? ma[i].first : mb[i].first;
    std::string a = i < ma.size() ? terminal_text(ma[i].second) : "-";
    std::string b = i < mb.size() ? terminal_text(mb[i].second) : "-";
    out << "  " << pad(field, 23) << pad(a, width) << b << "\n";
  }
  if (rows == 0) out << "  (no machine description on either side)\n";
  for (int side = 0; side < 2; ++side) {
    int n = side == 0 ? count_a : count_b;
    if (n > 1)
      out << "  note: " << (side == 0 ? "A" : "B") << " holds blocks from " << n
          << " different machines; shown is the one most of them were run on\n";
  }
  out << "\nBlocks\n";
  for (auto* side : {&la, &lb}) {
    for (const Block* b : *side)
      out << "  " << (side == &la ? "A " : "B ") << pad(program_name(b->program, b->build), 12) << terminal_text(b->file)
          << ":" << b->line << "  " << (b->start.empty() ? "-" : b->start) << "  " << b->status << "\n";
  }
  auto head = [&]() {
    return "  " + pad("program", 12) + pad("test", 24) + pad("unit", 7) + rpad("threads", 7) + rpad("thread", 7) +
           rpad("size", 11) + rpad("pass", 5) + rpad("A", 11) + rpad("B", 11);
  };
  auto cells = [&](const Key& k) {
    return "  " + pad(program_name(std::get<0>(k), std::get<1>(k)), 12) + pad(std::get<2>(k), 24) +
           pad(std::get<3>(k), 7) + rpad(std::to_string(std::get<4>(k)), 7) + rpad(std::to_string(std::get<5>(k)), 7) +
           rpad(std::get<6>(k) < 0 ? "-" : std::to_string(std::get<6>(k)), 11) +
           rpad(std::get<7>(k) ? std::to_string(std::get<7>(k)) : "-", 5);
  };
  out << "\nFigures in both (" << both.size() << "), ratio B/A\n";
  if (!both.empty()) out << head() << rpad("B/A", 8) << "\n";
  for (auto& [k, v] : both)
    out << cells(k) << rpad(number_text(v.first), 11) << rpad(number_text(v.second), 11)
        << rpad(ratio_text(v.first, v.second), 8) << "\n";
  out << "\nGeometric mean of B/A per program and test\n";
  for (auto& [k, m] : means) {
    bool whole = m.n > 0;
    double g = std::exp((whole ? m.log_sum : m.log_sum_all) / (whole ? m.n : m.n_all));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", g);
    out << "  " << pad(program_name(std::get<0>(k), std::get<1>(k)), 12)
        << pad(std::get<2>(k) + " (" + std::get<3>(k) + ")", 36) << rpad(buf, 7)
        << "  over " << (whole ? m.n : m.n_all) << (whole ? " whole-measurement" : "") << " figures\n";
  }
  if (means.empty()) out << "  (no figure with a positive value on both sides)\n";
  for (int side = 0; side < 2; ++side) {
    auto& list = side == 0 ? only_a : only_b;
    out << "\nOnly in " << (side == 0 ? "A" : "B") << " (" << list.size() << ")\n";
    if (!list.empty()) out << head() << "\n";
    for (auto& [k, v] : list)
      out << cells(k) << rpad(side == 0 ? number_text(v) : "", 11) << rpad(side == 1 ? number_text(v) : "", 11) << "\n";
  }
}

}  // namespace benchlog
