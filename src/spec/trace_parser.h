// Trace blocks: HTML comments placed after a requirement's body that record a change which
// touched the requirement, the archive date, and the code and test files the change altered:
//
//   <!-- @trace
//   source: add-login
//   updated: 2025-01-31
//   code:
//     - src/login.ts
//   tests:
//     - src/login.test.ts
//   -->
//
// ("code:" and "tests:" appear only when they have files.) Pure text functions; the date is the
// caller's, so one archive stamps one date on every block. Requirement headings are found with
// "^###\s+Requirement:" (Unicode White_Space), names compared exactly after trimming.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/json_fwd.h"

namespace veltrix::spec {

struct TraceBlock {
  std::string source;   // the change
  std::string updated;  // as written ("YYYY-MM-DD"); empty when missing
  std::vector<std::string> code;
  std::vector<std::string> tests;

  json::Json to_json() const;
  bool operator==(const TraceBlock&) const = default;
};

// The blocks of one requirement, in text order.
struct TraceInfo {
  std::string requirement;
  std::vector<TraceBlock> traces;

  json::Json to_json() const;
  bool operator==(const TraceInfo&) const = default;
};

struct ClassifiedFiles {
  std::vector<std::string> code;
  std::vector<std::string> tests;
};

// Sorts repository-relative paths into code and test files, in input order; agent folders
// (".claude/", ...), lock files and env files are dropped, and so are names a block cannot hold
// (a line feed, a carriage return or "-->" in them).
ClassifiedFiles classify_files(const std::vector<std::string>& paths);

// The block text (no final line feed) for `source` dated `date` ("%Y-%m-%d"); files whose names
// a block cannot hold are left out.
std::string generate_trace_block(std::string_view source, const std::vector<std::string>& code,
                                 const std::vector<std::string>& tests, std::string_view date);

// Inserts `block` after the body of the first requirement named `requirement`: before the next
// requirement heading, "---" line or "#"/"##" heading, set off by empty lines, or at the end.
// Lines inside fenced code are neither headings nor ends of a body.
// The result is the text's lines joined by line feeds, without a final line feed (also when no
// requirement matches).
std::string inject_trace_block(std::string_view text, std::string_view requirement, std::string_view block);

// The same text as inject_trace_block for each requirement in turn (repeats kept), in one pass
// over the text instead of one per requirement, as an archive stamps every touched requirement
// (linear in the text's size for any block generate_trace_block makes).
std::string inject_trace_blocks(std::string_view text, const std::vector<std::string>& requirements,
                                std::string_view block);

// The verbatim text of each trace block (its "<!-- @trace" line to its "-->" line) outside fenced
// code, in text order: the history a replaced requirement body carries over.
std::vector<std::string> trace_block_texts(std::string_view text);

// The trace blocks of a main spec by requirement. Blocks before the first requirement are given
// to the first one; blocks without a source are dropped; requirements without blocks are left out.
std::vector<TraceInfo> parse_trace_blocks(std::string_view text);

}  // namespace veltrix::spec
