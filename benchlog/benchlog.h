// benchlog: reads the suite's results files (Whets.txt, Hoplog.txt,
// Strider.txt, DUZIdid.txt) into plain records and turns them into JSON,
// CSV, gnuplot plots and side-by-side comparisons.
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "benchlog/model.h"

namespace benchlog {

struct ParseResult {
  std::vector<Block> blocks;
  std::vector<Diagnostic> errors;
  // Files that could not be read at all (missing, unreadable, no block).
  std::vector<std::string> failed_files;
};

// Where the readers hand what they read, block by block, so that a large
// input is never held whole.  Problems are at most 20 per file, then one
// "N more problems" (line 0).  file_failed names a file that gave no block.
struct BlockSink {
  // Called on each block as read, before its problems are reported (the
  // contention join: a stopped block is then no cut one); may be empty.
  std::function<void(Block&)> prepare;
  std::function<void(Block&&)> block;
  std::function<void(const Diagnostic&)> diagnostic;
  std::function<void(const std::string& file)> file_failed;
};

// Text of a diagnostic: "FILE:LINE: message" (or "FILE: message").
std::string format_diagnostic(const Diagnostic& d);

// Parses the text of one results file; name is used in messages and blocks.
// Returns false when the text holds no readable block at all.
bool parse_text(const std::string& name, const std::string& text, ParseResult& out);

bool parse_text(const std::string& name, std::string_view text, BlockSink& sink);

// Reads a path: a results file, or a directory whose Whets.txt, Hoplog.txt,
// Strider.txt and DUZIdid.txt are read (names matched without regard to case).
// Only regular files are read; anything else is reported as "not a
// regular file" and skipped.
void read_path(const std::string& path, ParseResult& out);
void read_path(const std::string& path, BlockSink& sink);
// The names of the results files in folder dir (those of the program
// table, in any case), in the table's order and by name within a program;
// false when the folder cannot be read (errno says why).
bool folder_results_files(const std::string& dir, std::vector<std::string>& names);

// "Tue Dec 22 17:49:39 2026" (also with a blank-padded day) to
// "2026-12-22T17:49:39"; empty when the text is no date.
std::string iso_date(const std::string& ctime_text);

// Output forms.
void write_json(const ParseResult& r, std::ostream& out);
void write_csv(const ParseResult& r, std::ostream& out);
// The same, written as the blocks come (the JSON's errors go at its end,
// then the statistics of repeated runs, gathered block by block in groups:
// finished by json_end, for whatever else the caller writes from them).
struct GroupAccumulator;  // benchlog/group.h
struct JsonWriter {
  std::ostream* out;
  size_t blocks = 0;
  std::shared_ptr<GroupAccumulator> groups{};  // made by json_begin
};
void json_begin(JsonWriter& w);
void json_block(JsonWriter& w, const Block& b);
void json_end(JsonWriter& w, const std::vector<Diagnostic>& errors);
// One block's object as the document writes it (in the layout of its depth
// there): the service's API writes its blocks with it, so both speak one
// schema.
std::string json_block_object(const Block& b);
// The CSV header; repeats adds the columns n, median, min, max and spread
// (see RepeatColumns in benchlog/group.h for the rows).
// contention adds the columns of kContentionCsvHeader (benchlog/contention.h).
void csv_header(std::ostream& out, bool repeats = false, bool contention = false);
void csv_block(const Block& b, std::ostream& out);
std::string csv_field(const std::string& s);
// A figure as text: whole numbers without a fraction, others shortest exact.
std::string number_text(double v);
// The same written at at (at most kNumberChars characters); returns the end.
constexpr size_t kNumberChars = 32;
char* number_chars(char* at, double v);
// v with digits decimals appended to out, as printf's "%.*f" prints it
// (many thousands for a large comparison page, without printf's cost).
void append_fixed(std::string& out, double v, int digits);
// The same written at at (at most kFixedChars characters for digits up to
// 6); returns the end.
constexpr size_t kFixedChars = 400;
char* fixed_chars(char* at, double v, int digits);

// The blocks worth showing or comparing: for each program and build, the
// last block with figures (a complete one before a cancelled or cut one).
std::vector<const Block*> latest_blocks(const ParseResult& r);
// The same choice made as the blocks come: kept holds only the chosen
// blocks, in the order latest_blocks gives them.
struct LatestBlocks {
  ParseResult kept;
  std::map<std::pair<std::string, int>, size_t> at;
};
void keep_latest(LatestBlocks& l, Block&& b);
// Per program and build the block to plot: the most complete one (complete
// first, then the most figures, then the latest), so a short repeat does not
// displace a full run; keep_most_complete makes it as the blocks come.
std::vector<const Block*> plotted_blocks(const ParseResult& r);
void keep_most_complete(LatestBlocks& l, Block&& b);

struct CompareOptions {
  bool csv = false;
  double alpha = 0.05;      // a difference counts when the U test's p is at most this
  double outlier_pct = 10;  // 3+ inputs: mark an input this far below the median of all
  size_t threads = 0;       // that share the rows of a large table (0: as its size asks)
};
// Two inputs side by side (the table of benchlog/compare.h, as text or CSV).
void write_compare(const ParseResult& a, const ParseResult& b, const std::string& a_name,
                   const std::string& b_name, const CompareOptions& opt, std::ostream& out);

// Headline figures for the end of make run.
void write_summary(const ParseResult& r, std::ostream& out);
// A block's headline figures as summary shows them ("MWIPS 7464 with 1
// thread, ..."), with " [status]" unless it is complete.
std::string headline_line(const Block& b);

struct PlotOptions {
  std::string out_dir;
  std::vector<int64_t> caches;  // cache sizes in bytes to mark
};
// Writes NAME.gp, NAME.dat and (through gnuplot) NAME.svg per program and
// build; returns the SVG paths made.  Messages go to err; ok is false on a
// failure (gnuplot missing or failing, directory not writable).
std::vector<std::string> write_plots(const ParseResult& r, const PlotOptions& opt,
                                     std::ostream& err, bool& ok);
// The gnuplot script and data of one block (pure; write_plots saves them).
struct PlotFiles {
  std::string name;  // "hopscan64"
  std::string script;
  std::string data;
};
PlotFiles plot_files(const Block& b, const std::vector<int64_t>& caches);
// Full path of an executable found in the PATH-style list, or empty.
std::string find_in_path(const std::string& program, const std::string& path_list);
// "32K", "1M", "1536KB", "12 MB", "32768" to bytes; -1 when unreadable.
int64_t parse_size(const std::string& text);

// The command-line program: benchlog json|csv|plot|compare|summary ...
int benchlog_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace benchlog
