// How quiet the machine was, in the service: an upload's contention.jsonl
// read by benchlog's own reader and joined to the uploaded blocks by the
// same join, its measurements stored per block, and read back judged as
// benchlog judges a folder (store/contention.cpp, as it reads them; the
// pages and the JSON show that).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "benchlog/contention.h"
#include "benchlog/serve/httpd/forms.h"
#include "benchlog/serve/store/store.h"

namespace benchlog::serve {

// The largest contention.jsonl one request may carry.  benchlog upload
// sends with each results file only its own records, a few KB a run.
constexpr size_t kMaxUploadSidecar = size_t(8) << 20;

// Takes the parts named contention.jsonl out of files and reads them into
// join; bad lines become problems ("contention.jsonl:LINE: ...").  0, or
// the status that refuses the upload with the reason in refusal: 413 for a
// part over kMaxUploadSidecar, 400 when no results file is left.
int take_sidecar(std::vector<FormFile>& files, ContentionJoin& join, std::vector<std::string>& problems,
                  std::string& refusal);

// The measurements of b's run in join (the next one of its key), as rows to
// store; empty when join holds none for it.
std::vector<ContentionRow> contention_rows(ContentionJoin& join, Block& b);

// The runs table's cell: marked or quiet and why, with the run's others'
// processors, steal and clock (HTML, escaped); "" when the run has no record.
std::string contention_cell(const Block& b);

}  // namespace benchlog::serve
