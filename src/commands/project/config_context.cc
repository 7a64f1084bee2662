/*
 * Reads and stores the project context in openspec/config.yaml, making every change on disk
 * through confine. When config.yaml has no context entry, reading takes the trimmed text of a
 * legacy openspec/project.md, stores it with write_config_context and unlinks project.md only once
 * that store succeeds.
 */
#include "commands/project/config_context.h"

#include <utility>

#include "commands/project/config_entry.h"
#include "commands/project/confine.h"
#include "util/fs.h"
#include "util/log.h"
#include "util/text.h"

namespace veltrix::commands::project {

namespace {

std::string config_path(const std::string& project_path) {
  return fs::join(fs::join(project_path, "openspec"), "config.yaml");
}

}  // namespace

Result<std::string> read_config_context(const FsPath& project_path) {
  const std::string config = config_path(project_path);
  // A project without config.yaml has no context: empty, not an error.
  if (!fs::exists(config)) return std::string();
  auto content = fs::read_text(config);
  if (!content.ok()) return std::move(content).take_error();
  if (auto context = context_in_config(*content)) return std::move(*context);

  // No entry yet: an older project keeps its context in project.md; move it over.
  const std::string legacy = fs::join(fs::join(project_path, "openspec"), "project.md");
  if (!fs::exists(legacy)) return std::string();
  auto legacy_text = fs::read_text(legacy);
  // An unreadable project.md reads as no context, unlike an unreadable config.yaml, whose error is
  // returned.
  if (!legacy_text.ok()) return std::string();
  std::string trimmed(text::trim(*legacy_text));
  if (trimmed.empty()) {
    (void)confine::unlink(project_path, legacy);
    return std::string();
  }
  auto stored = write_config_context(project_path, trimmed);
  if (stored.ok()) (void)confine::unlink(project_path, legacy);
  else log::warn("[read_config_context] project.md kept: {}", stored.error());
  // The migrated text is answered even when storing failed; project.md stays, so the next read
  // tries again.
  return trimmed;
}

Status write_config_context(const FsPath& project_path, const std::string& context) {
  const std::string config = config_path(project_path);
  if (!fs::exists(config)) return make_error("config.yaml does not exist");
  auto content = fs::read_text(config);
  if (!content.ok()) return std::move(content).take_error();
  auto next = config_with_context(*content, context);
  // No change needed, for example a blank context and no entry, means nothing is written.
  if (!next) return ok_status();
  return confine::write(project_path, config, *next);
}

}  // namespace veltrix::commands::project
