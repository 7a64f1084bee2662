#include "commands/project/git_paths.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_set>

#include "util/git.h"
#include "util/process.h"
#include "util/text.h"

namespace veltrix::commands::project {

namespace {

// A full hex object id as `git rev-parse HEAD` prints it (SHA-1 or SHA-256); anything else in a
// record must not reach git's argument list, where it could be read as an option.
bool is_object_id(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

// Paths the change touched: since its start commit, in the work tree, in the index, untracked.
// NUL-separated output keeps names unquoted (git quotes non-ASCII names otherwise); `--relative`
// and ls-files, both run in the project, keep only the project's files, relative to its root,
// also when the project is a sub-folder of its repository.
std::vector<std::string> changed_paths(const std::string& project_path, const std::optional<std::string>& start) {
  git::Repo repo(project_path);
  std::vector<Result<process::Output>> answers;
  if (start && is_object_id(*start))
    answers.push_back(repo.query({"diff-tree", "-r", "-M", "--name-only", "--relative", "-z", *start, "HEAD"}));
  answers.push_back(repo.work_tree_changes("HEAD"));
  answers.push_back(repo.query({"diff-index", "--cached", "-M", "--name-only", "--relative", "-z", "HEAD"}));
  answers.push_back(repo.query({"ls-files", "-z", "--others", "--exclude-standard"}));
  std::vector<std::string> paths;
  std::unordered_set<std::string> seen;
  for (const auto& r : answers) {
    if (!r.ok() || !r->success()) continue;
    std::string_view out = r->out;
    while (!out.empty()) {
      size_t end = out.find('\0');
      std::string path = text::lossy_utf8(out.substr(0, end));
      out.remove_prefix(end == std::string_view::npos ? out.size() : end + 1);
      if (!path.empty() && seen.insert(path).second) paths.push_back(std::move(path));
    }
  }
  // The project's own spec tree and the app's state are not code of the change.
  std::erase_if(paths, [](const std::string& p) {
    return text::starts_with(p, "openspec/") || text::starts_with(p, ".veltrix/");
  });
  return paths;
}

}  // namespace veltrix::commands::project
