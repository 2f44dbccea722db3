// The scripts every page runs: Debian's dygraphs (inlined at build time)
// and the page's own script, which sorts and pages tables and draws the
// charts described by data-chart attributes.  Both are named by their
// hashes in the pages' content security policy.
#pragma once
#include <string>

namespace benchlog {

extern const char kChartLibrary[];  // dygraph.min.js
extern const char kChartStyle[];    // dygraph.min.css

// The script-src sources that allow exactly the two scripts.
std::string script_policy();
// The two <script> elements, for the end of a page's body.
std::string page_scripts();

}  // namespace benchlog
