// How quiet the machine was during each block: the contention.jsonl records
// the programs keep beside their results files, joined to the blocks they
// belong to and judged by the thresholds (write/contention.cpp shows them).
#pragma once
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "benchlog/benchlog.h"
#include "benchlog/compare.h"
#include "platform/contention.h"

namespace benchlog {

// The thresholds in force (--busy-at OTHERS,STEAL,CLOCK sets the first three).
extern ContentionThresholds contention_thresholds;
// "0.25,0.02,0.15": shares of the free processors, of the time, of the clock.
bool parse_thresholds(const std::string& text, ContentionThresholds& t);
std::string thresholds_text(const ContentionThresholds& t);
// The defaults as --busy-at takes them ("0.25,0.02,0.15").
std::string default_thresholds_arg();

// How a run was stopped: its stop line's signal ("SIGINT"), time and the
// point it reached ("calibration", "measurement 12 of 120 (...)").
struct ContentionStop {
  std::string signal, time, reached;
};

// One line of contention.jsonl: a measurement's record, or a stopped run's
// stop line (stop set; no test, threads or figures).
struct ContentionRecord {
  std::string program, file, start, test;  // test empty: every test of the thread set
  int build = 0;
  long pid = 0;
  int threads = 0;
  ContentionFigures figures{};
  std::shared_ptr<const ContentionStop> stop;
};
bool parse_contention_line(std::string_view line, ContentionRecord& r);

struct ContentionMeasurement {
  std::string test;
  int threads = 0;
  ContentionFigures figures{};
  int marks = 0;
  bool judged = false;  // long enough to be judged alone
};

// A block's records as judged: each measurement long enough alone; the
// short ones together (their sum), when that is long enough.
struct BlockContention {
  std::vector<ContentionMeasurement> measurements;
  ContentionFigures total{};  // the whole run: all measurements summed
  ContentionFigures pooled{}; // the measurements too short alone, summed
  bool has_pooled = false;
  int pooled_marks = 0;
  bool judged = false;        // something could be judged
  int marks = 0;              // every mark found
  bool marked() const { return marks != 0; }
  std::shared_ptr<const ContentionStop> stop;  // the run's stop line, if a signal stopped it
};
BlockContention judge_contention(std::vector<ContentionMeasurement> measurements,
                                 const ContentionThresholds& t);

// Records grouped by run (file, program, build, start, process), in the
// order they were written; each block takes the next run of its key.
struct ContentionJoin {
  using Key = std::tuple<std::string, std::string, int, std::string>;  // file (lower case), program, build, start
  std::map<Key, std::vector<std::vector<ContentionRecord>>> runs;
  std::map<Key, size_t> taken;
};
// The records of text (a contention.jsonl read whole); name for messages.
void add_contention_text(ContentionJoin& join, const std::string& name, std::string_view text,
                         std::vector<Diagnostic>& problems);
// Gives b the next run of records with its key, judged; false when none.
// A run with a stop line turns a cut or cancelled block into a stopped one.
bool attach_contention(ContentionJoin& join, Block& b, const ContentionThresholds& t);
// "stopped by SIGINT during calibration, 2027-01-03 04:16:34" or "stopped
// by SIGTERM at measurement 12 of 120 (Inc16wds, 6 KB, 2 threads), ...";
// empty when b was not stopped.
std::string stop_reason(const Block& b);
// A sink that joins the records kept beside path (a folder's
// contention.jsonl, or the one beside a file) to the blocks passing to
// sink.  The returned sink holds the join.
BlockSink with_contention(const std::string& path, BlockSink& sink);

// The measurement a figure was measured in (threads, and the test when the
// record names one); nullptr when none.
const ContentionMeasurement* measurement_of(const BlockContention& c, const Figure& f);

// "quiet", "marked: others 14.1 of 7 free processors at 8 threads", "not
// judged: measurements too short".
std::string contention_words(const BlockContention& c);

// Why the block's machine was busy ("others used 13.4 of 7 free processors
// at 8 threads"), empty when it was quiet or is not judged.
std::string busy_words(const Block& b);

// The block's "contention" member (JSON), without its key.
std::string contention_json(const BlockContention& c);
// CSV: the columns and a figure's cells (the measurement it belongs to).
constexpr const char* kContentionCsvHeader =
    ",marked,busy,others_cpus,steal_share,runnable_max,mhz_start,mhz_end";
std::string contention_csv_cells(const Block& b, const Figure& f);
// true when some path has a contention.jsonl beside it (csv then adds its columns).
bool contention_beside_any(const std::vector<std::string>& paths);

// Counts per program and build of one input, for compare and summary.
struct ContentionTally {
  struct Part {
    int blocks = 0, recorded = 0, marked = 0;
    std::vector<std::string> marked_blocks;  // "FILE:LINE START: why"
  };
  std::map<std::pair<std::string, int>, Part> parts;
  std::vector<std::string> stopped;  // "strider64: stopped by SIGINT during calibration (...) (FILE:LINE)"
};
void tally_contention(ContentionTally& t, const Block& b);
// The lines compare prints after its table for inputs A, B, ...; quiet_only
// names what --quiet-only left.
void write_contention_compare(const std::vector<std::string>& names,
                              const std::vector<ContentionTally>& tallies, bool quiet_only,
                              std::ostream& out);
// compare --csv's columns when some input has records (no header
// otherwise, so the CSV of inputs without records is unchanged): two
// inputs get blocks_a,marked_a,blocks_b,marked_b,marking_differs; more get
// blocks,marked,marking_differs (against input 1) on each input's row.
// With quiet_only the marked blocks were left out, so nothing differs.
CompareCsvExtra contention_compare_csv(const std::vector<ContentionTally>& tallies, bool quiet_only);
// summary's closing lines: the stopped runs, then marked blocks per
// program and build.
void write_contention_summary(const ContentionTally& t, std::ostream& out);
// The HTML report's sections of the same (empty when no block has a
// record or was stopped).
std::string html_contention(const ContentionTally& t);

}  // namespace benchlog
