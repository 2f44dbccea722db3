// An uploaded results file to store records: benchlog's own readers find
// the blocks; each block keeps its raw lines and their hash.
#include <sys/random.h>

#include <nlohmann/json.hpp>

#include "benchlog/benchlog.h"
#include "benchlog/names.h"
#include "benchlog/serve/app/contention.h"
#include "benchlog/serve/app/app.h"
#include "benchlog/serve/store/machine_fields.h"

namespace benchlog::serve {

std::string new_token() {
  unsigned char buf[32];
  size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = getrandom(buf + got, sizeof buf - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    got += static_cast<size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : buf) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

bool valid_token_name(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

std::string upload_name(const std::string& sent) {
  std::string base = sent.substr(sent.find_last_of("/\\") == std::string::npos ? 0 : sent.find_last_of("/\\") + 1);
  std::string out;
  for (char c : base)
    if (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') out += c;
  if (out.size() > 64) out.resize(64);
  if (out.empty() || out == "." || out == "..") out = "upload.txt";
  return out;
}

namespace {

MachineRow machine_row(const Block& b) {
  const Machine& m = b.machine;
  MachineRow r;
  r.host = b.host;
  machine_to_row(m, r);
  for (const std::string& l : m.lines) r.lines += l + "\n";
  r.key = machine_key(machine_id(b));
  return r;
}

}  // namespace

std::string machine_key(const MachineId& id) { return sha256_hex(id.key); }

std::string upload_host(const std::string& sent) {
  std::string out;
  for (char c : sent)
    if (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') out += c;
  if (out.size() > 255) out.resize(255);
  return out;
}

Upload read_upload(const std::string& file_name, std::string_view text, const std::string& host,
                   ContentionJoin* join) {
  // Each block is made its stored record as the reader hands it over, its
  // figures packed as they are stored: the upload is held as its text and
  // those records, never as every block read with all its figures.
  Upload up;
  // Where the text's lines start, found as the blocks ask for them (their
  // lines only grow): line 1 at 0, past the last line the end.
  int line_no = 1;
  size_t line_at = 0;
  auto offset = [&](int line) {
    while (line_no < line) {
      size_t nl = text.find('\n', line_at);
      if (nl == std::string_view::npos) return text.size();
      line_at = nl + 1;
      ++line_no;
    }
    return line_at;
  };
  // A block's raw text runs to the next block read (or the end), so it is
  // cut when that one comes.
  bool pending = false;
  size_t pending_from = 0;
  auto cut = [&](size_t to) {
    BlockRow& row = up.blocks.back().block;
    row.raw = std::string(text.substr(pending_from, to > pending_from ? to - pending_from : 0));
    row.hash = sha256_hex(row.raw);
    pending = false;
  };
  BlockSink sink;
  sink.block = [&](Block&& b) {
    size_t from = offset(b.line);
    if (pending) cut(from);
    b.host = host;
    Incoming& in = up.blocks.emplace_back();
    in.machine = machine_row(b);
    BlockRow& row = in.block;
    row.program = b.program;
    row.file_kind = results_file(b.program);
    row.build = b.build;
    row.version = b.version;
    row.start = b.start;
    row.end = b.end;
    row.status = status_text(b.status);
    nlohmann::json opts = nlohmann::json::object();
    for (const auto& [k, v] : b.options) {
      nlohmann::json parsed = nlohmann::json::parse(v, nullptr, false);
      opts[k] = parsed.is_discarded() ? nlohmann::json(v) : parsed;
    }
    row.options = opts.dump();
    // The figures only while packed.
    std::vector<FigureRow> figures;
    figures.reserve(b.figures.size());
    for (const Figure& f : b.figures)
      figures.push_back({std::string(f.test), f.threads, f.thread, f.size_bytes, f.pass, f.value, std::string(f.unit)});
    in.packed = pack_figures(figures);
    in.figures = static_cast<int64_t>(figures.size());
    row.headline = headline_text(b);
    if (join) row.contention = contention_rows(*join, b);
    pending = true;
    pending_from = from;
  };
  // The records joined as each block is read: a stopped block is then no
  // cut one (its status, and no problem for its end).
  if (join) sink.prepare = [join](Block& b) { attach_contention(*join, b, contention_thresholds); };
  sink.diagnostic = [&up](const Diagnostic& d) { up.problems.push_back(format_diagnostic(d)); };
  sink.file_failed = [](const std::string&) {};
  parse_text(file_name, text, sink);
  if (pending) cut(text.size());
  return up;
}

}  // namespace benchlog::serve
