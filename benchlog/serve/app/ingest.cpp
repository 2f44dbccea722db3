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

Upload read_upload(const std::string& file_name, const std::string& text, const std::string& host,
                   ContentionJoin* join) {
  Upload up;
  ParseResult r;
  // The records joined as each block is read: a stopped block is then no
  // cut one (its status, and no problem for its end).
  BlockSink sink;
  sink.block = [&r](Block&& b) { r.blocks.push_back(std::move(b)); };
  sink.diagnostic = [&r](const Diagnostic& d) { r.errors.push_back(d); };
  sink.file_failed = [&r](const std::string& f) { r.failed_files.push_back(f); };
  if (join) sink.prepare = [join](Block& b) { attach_contention(*join, b, contention_thresholds); };
  parse_text(file_name, text, sink);
  for (const Diagnostic& d : r.errors) up.problems.push_back(format_diagnostic(d));
  // Offsets of the line starts, to cut each block's raw text.
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && i + 1 < text.size()) starts.push_back(i + 1);
  auto offset = [&](int line) { return line - 1 < static_cast<int>(starts.size()) ? starts[line - 1] : text.size(); };
  for (size_t k = 0; k < r.blocks.size(); ++k) {
    Block& b = r.blocks[k];
    b.host = host;
    Incoming in;
    in.machine = machine_row(b);
    BlockRow& row = in.block;
    size_t from = offset(b.line);
    size_t to = k + 1 < r.blocks.size() ? offset(r.blocks[k + 1].line) : text.size();
    row.raw = text.substr(from, to > from ? to - from : 0);
    row.hash = sha256_hex(row.raw);
    row.program = b.program;
    row.file_kind = results_file(b.program);
    row.build = b.build;
    row.version = b.version;
    row.start = b.start;
    row.end = b.end;
    row.status = status_text(b.status);
    nlohmann::json opts = nlohmann::json::object();
    for (const auto& [k2, v] : b.options) {
      nlohmann::json parsed = nlohmann::json::parse(v, nullptr, false);
      opts[k2] = parsed.is_discarded() ? nlohmann::json(v) : parsed;
    }
    row.options = opts.dump();
    for (const Figure& f : b.figures)
      row.figures.push_back({std::string(f.test), f.threads, f.thread, f.size_bytes, f.pass, f.value,
                             std::string(f.unit)});
    if (join) row.contention = contention_rows(*join, b);
    row.headline = headline_text(b);
    up.blocks.push_back(std::move(in));
    // The block read is freed as its row is made: a large upload is held
    // about once, not twice.
    b = Block();
  }
  return up;
}

}  // namespace benchlog::serve
