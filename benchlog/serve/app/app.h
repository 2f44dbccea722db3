// benchlog serve, token and upload: the results service and its client.
// The pure parts (escaping, hashing, reading an upload, the pages) are
// declared here so the tests call them in-process.
#pragma once
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "benchlog/compare.h"
#include "benchlog/digest.h"
#include "benchlog/escape.h"
#include "benchlog/serve/store/store.h"
#include "benchlog/serve/alerts/watch.h"
#include "benchlog/serve/httpd/httpd.h"

namespace benchlog {
struct ContentionJoin;
}

namespace benchlog::serve {

// Text for HTML element content and quoted attribute values (the report's).
using benchlog::html_escape;

// SHA-256 of data as 64 lowercase hexadecimal digits.
using benchlog::sha256_hex;
// A new token: 32 bytes from getrandom as 64 hexadecimal digits.
std::string new_token();
// Names of tokens: letters, digits, '.', '_', '-'; 1 to 64 of them.
bool valid_token_name(const std::string& name);

// An uploaded file read with benchlog's readers: its blocks with their raw
// text and hash and their figures packed as stored, and every problem as
// "FILE:LINE: message".
struct Upload {
  std::vector<Incoming> blocks;
  std::vector<std::string> problems;
};
// host (kept to safe characters by upload_host) names the machine; each
// block takes its contention record from join when given.  The text is
// only read (the blocks keep copies of their lines).
Upload read_upload(const std::string& file_name, std::string_view text, const std::string& host = "",
                   ContentionJoin* join = nullptr);
// The host an upload names, kept to letters, digits, '.', '_' and '-' (at
// most 255 of them); empty when it names none.
std::string upload_host(const std::string& sent);
// The key the store files a machine under: SHA-256 of machine_id's key.
std::string machine_key(const MachineId& id);
// The name an upload is filed under: the last path part of what the client
// sent, kept to safe characters (it only appears in messages).
std::string upload_name(const std::string& sent);

// The many-machines comparison: benchlog compare's table with one column
// per machine (the first the baseline), over the whole-measurement figures
// of all its runs: medians, spreads, ratios, U tests, outlier marks and
// geometric means.
struct MachineCompare {
  std::vector<StoredMachine> machines;
  benchlog::CompareTable table;  // its notes: the sides that span a change
  std::string since, until;      // the date range asked for (empty: none)
};
// What a side says when its runs (their starts) lie on both sides of one of
// its machine's stored change events: "NAME changed on DATE (program):
// comparing runs from before and after".
std::vector<std::string> spans_notes(const StoredMachine& m, const std::vector<std::string>& starts,
                                     const std::vector<StoredEvent>& events);
// A machine's runs as one input of the comparison; describe_source sets
// only its name and machine description.
benchlog::CompareSource compare_source_of(const StoredMachine& m, const std::vector<StoredBlock>& blocks);
void describe_source(benchlog::CompareSource& src, const StoredMachine& m);
MachineCompare compare_machines(const std::vector<StoredMachine>& machines,
                                const std::vector<std::vector<StoredBlock>>& blocks);

// The headline figure of a block ("MWIPS 8 threads", value, unit); false
// when the block has none.
struct Headline {
  std::string label, unit;
  double value = 0;
};
bool headline(const Block& b, Headline& out);
// The / page's text of it ("hopscan64 Serial RD, 8 threads, 6 KB: 55720
// MB/s"), "" when there is none.
std::string headline_text(const Block& b);

// Pages (whole HTML documents) and their JSON.
// What the index shows beside each machine: its newest change event and,
// when its latest run was measured on a busy machine, why it was marked.
struct IndexMarks {
  std::map<int64_t, StoredEvent> events;
  std::map<int64_t, std::string> busy;
  // One figure compared across the machines ("strider64 Inc32wds, 8
  // threads, 24 KB"): the figures to choose from (the machines' headline
  // figures, the most common first), and per machine its latest value.
  std::string figure;
  std::vector<std::string> figures;
  std::map<int64_t, std::pair<double, std::string>> values;  // value, unit
};
// Chooses marks.figure among the headlines' figures: asked when one of
// them, else the most common; fills figures, and values of the machines
// whose headline is that figure.  Returns the others that ran its program
// (their value is in that program's latest block: figure_value).
std::vector<int64_t> choose_index_figure(const std::map<int64_t, std::vector<std::string>>& headlines,
                                         const std::string& asked, IndexMarks& marks);
// The figure's value in a block; false when the block does not hold it.
bool figure_value(const Block& b, const std::string& figure, std::pair<double, std::string>& out);
// "strider64": the program and build a figure's name starts with.
std::string figure_program(const std::string& figure);
std::string page_index(const std::vector<StoredMachine>& machines, const std::string& brand_filter,
                       const std::string& program_filter,
                       const std::map<int64_t, std::vector<std::string>>& headlines,
                       const IndexMarks* marks = nullptr);
// events: the machine's change events, marked on its plots and listed.
// blocks are the runs listed (one page of them); the plots are drawn from
// history when given (every run's whole-measurement figures), else from
// blocks; older, when not empty, links the page of older runs.
struct HistoryMarks;  // history_chart.h
struct MachinePaging {
  const std::vector<StoredBlock>* history = nullptr;
  const HistoryMarks* marks = nullptr;  // suite runs and busy blocks of the history
  std::string older;
};
std::string page_machine(const StoredMachine& m, const std::vector<StoredBlock>& blocks,
                         const std::vector<StoredEvent>& events = {}, const MachinePaging& paging = {});
// The start of a page (head, style, links, the title as heading) and its end.
std::string page_head(const std::string& title);
std::string page_foot();
std::string page_compare(MachineCompare t);
std::string page_message(int status, const std::string& text);
// The form that turns a token into the login cookie (with --read-token).
std::string page_login(const std::string& message);
std::string json_machines(const std::vector<StoredMachine>& machines);
// Every host: its latest run record and latest block (/api/hosts).
std::string json_hosts(const std::vector<HostRow>& hosts);
// Blocks in benchlog json's schema (write/json.cpp's encoder) with the
// service's id and hash; with_raw adds each block's text (json_block
// always does).  The blocks need their raw text read.
std::string json_blocks(const std::vector<StoredBlock>& blocks, bool with_raw);
std::string json_block(const StoredBlock& block);
std::string json_compare(const MachineCompare& t);

// s as a JSON string literal (bad UTF-8 replaced).
std::string json_string(const std::string& s);

// Answers requests on the listening socket fd until stop_fd (a signalfd)
// is readable; uploads are read as the watcher's gate lets them.
struct AppOptions {
  bool read_token = false;  // reading needs a token with the read right (or its login)
  // Addresses of the proxies whose X-Forwarded-* headers are believed.
  std::vector<std::string> trusted_proxies;
  HttpLimits limits;  // the server's (its trusted proxies are these)
  size_t cache_memory = 0;  // the machines kept for comparisons and /, at most (0: no bound)
};
void serve_app(Store& store, Watcher& watcher, const AppOptions& opt, int fd, int stop_fd);

}  // namespace benchlog::serve
