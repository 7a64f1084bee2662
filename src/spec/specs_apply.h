// Merging a change's delta specs into the main specs. find_spec_updates lists the delta specs a
// change carries and the main spec each targets; apply_delta_to_content merges one DeltaPlan
// into one main spec's text and counts what took effect. The merge is a pure text function, so
// an archive preview can run it as a dry run.
//
// A main spec is read as: *before* (up to the first line beginning "## Requirements"), that
// heading, a *preamble*, requirement blocks (each from a "### Requirement:" line to the next one
// or the next "## " line), and *after* (from the first later "## " line to the end). The merge
// applies RENAMED, REMOVED, MODIFIED, then ADDED; requirements keep their places, new ones follow
// in delta order, and blocks are written separated by a blank line and a "---" line. Merging the
// result again with an empty plan gives the same bytes. Lines inside fenced code are never
// headings or boundaries; a leading byte-order mark is kept in front of the result; a MODIFIED
// block keeps the trace blocks of the block it replaces.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spec/delta_parser.h"
#include "util/json_fwd.h"

namespace veltrix::spec {

// One delta spec of a change and the main spec it targets.
struct SpecUpdate {
  std::string source_path;  // <change>/specs/<capability>/spec.md
  std::string target_path;  // <specs root>/<capability>/spec.md
  std::string capability;   // the folder name, invalid UTF-8 replaced by U+FFFD
  bool exists = false;      // whether the main spec existed when the list was made

  json::Json to_json() const;
  bool operator==(const SpecUpdate&) const = default;
};

// What the merge did to one requirement, for a diff of the archive before it is made.
struct RequirementChange {
  enum class Kind { added, modified, removed, renamed };
  Kind kind = Kind::added;
  std::string name;                   // its name after the merge (a removed one: its name)
  std::optional<std::string> from;    // a rename's old name
  std::optional<std::string> before;  // the main spec's block as the merge read it; none for added
  std::optional<std::string> after;   // the block exactly as the merged text holds it; none for removed
  bool operator==(const RequirementChange&) const = default;
};
std::string_view kind_name(RequirementChange::Kind kind);

// A piece of a delta the merge leaves unapplied, or of a main spec it removes though the delta
// does not name it: the archive goes ahead only when the user says so.
struct UnappliedText {
  std::string capability;
  std::optional<std::string> requirement;
  std::optional<std::string> scenario;
  std::string reason;  // the warning that says it, "{capability}: ..."
  bool operator==(const UnappliedText&) const = default;
};

struct ApplyOutcome {
  std::string content;       // the new main spec text, ending with a line feed
  std::size_t added = 0;     // ADDED blocks inserted
  std::size_t modified = 0;  // MODIFIED blocks that replaced a requirement
  std::size_t removed = 0;   // REMOVED names that took a requirement out
  std::size_t renamed = 0;   // RENAMED pairs whose old name was found
  // MODIFIED, REMOVED and RENAMED blocks whose requirement was not there, in plan order (RENAMED,
  // REMOVED, MODIFIED as applied): they change nothing, so a preview must say so.
  struct Unmatched {
    std::string section;  // "MODIFIED", "REMOVED" or "RENAMED"
    std::string name;     // the name looked up (a rename's old name)
  };
  std::vector<Unmatched> unmatched;
  // Why writing this merge would lose the author's text (a rename onto a requirement that is
  // there, a requirement named twice in the main spec): the archive refuses it, the preview and
  // validation warn. Each text begins with "{capability}: ".
  std::vector<std::string> refusals;
  // Text the merge drops by its rules (scenarios a MODIFIED block leaves out, an ADDED block for
  // a name already there), told to the user before an archive. Each begins "{capability}: ".
  std::vector<std::string> warnings;
  // Every requirement the merge adds, changes, removes or renames: those of the main spec in its
  // order, then the added ones in delta order.
  std::vector<RequirementChange> changes;
  // The text the merge leaves out, each piece with the warning above that names it.
  std::vector<UnappliedText> unapplied;
};

// Everything a preview or a validation tells about one merge: the refusals, the unmatched
// blocks ("{cap}: MODIFIED requirement 'X' not found in the main spec; it changes nothing") and
// the warnings, in that order.
std::vector<std::string> merge_warnings(const ApplyOutcome& outcome, std::string_view capability);

// How many requirements a main spec holds, as the merge reads them (headings in fenced code are
// none).
std::size_t count_requirements(std::string_view main_text);

// The text a main spec starts from when it does not exist yet or is blank.
std::string new_spec_template(std::string_view capability, std::string_view change_name);

// The delta specs under <change_dir>/specs/<capability>/spec.md (folders and links to folders
// only), sorted by capability bytes. Never fails: a missing or unreadable folder gives nothing.
std::vector<SpecUpdate> find_spec_updates(const std::string& change_dir, const std::string& specs_root);

// Delta specs the archive does not apply because they do not sit directly in
// specs/<capability>/ (specs/spec.md, specs/identity/sso/spec.md), as paths relative to the
// change folder, sorted. Never fails.
std::vector<std::string> find_misplaced_delta_specs(const std::string& change_dir);

// The warning for one of them: "{path} is not applied: a delta spec sits directly in
// specs/<capability>/".
std::string misplaced_delta_spec_warning(std::string_view path);

// Merges `plan` into `main_text` (empty when there is no main spec). Cannot fail.
ApplyOutcome apply_delta_to_content(std::string_view main_text, const DeltaPlan& plan, std::string_view capability,
                                    std::string_view change_name);

}  // namespace veltrix::spec
