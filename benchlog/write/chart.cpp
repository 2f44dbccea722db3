// The pages' two scripts and the policy naming them by hash.
#include "benchlog/chart.h"

#include "benchlog/html.h"

namespace benchlog {

std::string script_policy() {
  static const std::string policy =
      "'sha256-" + sha256_base64(kChartLibrary) + "' 'sha256-" + sha256_base64(kHtmlScript) + "'";
  return policy;
}

std::string page_scripts() {
  return std::string("<script>") + kChartLibrary + "</script><script>" + kHtmlScript + "</script>";
}

}  // namespace benchlog
