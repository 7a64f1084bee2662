#include "commands/project/agent_management.h"

#include "commands/project/agent_registry.h"
#include "commands/project/confine.h"
#include "commands/project/file_removal.h"
#include "commands/project/managed_block.h"
#include "commands/project/tool_files.h"
#include "templates/slash_commands.h"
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

// A root instruction file loses only the managed block; it is deleted when nothing but white
// space is left around it (the file as generated).
void remove_root_file(const std::string& project_path, const std::string& path) {
  confine::Disk disk(project_path);
  if (!fs::is_file(path) || !disk.check(path).ok()) return;
  auto current = fs::read_text(path);
  if (!current.ok()) return;
  auto block = find_managed_block(*current);
  if (!block) return;
  std::string_view text = *current;
  std::string outside(text.substr(0, block->begin));
  outside += text.substr(block->end);
  if (text::trim(outside).empty()) {
    (void)disk.remove_file(path);
    return;
  }
  (void)disk.write(path, remove_managed_block(text, *block));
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

Status add_agents(const FsPath& project_path, const std::vector<std::string>& agents) {
  if (!fs::exists(fs::join(project_path, "openspec")))
    return make_error("OpenSpec directory does not exist. Initialize first.");
  for (const auto& id : agents) VELTRIX_TRY(generate_tool_files(project_path, id));
  return ok_status();
}

void remove_agents(const FsPath& project_path, const std::vector<std::string>& agents) {
  for (const auto& id : agents) {
    const AgentFiles* agent = find_agent_files(id);
    if (!agent || agent->removal == Removal::none) continue;
    if (!agent->root_file.empty()) {
      std::string root = fs::join(project_path, agent->root_file);
      remove_root_file(project_path, root);
      cleanup_empty_dirs(project_path, root);
    }
    const std::string dir = fs::join(project_path, agent->command_dir);
    std::vector<std::string> paths;
    if (agent->removal == Removal::folder) {
      paths.push_back(dir);
    } else {
      for (const auto& cmd : templates::slash_commands()) paths.push_back(fs::join(dir, agent->file_name(cmd.name)));
    }
    for (const auto& p : paths) {
      remove_path_no_follow(project_path, p);
      cleanup_empty_dirs(project_path, p);
    }
  }
}

}  // namespace veltrix::commands::project
