// The contention record of uploaded blocks: read, joined and shown (see
// contention.h); kept and read back by store/contention.cpp.
#include "benchlog/serve/app/contention.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "benchlog/escape.h"
#include "benchlog/serve/app/app.h"

namespace benchlog::serve {

namespace {

std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// upload_name first drops any folder and odd characters, then case is ignored, so
// "logs/Contention.JSONL" counts too.
bool is_sidecar(const std::string& name) {
  std::string n = upload_name(name);
  for (char& c : n) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return n == kContentionFileName;
}

}  // namespace

// On 413 the function leaves early: files then still holds parts whose contents were moved into
// kept, and join may hold records of earlier parts. The caller must drop the request and use
// neither.
int take_sidecar(std::vector<FormFile>& files, ContentionJoin& join, std::vector<std::string>& problems,
                  std::string& refusal) {
  std::vector<FormFile> kept;
  for (FormFile& f : files) {
    if (!is_sidecar(f.name)) {
      kept.push_back(std::move(f));
      continue;
    }
    // A part of exactly the limit still passes; the shift by 20 turns the bytes back into MB for
    // the message.
    if (f.text.size() > kMaxUploadSidecar) {
      refusal = std::string(kContentionFileName) + " is larger than " + std::to_string(kMaxUploadSidecar >> 20) +
                " MB; nothing was stored (benchlog upload sends each results file with its own records only)";
      return 413;
    }
    // Several such parts add to the same join. Bad lines are only reported and do not refuse the
    // upload.
    std::vector<Diagnostic> found;
    add_contention_text(join, kContentionFileName, unix_lines(std::move(f.text)), found);
    for (const Diagnostic& d : found) problems.push_back(format_diagnostic(d));
  }
  files = std::move(kept);
  if (files.empty()) {
    refusal = std::string("no results file came with ") + kContentionFileName +
              ": send it in one form with the files it describes (curl -F file=@Strider.txt -F file=@" +
              kContentionFileName + ")";
    return 400;
  }
  return 0;
}

// A block that already has its record is not attached again, since attaching takes the next record
// of its key from join. Without a record the result is empty.
std::vector<ContentionRow> contention_rows(ContentionJoin& join, Block& b) {
  std::vector<ContentionRow> rows;
  // Joined as the block was read (read_upload), or here.
  if (!b.contention && !attach_contention(join, b, contention_thresholds)) return rows;
  for (const ContentionMeasurement& m : b.contention->measurements) rows.push_back({m.test, m.threads, m.figures, {}});
  // A stop is kept as a row of its own with an empty test and 0 threads, after the measurements.
  if (b.contention->stop) rows.push_back({"", 0, {}, b.contention->stop});
  return rows;
}

std::string contention_cell(const Block& b) {
  const BlockContention* c = b.contention.get();
  if (!c) return "";
  const ContentionFigures& f = c->total;
  const char* cls = c->marked() ? "bad" : "muted";
  // steal_share is a fraction, so 0.025 prints as "2.5 %".
  std::string figures = "others " + fixed(f.others_cpus, 1) + " processors, steal " + fixed(f.steal_share * 100, 1) +
                        " %, clock " + fixed(f.mhz_start, 0) + " to " + fixed(f.mhz_end, 0) + " MHz";
  return "<span class=\"" + std::string(cls) + "\">" + html_escape(contention_words(*c)) + "</span><br><small>" +
         html_escape(figures) + " over the run</small>";
}

}  // namespace benchlog::serve
