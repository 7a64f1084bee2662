/*
 * Reads a change's delta specs from disk, parses them into plans and checks them before anything
 * is archived. get_change_deltas lists each capability folder's spec.md with its plan.
 * validate_change pairs each delta with its main spec and records read, parse and validation
 * failures as errors. It then dry-runs the merge, so what the archive would refuse becomes an
 * error and what it would drop becomes a warning. validate_delta_spec_content runs the parse and
 * validation checks on one editor text.
 */
#include "commands/project/deltas.h"

#include <algorithm>

#include "commands/project/ids.h"
#include "spec/specs_apply.h"
#include "spec/validator.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace veltrix::commands::project {

json::Json DeltaSpecInfo::to_json() const {
  return {{"capability", capability}, {"path", path}, {"content", content}, {"plan", plan.to_json()}};
}

json::Json ChangeValidateResult::to_json() const {
  return {{"is_valid", is_valid}, {"errors", errors}, {"warnings", warnings}};
}

json::Json DeltaSpecValidationResult::to_json() const {
  return {{"is_valid", is_valid}, {"errors", errors}, {"has_content", has_content}};
}

Result<std::vector<DeltaSpecInfo>> get_change_deltas(const FsPath& change_path) {
  std::vector<DeltaSpecInfo> out;
  std::string folder = fs::join(change_path, "specs");
  // A change with no specs folder has no deltas; this is an empty list, not an error.
  if (!fs::exists(folder)) return out;
  auto names = fs::list_dir(folder);
  if (!names.ok()) return std::move(names).take_error();
  for (const auto& raw : *names) {
    std::string entry = fs::join(folder, raw);
    // Plain files in specs, and folders without a spec.md, are skipped without a word.
    if (!fs::is_dir(entry)) continue;
    std::string file = fs::join(entry, "spec.md");
    if (!fs::exists(file)) continue;
    auto content = fs::read_text(file);
    if (!content.ok()) return std::move(content).take_error();
    auto plan = spec::parse_delta_spec(*content);
    // A delta that fails to parse is still listed, with an empty plan, so one bad file does not
    // hide the rest; only a failed read aborts the listing.
    out.push_back({text::lossy_utf8(raw), text::lossy_utf8(file), std::move(*content),
                   plan.ok() ? std::move(*plan) : spec::DeltaPlan{}});
  }
  // Ordered by capability name; the stable sort keeps listing order among equal names.
  std::stable_sort(out.begin(), out.end(),
                   [](const DeltaSpecInfo& a, const DeltaSpecInfo& b) { return a.capability < b.capability; });
  return out;
}

Result<std::vector<spec::TraceInfo>> get_spec_traces(const FsPath& spec_path) {
  std::string file = fs::join(spec_path, "spec.md");
  // A spec without spec.md has no traces, which is an empty list.
  if (!fs::exists(file)) return std::vector<spec::TraceInfo>{};
  auto text = fs::read_text(file);
  if (!text.ok()) return std::move(text).take_error();
  return spec::parse_trace_blocks(*text);
}

Result<ChangeValidateResult> validate_change(const FsPath& project_path, const ChangeId& change_id) {
  std::string change = fs::join(project_path, "openspec/changes/" + change_id.str());
  // The id's validity is tested first, so an invalid id never reaches the disk; both cases give
  // the same message.
  if (!change_id.valid() || !fs::exists(change)) return make_error("Change '" + change_id.str() + "' does not exist");
  ChangeValidateResult result;
  for (const auto& u : spec::find_spec_updates(change, fs::join(project_path, "openspec/specs"))) {
    auto text = fs::read_text(u.source_path);
    // Each failure is recorded under its capability and the loop moves on, so one run reports
    // every delta.
    if (!text.ok()) {
      result.errors.push_back(u.capability + ": Failed to read delta spec: " + text.error());
      continue;
    }
    auto plan = spec::parse_delta_spec(*text);
    if (!plan.ok()) {
      result.errors.push_back(u.capability + ": Failed to parse delta spec: " + plan.error());
      continue;
    }
    for (const auto& finding : spec::validate_delta_spec(*plan).errors)
      result.errors.push_back(u.capability + ": " + finding.display());
    // What the archive would refuse or drop, from a dry run of the merge. What it refuses (or
    // cannot read) fails the validation: a change that cannot be archived has not passed.
    std::string main;
    // With no main spec yet, the merge runs against empty text.
    if (u.exists) {
      auto current = fs::read_text(u.target_path);
      if (!current.ok()) {
        result.errors.push_back(u.capability + ": Failed to read main spec: " + current.error());
        continue;
      }
      main = std::move(*current);
    }
    auto outcome = spec::apply_delta_to_content(main, *plan, u.capability, change_id);
    result.errors.insert(result.errors.end(), outcome.refusals.begin(), outcome.refusals.end());
    // Refusals are already errors, so they are cleared before merge_warnings sees the outcome.
    outcome.refusals.clear();
    for (auto& w : spec::merge_warnings(outcome, u.capability)) result.warnings.push_back(std::move(w));
    for (const auto& heading : spec::miscased_sections(*text))
      result.warnings.push_back(spec::miscased_section_warning(u.capability, heading));
  }
  for (const auto& path : spec::find_misplaced_delta_specs(change))
    result.warnings.push_back(spec::misplaced_delta_spec_warning(path));
  // Validity is fixed here, before tasks are read: three unchecked tasks add only "3 incomplete
  // task(s)", and an unreadable tasks.md adds nothing.
  result.is_valid = result.errors.empty();
  auto tasks = fs::read_text(fs::join(change, "tasks.md"));
  if (tasks.ok()) {
    size_t open = spec::count_incomplete_tasks(*tasks);
    if (open > 0) result.warnings.push_back(std::to_string(open) + " incomplete task(s)");
  }
  return result;
}

DeltaSpecValidationResult validate_delta_spec_content(const std::string& content) {
  DeltaSpecValidationResult result;
  auto plan = spec::parse_delta_spec(content);
  if (!plan.ok()) {
    result.errors.push_back("解析錯誤: " + plan.error());
    // is_valid stays false; whitespace-only text also reports has_content false.
    result.has_content = !text::trim(content).empty();
    return result;
  }
  for (const auto& finding : spec::validate_delta_spec(*plan).errors) result.errors.push_back(finding.display());
  result.is_valid = result.errors.empty();
  result.has_content = true;
  return result;
}

}  // namespace veltrix::commands::project
