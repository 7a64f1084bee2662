#include "util/git.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_set>

namespace veltrix::git {

namespace {

std::vector<std::string_view> nul_separated(std::string_view out) {
  std::vector<std::string_view> items;
  while (!out.empty()) {
    size_t end = out.find('\0');
    items.push_back(out.substr(0, end));
    out.remove_prefix(end == std::string_view::npos ? out.size() : end + 1);
  }
  return items;
}

}  // namespace

std::vector<std::string> safe_settings(const std::vector<std::string>& filters) {
  std::vector<std::string> s = {
      "--no-optional-locks",       "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null",      "-c",
      "core.untrackedCache=false", "-c", "diff.external=",       "-c", "core.attributesFile=/dev/null",
  };
  // A filter driver is a command; with an empty one git reads the bytes as they are.
  for (const auto& f : filters)
    for (const char* key : {".clean=", ".smudge=", ".process=", ".required=false"}) {
      s.push_back("-c");
      s.push_back("filter." + f + key);
    }
  return s;
}

std::vector<std::string> Repo::argv(const std::vector<std::string>& args) {
  if (!filters_) {
    filters_.emplace();
    // Reading the config runs nothing; its driver names are those of filter.<name>.<key>.
    std::vector<std::string> list = {"git"};
    for (auto& s : safe_settings({})) list.push_back(std::move(s));
    for (const char* a : {"config", "-z", "--name-only", "--get-regexp", "^filter\\."}) list.emplace_back(a);
    auto r = process::run(list, {.cwd = dir_});
    std::unordered_set<std::string> seen;
    if (r.ok() && r->success())
      for (std::string_view key : nul_separated(r->out)) {
        size_t last = key.rfind('.');
        if (key.size() <= 7 || last == std::string_view::npos || last <= 7) continue;
        std::string name(key.substr(7, last - 7));
        // "-c" splits at the first '=': such a driver could not be emptied.
        if (name.find('=') != std::string::npos) unsafe_filter_ = true;
        if (seen.insert(name).second) filters_->push_back(std::move(name));
      }
  }
  std::vector<std::string> out = {"git"};
  for (auto& s : safe_settings(*filters_)) out.push_back(std::move(s));
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

Result<process::Output> Repo::query(const std::vector<std::string>& args) {
  auto list = argv(args);
  if (unsafe_filter_) return make_error("the repository names a filter driver that cannot be turned off");
  return process::run(list, {.cwd = dir_});
}

Result<process::Output> Repo::work_tree_changes(const std::string& rev) {
  // Raw records: ":<mode> <mode> <old id> <new id> <status>\0<path>\0" (a rename or copy has
  // two paths). A work-tree side whose stat data differs from the index has the null id.
  auto raw = query({"diff-index", "-M", "--relative", "-z", "--no-ext-diff", "--no-textconv", rev});
  if (!raw.ok() || !raw->success()) return raw;
  struct Record {
    std::string path;
    std::string old_id;
    bool unsure = false;  // its content has to be compared
  };
  std::vector<Record> records;
  auto items = nul_separated(raw->out);
  for (size_t i = 0; i < items.size();) {
    std::string_view head = items[i++];
    if (head.empty() || head.front() != ':') continue;
    // ":100644 100644 <old> <new> M"
    std::vector<std::string_view> fields;
    size_t at = 1;
    while (at <= head.size()) {
      size_t sp = head.find(' ', at);
      fields.push_back(head.substr(at, sp == std::string_view::npos ? std::string_view::npos : sp - at));
      if (sp == std::string_view::npos) break;
      at = sp + 1;
    }
    if (fields.size() < 5 || fields[4].empty()) continue;
    char status = fields[4].front();
    int paths = status == 'R' || status == 'C' ? 2 : 1;
    if (i + paths > items.size()) break;
    bool null_new = fields[3].find_first_not_of('0') == std::string_view::npos;
    std::string_view last = items[i + paths - 1];
    bool same_mode = fields[0] == fields[1];
    if (status == 'M' && paths == 1 && null_new && same_mode)
      records.push_back({std::string(last), std::string(fields[2]), true});
    else records.push_back({std::string(last), "", false});
    i += paths;
  }
  // One hash-object run answers every unsure file's content id the way git would store it (the
  // repository's conversions applied, its filter drivers emptied). A failure counts them changed.
  std::vector<std::string> unsure;
  for (const auto& r : records)
    if (r.unsure) unsure.push_back(r.path);
  std::vector<std::string> ids;
  // In slices, so that no argument list grows past the system's limit.
  constexpr size_t kSlice = 500;
  for (size_t from = 0; from < unsure.size(); from += kSlice) {
    std::vector<std::string> args = {"hash-object", "--"};
    args.insert(args.end(), unsure.begin() + static_cast<std::ptrdiff_t>(from),
                unsure.begin() + static_cast<std::ptrdiff_t>(std::min(unsure.size(), from + kSlice)));
    auto h = query(args);
    if (!h.ok() || !h->success()) break;
    std::string_view rest = h->out;
    while (!rest.empty()) {
      size_t nl = rest.find('\n');
      ids.emplace_back(rest.substr(0, nl));
      rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    }
  }
  process::Output answer;
  answer.exit_code = 0;
  size_t k = 0;
  bool all_hashed = ids.size() == unsure.size();
  for (const auto& r : records) {
    if (r.unsure) {
      bool same = all_hashed && ids[k] == r.old_id;
      ++k;
      if (same) continue;
    }
    answer.out += r.path;
    answer.out += '\0';
  }
  return answer;
}

}  // namespace veltrix::git
