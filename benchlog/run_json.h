// A results folder's run.json: the settings of the suite run that wrote
// it, as tools/run-suite records them (with the machine's "host").
#pragma once
#include <cstddef>
#include <string>

namespace benchlog {

// Reads DIR/run.json when it is a regular file of at most 1 MB: its path
// and text.  False when there is none (or it is too large or no file).
bool read_run_json(const std::string& dir, std::string& path, std::string& text);
// The same for DIR/NAME of at most max bytes (runs.jsonl: every suite run's
// settings, one JSON object a line).
bool read_folder_file(const std::string& dir, const char* name, size_t max, std::string& path, std::string& text);
// The "host" member of a run.json text when it is a string, without control
// characters and cut at 255 bytes; empty otherwise.
std::string run_json_host(const std::string& text);
// The host of the folder: the "host" of DIR/run.json; empty when unknown.
std::string folder_host(const std::string& dir);
// make fleet's one-line status of a host's folder (DIR/status: "complete",
// or what went wrong on that host), without control characters and cut at
// 1000 bytes; empty when there is none.
std::string folder_status(const std::string& dir);

}  // namespace benchlog
