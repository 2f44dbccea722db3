// benchlog serve, token and upload: the results service and its client.
// The pure parts (escaping, hashing, reading an upload, the pages) are
// declared here so the tests call them in-process.
#pragma once
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "benchlog/serve/store.h"

namespace benchlog::serve {

// Text for HTML element content and quoted attribute values.
std::string html_escape(const std::string& s);

// SHA-256 of data as 64 lowercase hexadecimal digits.
std::string sha256_hex(const std::string& data);
// A new token: 32 bytes from getrandom as 64 hexadecimal digits.
std::string new_token();
// Names of tokens: letters, digits, '.', '_', '-'; 1 to 64 of them.
bool valid_token_name(const std::string& name);

// An uploaded file read with benchlog's readers: its blocks with their raw
// text and hash, and every problem as "FILE:LINE: message".
struct Upload {
  std::vector<Incoming> blocks;
  std::vector<std::string> problems;
};
Upload read_upload(const std::string& file_name, const std::string& text);
// The name an upload is filed under: the last path part of what the client
// sent, kept to safe characters (it only appears in messages).
std::string upload_name(const std::string& sent);

// The many-machines comparison: per figure (program, build, test, threads,
// size, pass, unit; whole-measurement figures only) the median of each
// machine's values over its runs and its ratio to the first machine.
struct CompareRow {
  std::string program, test, unit;
  int build = 0, threads = 0, pass = 0;
  int64_t size_bytes = -1;
  std::vector<double> median;  // per machine; NaN when it has no value
  std::vector<int> runs;       // values behind each median
  std::vector<double> spread;  // (max - min) / median per machine
  std::vector<double> ratio;   // median / first machine's median
};
struct CompareTable {
  std::vector<MachineRow> machines;
  std::vector<CompareRow> rows;
};
CompareTable compare_machines(const std::vector<MachineRow>& machines,
                              const std::vector<std::vector<BlockRow>>& blocks);
// "~" when a ratio is within 5 % of 1, else the ratio with two decimals.
std::string ratio_text(double ratio);

// The headline figure of a block ("MWIPS 8 threads", value, unit); false
// when the block has none.
struct Headline {
  std::string label, unit;
  double value = 0;
};
bool headline(const BlockRow& b, Headline& out);

// Pages (whole HTML documents) and their JSON.
std::string page_index(const std::vector<MachineRow>& machines, const std::string& brand_filter,
                       const std::string& program_filter,
                       const std::map<int64_t, std::vector<BlockRow>>& latest);
std::string page_machine(const MachineRow& m, const std::vector<BlockRow>& blocks);
std::string page_compare(const CompareTable& t);
std::string page_message(int status, const std::string& text);
std::string json_machines(const std::vector<MachineRow>& machines);
std::string json_blocks(const std::vector<BlockRow>& blocks);
std::string json_compare(const CompareTable& t);

// The subcommands serve, token and upload (args[0] is the subcommand).
int serve_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace benchlog::serve
