/*
 * Merges a DeltaPlan into one main spec and finds the delta spec files a change holds on disk.
 * read_layout splits the main text into before, heading, preamble, requirement blocks and after.
 * apply_delta_to_content loads the blocks into a map keyed by name, applies renames, removals,
 * modifications and additions in that order, and records counts, refusals, warnings, unapplied
 * text and per-requirement changes. It then writes the blocks back in main-spec order, followed by
 * added blocks in delta order. find_spec_updates and find_misplaced_delta_specs walk
 * <change>/specs to list delta specs that are applied and those that are not.
 */
#include "spec/specs_apply.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "spec/fence.h"
#include "spec/trace_parser.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/text.h"

namespace veltrix::spec {

namespace {

// Both are plain prefix tests, so a line such as "## Requirements (draft)" also counts as the
// requirements heading.
constexpr std::string_view kRequirementHeading = "### Requirement:";
constexpr std::string_view kRequirementsSection = "## Requirements";

// The five regions of a main spec.
struct Layout {
  std::string before;
  // Absent when no line outside fenced code starts with "## Requirements"; then every line lands
  // in before, no blocks are read, and the merge writes a default heading after it.
  std::optional<std::string> heading;
  std::string preamble;
  std::vector<RequirementBlock> blocks;
  std::string after;
};

// One pass over the lines with four states; raw buffers the open block's lines until close_block
// trims them into the block. In the requirements state a block is always open, so fenced lines
// there join it.
Layout read_layout(std::string_view text) {
  enum class State { before, preamble, requirements, after };
  State state = State::before;
  Layout layout;
  std::string before, preamble, after, raw;
  std::optional<RequirementBlock> open;
  auto open_block = [&](std::string_view line) {
    // Resetting raw to the heading line plus a line feed keeps the previous block's lines out of
    // the new one.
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

  const auto lines = text::lines(text);
  const auto fenced = fenced_lines(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Fenced example text is body text in whichever region it stands.
    if (fenced[i]) {
      add(state == State::before     ? before
          : state == State::preamble ? preamble
          : state == State::after    ? after
                                     : raw,
          line);
      continue;
    }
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
          // Any "## " heading except a repeated "## Requirements" ends the preamble; a repeated
          // requirements heading stays preamble text.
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
          // Only level-two headings end the blocks: "### " and "#### " lines have '#' where "## "
          // needs its space, so they stay body text.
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
  // Closes the last block when the text ends inside the requirements region.
  close_block();
  // before is trimmed only at its end, so leading lines and indentation are written back as read;
  // preamble and after are trimmed on both ends, which keeps a second merge byte-identical.
  layout.before = std::string(text::trim_end(before));
  layout.preamble = std::string(text::trim(preamble));
  layout.after = std::string(text::trim(after));
  return layout;
}

// The renamed block: heading rewritten, body kept from the old raw's first line feed on.
RequirementBlock renamed_block(const RequirementBlock& old, const std::string& to) {
  // The heading is rebuilt from the new name, so the old line's spacing is not kept. Example: raw
  // "### Requirement: A\nbody" renamed to "B" gives "### Requirement: B\nbody"; a one-line raw
  // gives only the new heading.
  RequirementBlock b;
  b.name = to;
  b.header_line = std::string(kRequirementHeading) + " " + to;
  b.raw = b.header_line;
  size_t nl = old.raw.find('\n');
  if (nl != std::string::npos) b.raw.append(old.raw, nl, std::string::npos);
  return b;
}

// The names of a block's "#### Scenario:" headings outside fenced code, in text order.
std::vector<std::string> scenario_names(std::string_view raw) {
  constexpr std::string_view kScenario = "#### Scenario:";
  std::vector<std::string> names;
  const auto lines = text::lines(raw);
  const auto fenced = fenced_lines(lines);
  for (size_t i = 0; i < lines.size(); ++i)
    if (!fenced[i] && lines[i].starts_with(kScenario))
      names.emplace_back(text::trim(lines[i].substr(kScenario.size())));
  return names;
}

// {"a", "b"} gives "'a', 'b'"; an empty list gives "".
std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out.append(out.empty() ? "'" : ", '").append(n).append("'");
  return out;
}

// The delta's block for a MODIFIED requirement, carrying the old block's trace blocks (those the
// delta does not already hold): they are the requirement's history, and the archive's own block
// goes after them. They stand before a closing "---" line of the new block.
RequirementBlock with_history(const RequirementBlock& fresh, const RequirementBlock& old) {
  // Carries only the old block's trace block texts that do not already appear verbatim in the
  // fresh raw. If the fresh raw's last line is "---" starting at column zero, that line is
  // detached and the body end-trimmed. The carried texts are each appended after a blank line, and
  // then the separator is appended again after another blank line.
  std::vector<std::string> carried;
  for (auto& t : trace_block_texts(old.raw))
    if (fresh.raw.find(t) == std::string::npos) carried.push_back(std::move(t));
  if (carried.empty()) return fresh;
  RequirementBlock b = fresh;
  std::string_view body = b.raw, separator;
  size_t last = body.rfind('\n');
  if (last != std::string_view::npos && text::trim(body.substr(last + 1)) == "---" &&
      body.substr(last + 1).starts_with("---")) {
    separator = body.substr(last + 1);
    body = text::trim_end(body.substr(0, last));
  }
  std::string raw(body);
  for (const auto& t : carried) raw.append("\n\n").append(t);
  if (!separator.empty()) raw.append("\n\n").append(separator);
  b.raw = std::move(raw);
  return b;
}

}  // namespace

std::size_t count_requirements(std::string_view main_text) {
  // The mark is stripped as in apply_delta_to_content, so a heading on the first line is still
  // recognised.
  if (main_text.starts_with(kByteOrderMark)) main_text.remove_prefix(kByteOrderMark.size());
  return read_layout(main_text).blocks.size();
}

std::string_view kind_name(RequirementChange::Kind kind) {
  switch (kind) {
    case RequirementChange::Kind::added: return "added";
    case RequirementChange::Kind::modified: return "modified";
    case RequirementChange::Kind::removed: return "removed";
    case RequirementChange::Kind::renamed: return "renamed";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

std::vector<std::string> merge_warnings(const ApplyOutcome& outcome, std::string_view capability) {
  std::vector<std::string> out = outcome.refusals;
  // Same wording as the reason not_found records in apply_delta_to_content.
  for (const auto& m : outcome.unmatched)
    out.push_back(std::string(capability) + ": " + m.section + " requirement '" + m.name +
                  "' not found in the main spec; it changes nothing");
  out.insert(out.end(), outcome.warnings.begin(), outcome.warnings.end());
  return out;
}

json::Json SpecUpdate::to_json() const {
  json::Json j = json::Json::object();
  j["source_path"] = source_path;
  j["target_path"] = target_path;
  j["capability"] = capability;
  j["exists"] = exists;
  return j;
}

// Ends with "## Requirements\n", so read_layout finds the heading with an empty preamble and no
// blocks.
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
    // source_path uses the folder name as listed, while target_path uses the capability with
    // invalid UTF-8 replaced; the two differ only for such names.
    u.source_path = fs::join(entry_path, "spec.md");
    // Folders without a spec.md are skipped; find_misplaced_delta_specs reports spec files that
    // sit elsewhere.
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

namespace {

// Folders below a capability are walked only when they are folders themselves (not links), a
// few levels deep: enough for nested layouts, never a loop.
constexpr int kMisplacedDepth = 6;

// depth is 1 for specs/ itself and 2 for a capability folder, the only depth where spec.md is
// applied. Example: specs/identity/sso/spec.md is reached at depth 3 and reported as
// "specs/identity/sso/spec.md". Only at depth 1 do links to folders count as folders, matching
// find_spec_updates; deeper, lstat sees links as non-folders, and folders at depth 6 are not
// entered.
void collect_misplaced(const std::string& dir, const std::string& relative, int depth, std::vector<std::string>& out) {
  auto names = fs::list_dir(dir);
  if (!names.ok()) return;
  for (const std::string& name : *names) {
    const std::string path = fs::join(dir, name);
    const std::string rel = relative + "/" + text::lossy_utf8(name);
    struct stat st {};
    // Entries lstat cannot read are skipped rather than failing the walk.
    if (::lstat(path.c_str(), &st) != 0) continue;
    bool folder = S_ISDIR(st.st_mode) || (depth == 1 && fs::is_dir(path));
    if (folder) {
      if (depth < kMisplacedDepth) collect_misplaced(path, rel, depth + 1, out);
    } else if (name == "spec.md" && depth != 2 && fs::is_file(path)) {
      out.push_back(rel);
    }
  }
}

}  // namespace

std::vector<std::string> find_misplaced_delta_specs(const std::string& change_dir) {
  std::vector<std::string> out;
  collect_misplaced(fs::join(change_dir, "specs"), "specs", 1, out);
  // Sorted so the result does not depend on the order the file system lists entries.
  std::sort(out.begin(), out.end());
  return out;
}

std::string misplaced_delta_spec_warning(std::string_view path) {
  return std::string(path) + " is not applied: a delta spec sits directly in specs/<capability>/";
}

ApplyOutcome apply_delta_to_content(std::string_view main_text, const DeltaPlan& plan, std::string_view capability,
                                    std::string_view change_name) {
  std::string start;
  // A main text that is only white space is replaced by the template; start owns those bytes while
  // main_text views them.
  if (text::trim(main_text).empty()) {
    start = new_spec_template(capability, change_name);
    main_text = start;
  }
  // The mark is no part of the first line; it is written back where it stood.
  const bool marked = main_text.starts_with(kByteOrderMark);
  if (marked) main_text.remove_prefix(kByteOrderMark.size());
  Layout layout = read_layout(main_text);

  ApplyOutcome out;
  const std::string cap(capability);
  // order keeps every block name in text order, repeats included, while map keeps only the last
  // block of a repeated name, because insert_or_assign overwrites it.
  std::vector<std::string> order;
  order.reserve(layout.blocks.size());
  std::unordered_map<std::string, RequirementBlock> map;
  map.reserve(layout.blocks.size() + plan.added.size());
  std::unordered_map<std::string_view, size_t> seen;
  // The main spec's blocks the plan names, as read, for the diff (the last of a repeated name, as
  // the map keeps); the others stay as they are and need no copy.
  std::unordered_set<std::string_view> named;
  for (const auto& pair : plan.renamed) named.insert(pair.from);
  for (const auto& name : plan.removed) named.insert(name);
  for (const auto& b : plan.modified) named.insert(b.name);
  std::unordered_map<std::string, std::string> original_raw;
  for (auto& b : layout.blocks) {
    order.push_back(b.name);
    if (named.count(b.name)) original_raw.insert_or_assign(b.name, b.raw);
    std::string key = b.name;
    map.insert_or_assign(std::move(key), std::move(b));
  }
  // A repeated name is refused once, at its second occurrence.
  for (const auto& name : order)
    if (++seen[name] == 2)
      out.refusals.push_back(cap + ": the main spec has more than one requirement '" + name +
                             "'; merging would keep only the last of them");

  // Records the miss twice: as an Unmatched entry and as unapplied text carrying the requirement
  // name but no scenario.
  auto not_found = [&](const char* section, const std::string& name) {
    out.unmatched.push_back({section, name});
    out.unapplied.push_back(
        {cap, name, std::nullopt,
         cap + ": " + section + " requirement '" + name + "' not found in the main spec; it changes nothing"});
  };
  // These maps follow chains of renames. Example: A→B then B→C gives current_name[A]=C and
  // renamed_from[C]=A, so the change is reported from A to C.
  std::unordered_map<std::string, std::string> renamed_from;  // new name -> the main spec's name
  std::unordered_map<std::string, std::string> current_name;  // the main spec's name -> its name now
  for (const auto& pair : plan.renamed) {
    auto it = map.find(pair.from);
    if (it == map.end()) {
      not_found("RENAMED", pair.from);
      continue;
    }
    // The rename still goes ahead below and insert_or_assign replaces the block already under
    // pair.to; the refusal records that loss.
    if (pair.to != pair.from && map.count(pair.to)) {
      // If the name is held by an earlier rename's result, the message names that requirement's
      // original name.
      auto earlier = renamed_from.find(pair.to);
      if (earlier == renamed_from.end())
        out.refusals.push_back(cap + ": renaming requirement '" + pair.from + "' to '" + pair.to +
                               "' would delete the requirement '" + pair.to + "' that the main spec already has");
      else
        out.refusals.push_back(cap + ": renaming requirement '" + pair.from + "' to '" + pair.to +
                               "' would delete the requirement '" + earlier->second + "', also renamed to '" + pair.to +
                               "'");
    }
    auto origin = renamed_from.find(pair.from);
    std::string original = origin == renamed_from.end() ? pair.from : origin->second;
    RequirementBlock b = renamed_block(it->second, pair.to);
    map.erase(it);
    map.insert_or_assign(pair.to, std::move(b));
    current_name[original] = pair.to;
    renamed_from[pair.to] = std::move(original);
    ++out.renamed;
  }
  std::unordered_set<std::string> removed_here;
  // A repeated REMOVED name after a successful removal is silent. A name renamed away earlier in
  // the plan is no longer in the map, so it is reported as unmatched.
  for (const auto& name : plan.removed) {
    if (map.erase(name)) {
      ++out.removed;
      removed_here.insert(name);
    } else if (!removed_here.count(name)) {
      not_found("REMOVED", name);
    }
  }
  std::unordered_set<std::string> modified_here;
  for (const auto& b : plan.modified) {
    auto it = map.find(b.name);
    if (it == map.end()) {
      not_found("MODIFIED", b.name);
      continue;
    }
    // Scenario names in the main spec's block that the MODIFIED block lacks are collected without
    // repeats. Each gets its own unapplied entry sharing one warning.
    auto kept = scenario_names(b.raw);
    std::vector<std::string> dropped;
    for (auto& s : scenario_names(it->second.raw))
      if (std::find(kept.begin(), kept.end(), s) == kept.end() &&
          std::find(dropped.begin(), dropped.end(), s) == dropped.end())
        dropped.push_back(std::move(s));
    if (!dropped.empty()) {
      out.warnings.push_back(cap + ": MODIFIED requirement '" + b.name + "' drops scenario(s) " + quoted_list(dropped) +
                             " that the main spec has");
      for (const auto& d : dropped) out.unapplied.push_back({cap, b.name, d, out.warnings.back()});
    }
    // The map key stays the same; only the block is replaced, now carrying the old trace blocks.
    it->second = with_history(b, it->second);
    modified_here.insert(b.name);
    ++out.modified;
  }
  std::unordered_set<std::string> added_here;
  for (const auto& b : plan.added) {
    // emplace fails when the name exists. A second ADDED of a name this plan already added is
    // silent, while one colliding with a main-spec block warns. After a REMOVED of the same name,
    // emplace succeeds.
    if (map.emplace(b.name, b).second) {
      ++out.added;
      added_here.insert(b.name);
    } else if (!added_here.count(b.name)) {
      out.warnings.push_back(cap + ": ADDED requirement '" + b.name +
                             "' already exists in the main spec; it changes nothing");
      out.unapplied.push_back({cap, b.name, std::nullopt, out.warnings.back()});
    }
  }

  // What became of each requirement of the main spec, then what was added. One removed and
  // added again under its name is a change of that requirement.
  // Only the blocks the plan names are looked at closely: the others are the bulk of a big spec.
  using Kind = RequirementChange::Kind;
  // Only blocks in original_raw, the ones the plan names, are examined, and reported makes each
  // name appear once. Example: REMOVED X then ADDED X counts as replaced and yields one modified
  // change, not a removal and an addition.
  std::unordered_set<std::string_view> reported;
  for (const auto& o : order) {
    auto before = original_raw.find(o);
    if (before == original_raw.end() || !reported.insert(o).second) continue;
    auto renamed_to = current_name.find(o);
    const std::string& now = renamed_to == current_name.end() ? o : renamed_to->second;
    auto it = map.find(now);
    if (it == map.end()) {
      out.changes.push_back({Kind::removed, o, std::nullopt, before->second, std::nullopt});
      continue;
    }
    bool renamed = now != o;
    bool replaced = !renamed && removed_here.count(now) && added_here.count(now);
    if (!renamed && !replaced && !modified_here.count(now)) continue;
    // Marks the current name so the added loop below does not report a re-added name a second
    // time.
    reported.insert(now);
    out.changes.push_back({renamed ? Kind::renamed : Kind::modified, now,
                           renamed ? std::optional<std::string>(o) : std::nullopt, before->second, it->second.raw});
  }
  // Added blocks not already reported as a replacement, in delta order.
  for (const auto& b : plan.added)
    if (added_here.count(b.name) && reported.insert(b.name).second)
      out.changes.push_back({Kind::added, b.name, std::nullopt, std::nullopt, map.at(b.name).raw});

  // The first rename of each old name decides where the renamed block stands.
  std::unordered_map<std::string_view, std::string_view> first_rename;
  for (const auto& pair : plan.renamed) first_rename.emplace(pair.from, pair.to);
  std::vector<const RequirementBlock*> emitted;
  std::unordered_set<std::string_view> done;
  // done holds map keys, so a name repeated in the main spec, or an ADDED name that collided with
  // an existing one, is written once; names no longer in the map write nothing.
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
  if (marked) t.append(kByteOrderMark);
  // before is followed by a blank line; the default heading is used when the main spec had none.
  if (!layout.before.empty()) t.append(layout.before).append("\n\n");
  t.append(layout.heading ? *layout.heading : std::string(kRequirementsSection)).push_back('\n');
  if (!layout.preamble.empty()) t.append("\n").append(layout.preamble).append("\n");
  for (size_t i = 0; i < emitted.size(); ++i) {
    const std::string& raw = emitted[i]->raw;
    t.append("\n").append(raw);
    bool last = i + 1 == emitted.size();
    // Blocks are joined by a blank line and "---" unless a block already ends with "---". Example:
    // blocks "A" and "B" give "\nA\n\n---\nB"; nothing follows the last block.
    if (!last && !text::trim_end(raw).ends_with("---")) t.append("\n\n---");
  }
  if (!layout.after.empty()) t.append("\n\n").append(layout.after);
  // The text always ends with exactly one line feed, since every region was trimmed at its end.
  t.push_back('\n');
  return out;
}

}  // namespace veltrix::spec
