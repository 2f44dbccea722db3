// The "groups" member of benchlog's JSON document (see
// docs/benchlog-statistics.md).
#pragma once
#include <nlohmann/json.hpp>

#include "benchlog/benchlog.h"

namespace benchlog {

// One entry per group of at least two blocks, with the statistics of every
// figure those blocks hold at least twice; null when no block repeats, so
// that the document of single runs stays as it was.
nlohmann::ordered_json groups_json(const ParseResult& r);

}  // namespace benchlog
