#include "spec/specs_apply.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace veltrix::spec {

namespace {

constexpr std::string_view kRequirementHeading = "### Requirement:";
constexpr std::string_view kRequirementsSection = "## Requirements";

// The five regions of a main spec.
struct Layout {
  std::string before;
  std::optional<std::string> heading;
  std::string preamble;
  std::vector<RequirementBlock> blocks;
  std::string after;
};

Layout read_layout(std::string_view text) {
  enum class State { before, preamble, requirements, after };
  State state = State::before;
  Layout layout;
  std::string before, preamble, after, raw;
  std::optional<RequirementBlock> open;
  auto open_block = [&](std::string_view line) {
    open = RequirementBlock{std::string(line), std::string(text::trim(line.substr(kRequirementHeading.size()))), {}};
    raw.assign(line).push_back('\n');
  };
  auto close_block = [&] {
    if (!open) return;
    open->raw = std::string(text::trim(raw));
    layout.blocks.push_back(std::move(*open));
    open.reset();
  };
  auto add = [](std::string& buffer, std::string_view line) { buffer.append(line).push_back('\n'); };

  for (std::string_view line : text::lines(text)) {
    switch (state) {
      case State::before:
        if (text::starts_with(line, kRequirementsSection)) {
          layout.heading = std::string(line);
          state = State::preamble;
        } else {
          add(before, line);
        }
        break;
      case State::preamble:
        if (text::starts_with(line, kRequirementHeading)) {
          open_block(line);
          state = State::requirements;
        } else if (text::starts_with(line, "## ") && !text::starts_with(line, kRequirementsSection)) {
          add(after, line);
          state = State::after;
        } else {
          add(preamble, line);
        }
        break;
      case State::requirements:
        if (text::starts_with(line, kRequirementHeading)) {
          close_block();
          open_block(line);
        } else if (text::starts_with(line, "## ")) {
          close_block();
          add(after, line);
          state = State::after;
        } else {
          add(raw, line);
        }
        break;
      case State::after: add(after, line); break;
    }
  }
  close_block();
  layout.before = std::string(text::trim_end(before));
  layout.preamble = std::string(text::trim(preamble));
  layout.after = std::string(text::trim(after));
  return layout;
}

// The renamed block: heading rewritten, body kept from the old raw's first line feed on.
RequirementBlock renamed_block(const RequirementBlock& old, const std::string& to) {
  RequirementBlock b;
  b.name = to;
  b.header_line = std::string(kRequirementHeading) + " " + to;
  b.raw = b.header_line;
  size_t nl = old.raw.find('\n');
  if (nl != std::string::npos) b.raw.append(old.raw, nl, std::string::npos);
  return b;
}

}  // namespace

json::Json SpecUpdate::to_json() const {
  json::Json j = json::Json::object();
  j["source_path"] = source_path;
  j["target_path"] = target_path;
  j["capability"] = capability;
  j["exists"] = exists;
  return j;
}

std::string new_spec_template(std::string_view capability, std::string_view change_name) {
  std::string t = "# ";
  t.append(capability).append(" Specification\n\n## Purpose\n\nTBD - created by archiving change '");
  t.append(change_name).append("'. Update Purpose after archive.\n\n## Requirements\n");
  return t;
}

std::vector<SpecUpdate> find_spec_updates(const std::string& change_dir, const std::string& specs_root) {
  std::vector<SpecUpdate> updates;
  const std::string specs_dir = fs::join(change_dir, "specs");
  auto names = fs::list_dir(specs_dir);
  if (!names.ok()) return updates;
  for (const std::string& name : *names) {
    const std::string entry_path = fs::join(specs_dir, name);
    if (!fs::is_dir(entry_path)) continue;
    SpecUpdate u;
    u.capability = text::lossy_utf8(name);
    u.source_path = fs::join(entry_path, "spec.md");
    if (!fs::exists(u.source_path)) continue;
    u.target_path = fs::join(fs::join(specs_root, u.capability), "spec.md");
    u.exists = fs::exists(u.target_path);
    updates.push_back(std::move(u));
  }
  // The file system's order differs between machines; one order for every caller.
  std::stable_sort(updates.begin(), updates.end(),
                   [](const SpecUpdate& a, const SpecUpdate& b) { return a.capability < b.capability; });
  return updates;
}

ApplyOutcome apply_delta_to_content(std::string_view main_text, const DeltaPlan& plan, std::string_view capability,
                                    std::string_view change_name) {
  std::string start;
  if (text::trim(main_text).empty()) {
    start = new_spec_template(capability, change_name);
    main_text = start;
  }
  Layout layout = read_layout(main_text);

  std::vector<std::string> order;
  order.reserve(layout.blocks.size());
  std::unordered_map<std::string, RequirementBlock> map;
  map.reserve(layout.blocks.size() + plan.added.size());
  for (auto& b : layout.blocks) {
    order.push_back(b.name);
    std::string key = b.name;
    map.insert_or_assign(std::move(key), std::move(b));
  }

  ApplyOutcome out;
  for (const auto& pair : plan.renamed) {
    auto it = map.find(pair.from);
    if (it == map.end()) {
      out.unmatched.push_back({"RENAMED", pair.from});
      continue;
    }
    RequirementBlock b = renamed_block(it->second, pair.to);
    map.erase(it);
    map.insert_or_assign(pair.to, std::move(b));
    ++out.renamed;
  }
  for (const auto& name : plan.removed) {
    if (map.erase(name)) ++out.removed;
    else out.unmatched.push_back({"REMOVED", name});
  }
  for (const auto& b : plan.modified) {
    auto it = map.find(b.name);
    if (it == map.end()) {
      out.unmatched.push_back({"MODIFIED", b.name});
      continue;
    }
    it->second = b;
    ++out.modified;
  }
  for (const auto& b : plan.added)
    if (map.emplace(b.name, b).second) ++out.added;

  // The first rename of each old name decides where the renamed block stands.
  std::unordered_map<std::string_view, std::string_view> first_rename;
  for (const auto& pair : plan.renamed) first_rename.emplace(pair.from, pair.to);
  std::vector<const RequirementBlock*> emitted;
  std::unordered_set<std::string_view> done;
  auto emit = [&](std::string_view name) {
    auto it = map.find(std::string(name));
    if (it == map.end() || done.count(it->first)) return;
    done.insert(it->first);
    emitted.push_back(&it->second);
  };
  for (const auto& name : order) {
    auto r = first_rename.find(name);
    emit(r == first_rename.end() ? std::string_view(name) : r->second);
  }
  for (const auto& b : plan.added) emit(b.name);

  std::string& t = out.content;
  t.reserve(main_text.size() + 256);
  if (!layout.before.empty()) t.append(layout.before).append("\n\n");
  t.append(layout.heading ? *layout.heading : std::string(kRequirementsSection)).push_back('\n');
  if (!layout.preamble.empty()) t.append("\n").append(layout.preamble).append("\n");
  for (size_t i = 0; i < emitted.size(); ++i) {
    const std::string& raw = emitted[i]->raw;
    t.append("\n").append(raw);
    bool last = i + 1 == emitted.size();
    if (!last && !text::trim_end(raw).ends_with("---")) t.append("\n\n---");
  }
  if (!layout.after.empty()) t.append("\n\n").append(layout.after);
  t.push_back('\n');
  return out;
}

}  // namespace veltrix::spec
