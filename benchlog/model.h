// The records every part of benchlog reads and writes: a block of a
// results file, its figures and machine description, a problem found while
// reading, a block's status, and the one rule for which blocks ran on the
// same machine.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace benchlog {

// The nine machine-description lines that end every block, and the fields
// read from them.  Numbers that a line does not show stay -1.
struct Machine {
  bool present = false;
  std::vector<std::string> lines;  // the nine lines as written
  std::string vendor;              // "GenuineIntel", or "80386" / "80486"
  std::string features_code;       // 8 hexadecimal digits
  std::string model_code;          // 8 hexadecimal digits
  int family = -1, model = -1, stepping = -1;
  std::string brand;
  int mhz = -1;
  // Has/No feature flags in the order of the line: MMX, SSE, SSE2, SSE3, 3DNow.
  std::map<std::string, bool> flags;
  std::string architecture;  // "AMD64", "Intel", ... or empty
  int processors = -1;
  std::string os;  // the operating-system line without its leading blanks
  int64_t memory_mb = -1, memory_free_mb = -1;
  int64_t virtual_mb = -1, virtual_free_mb = -1;
};

// One measured figure.  thread 0 is the figure of the whole measurement
// (all its threads together); thread k is the k-th thread's own figure.
struct Figure {
  // Names from the readers' static tables (no allocation per figure).
  std::string_view test;    // kind, mode or column: "Serial RD", "Inc32wds", "MWIPS", ...
  int threads = 0;          // thread count of the measurement
  int thread = 0;           // 0 = whole measurement, else the thread
  int64_t size_bytes = -1;  // data or buffer size, -1 when the figure has none
  int pass = 0;             // 1..3 for the register-add passes, 0 otherwise
  double value = 0;
  std::string_view unit;  // "MB/s", "MWIPS", "MFLOPS", "MOPS", "MIPS", "ms"
};

// How a block ended: complete; cancelled (Escape in the memory test);
// failed (the program stopped early and said why, see notes); cut (the
// block ends before its closing lines: the program was killed or the file
// cut); stopped (cut or cancelled where the run's contention record says a
// signal stopped it: see stop_reason).
enum class Status { complete, cancelled, failed, cut, stopped };
const char* status_text(Status s);  // "complete", "cancelled", "failed", "cut", "stopped"
// The status a text names; false when it names none.
bool status_of(std::string_view text, Status& out);
std::ostream& operator<<(std::ostream& out, Status s);

struct BlockContention;  // benchlog/contention.h

// What names one figure within a program and build.
struct FigureKey {
  std::string_view test;
  std::string_view unit;
  int threads = 0;
  int thread = 0;
  int64_t size_bytes = -1;
  int pass = 0;
};
bool operator<(const FigureKey& a, const FigureKey& b);
bool operator==(const FigureKey& a, const FigureKey& b);
size_t hash_of(const FigureKey& k);
struct FigureKeyHash {
  size_t operator()(const FigureKey& k) const { return hash_of(k); }
};
FigureKey key_of(const Figure& f);

struct Block {
  std::string file;    // path as given
  int line = 0;        // line of the block's marker (1-based)
  int index = 0;       // 1-based position among the file's blocks
  std::string program;  // "whetstone", "hopscan", "strider", "addspeed"
  int build = 0;        // 32 or 64; 0 when the block does not tell
  std::string version;  // "64 bit Ver. 2.0", or the Whetstone title
  std::string build_line;  // the build-description line
  std::string start;       // ISO 8601 local time, empty when unknown
  std::string end;
  Status status = Status::cut;
  std::map<std::string, std::string> options;  // values as JSON literals
  std::vector<std::string> notes;  // data errors, check results, failure texts
  // The machine's name where the run tells it ("host" in the run.json of
  // the results folder, or the name an upload gives); empty when unknown.
  std::string host;
  Machine machine;
  std::vector<Figure> figures;
  // How quiet the machine was: the run's contention.jsonl records, judged;
  // null when none was kept beside the results file.
  std::shared_ptr<const BlockContention> contention;
};

struct Diagnostic {
  std::string file;
  int line = 0;  // 0 when the message concerns the whole file
  std::string message;
};

// Which machine a block ran on.  Two blocks ran on the same machine when
// their hosts (where known) and their hardware agree: the vendor, the
// feature and model codes, the brand, the number of processors and the
// physical memory size.  Left out: the measured clock and free memory
// (they change from run to run), the architecture word and the virtual
// memory (a 32-bit build reports "Intel" and 4096 MB where a 64-bit one
// reports "AMD64"), and the system line: a system update is the same
// machine and shows as a change in its history.  Two hosts with identical
// descriptions are two machines, named by their hosts.
struct MachineId {
  std::string host;  // empty when unknown
  bool described = false;  // the block holds a machine description
  std::string vendor, features_code, model_code, brand;
  int processors = -1;
  int64_t memory_mb = -1;
  // The fields above as one text, equal exactly when the machines are the
  // same (empty for a block without host and description); stable across
  // releases, so stores may keep it.
  std::string key;
  // For users: machine_label of the host and the described hardware.
  std::string label;
};
MachineId machine_id(const Block& b);
// The one rule that says which blocks make one machine's history, for
// compare's columns and the change search alike: the machine identity, with
// the block's folder standing in for the host where none is recorded (the
// folders of hostless machines are kept apart).
std::string history_key(const Block& b);
// The labels of machines shown together, each with what tells it apart
// from the others of the same label: the memory size, the model or
// features code, the vendor or, when only the host differs, "no host".
std::vector<std::string> distinct_labels(const std::vector<MachineId>& ids);
// The one name of a machine everywhere (summary, changes, compare, the
// report and the service): "node1 (AMD EPYC 7B13, 15 processors)"; the
// hardware alone without a host, the host alone without hardware (brand
// empty and processors below 1), "a machine the blocks do not describe"
// with neither.
std::string machine_label(std::string_view host, std::string_view brand, int processors);
// The brand, or for processors without one the vendor.
std::string machine_brand(const Machine& m);
// The one size text: "96 MB", "6 KB", "1000 B"; empty for no size (below 0).
std::string size_text(int64_t bytes);
// The brand, or for processors without one the vendor, family and model.
std::string machine_name(const Machine& m);

}  // namespace benchlog
