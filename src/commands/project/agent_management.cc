#include "commands/project/agent_management.h"

#include <algorithm>

#include "commands/project/confine.h"
#include "commands/project/managed_block.h"
#include "commands/project/outside_layout.h"
#include "commands/project/tool_files.h"
#include "util/fs.h"
#include "util/text.h"

namespace veltrix::commands::project {

namespace {

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool is_empty_folder(const std::string& path) {
  auto names = fs::list_dir(path);
  return names.ok() && names->empty();
}

// Keeps the first failure and goes on: a removal stops at nothing, but does not hide a failure.
void note(Status& first, Status s) {
  if (first.ok() && !s.ok()) first = std::move(s);
}

// A root instruction file loses only the managed block; it is deleted when nothing but white
// space is left around it (the file as generated). Answers false when the file is there and
// holds no block of ours to take (no block, not text, not a plain file): it stays as it is.
Result<bool> remove_root_file(const std::string& project_path, const std::string& path) {
  if (!fs::lexists(path)) return true;
  confine::Disk disk(project_path);
  if (!fs::is_file(path) || !disk.check(path).ok()) return false;
  auto current = fs::read_text(path);
  if (!current.ok()) return false;
  auto block = find_managed_block(*current);
  if (!block) return false;
  std::string_view text = *current;
  std::string outside(text.substr(0, block->begin));
  outside += text.substr(block->end);
  if (text::trim(outside).empty()) VELTRIX_TRY(disk.remove_file(path));
  else VELTRIX_TRY(disk.write(path, remove_managed_block(text, *block)));
  return true;
}

// Every file beneath a folder, links as files and never followed, relative to `base`.
void files_beneath(const std::string& base, const std::string& rel, std::vector<std::string>& out) {
  const std::string full = fs::join(base, rel);
  if (fs::is_link(full) || !fs::is_dir(full)) {
    out.push_back(rel);
    return;
  }
  auto names = fs::list_dir(full);
  if (!names.ok()) return;
  for (const auto& name : *names) files_beneath(base, fs::join(rel, name), out);
}

}  // namespace

void cleanup_empty_dirs(const std::string& project_path, const std::string& path) {
  const std::string root = without_trailing_slashes(project_path);
  confine::Disk disk(project_path);
  std::string current = path;
  for (;;) {
    std::string up = fs::parent(current);
    if (up.empty() || up == current || without_trailing_slashes(up) == root) return;
    std::string name = fs::file_name(up);
    bool qualifies = text::starts_with(name, ".") || name == "prompts" || name == "workflows" || name == "commands" ||
                     name == "openspec";
    if (!qualifies) return;
    if (fs::is_link(up) || !fs::is_dir(up)) return;  // never through a link
    if (!is_empty_folder(up) || !disk.check(up, confine::AtLink::itself).ok()) return;
    (void)disk.remove_empty_dir(up);
    current = up;
  }
}

Status remove_own_command_files(const std::string& project_path, const AgentFiles& agent, AgentFilesReport& report) {
  if (agent.in_home) return ok_status();
  confine::Disk disk(project_path);
  Status first;
  const std::string dir = fs::join(project_path, agent.command_dir);
  // A command folder that is a link leads elsewhere: what it holds is not this project's.
  if (agent.removal == Removal::folder && fs::is_link(dir)) {
    report.keep(std::string(agent.command_dir));
    return first;
  }
  std::vector<std::string> own_paths;
  for (const auto& file : own_command_files(agent)) {
    const std::string path = fs::join(project_path, file.path);
    own_paths.push_back(file.path);
    if (!fs::lexists(path)) {
      cleanup_empty_dirs(project_path, path);
      continue;
    }
    if (fs::is_link(path) || !holds_exactly(path, file.content) || !disk.check(path, confine::AtLink::itself).ok()) {
      report.keep(file.path);
      continue;
    }
    note(first, disk.remove_file(path));
    cleanup_empty_dirs(project_path, path);
  }
  // What else the agent's own folder holds was put there by someone else.
  if (agent.removal == Removal::folder && fs::is_dir(dir)) {
    std::vector<std::string> rest;
    files_beneath(project_path, std::string(agent.command_dir), rest);
    for (auto& rel : rest)
      if (std::find(own_paths.begin(), own_paths.end(), rel) == own_paths.end()) report.keep(std::move(rel));
  }
  return first;
}

Result<AgentsAdded> add_agents(const FsPath& project_path, const std::vector<std::string>& agents) {
  if (!fs::exists(fs::join(project_path, "openspec")))
    return make_error("OpenSpec directory does not exist. Initialize first.");
  AgentFilesReport report;
  for (const auto& id : agents) VELTRIX_TRY(generate_tool_files(project_path, id, &report));
  return AgentsAdded{std::move(report.kept)};
}

Result<AgentsRemoved> remove_agents(const FsPath& project_path, const std::vector<std::string>& agents) {
  AgentFilesReport report;
  Status first;
  for (const auto& id : agents) {
    const AgentFiles* agent = find_agent_files(id);
    if (agent && agent->removal != Removal::none) {
      if (!agent->root_file.empty()) {
        std::string root = fs::join(project_path, agent->root_file);
        auto taken = remove_root_file(project_path, root);
        if (!taken.ok()) note(first, std::move(taken).take_error());
        else if (!*taken) report.keep(std::string(agent->root_file));
        cleanup_empty_dirs(project_path, root);
      }
      note(first, remove_own_command_files(project_path, *agent, report));
    }
    auto theirs = outside_files(project_path, id);
    if (!theirs.empty()) report.openspec_files.push_back({id, std::move(theirs)});
  }
  if (!first.ok()) return std::move(first).take_error();
  return AgentsRemoved{std::move(report.kept), std::move(report.openspec_files)};
}

}  // namespace veltrix::commands::project
