/*
 * Defines the three command bodies and a static table that pairs each body with its name and
 * one-line description. slash_commands() exposes the table in order, and find_slash_command picks
 * a row by exact name. slash_frontmatter reads descriptions through that lookup, while gemini_toml
 * receives the body as a parameter. Like the skill bodies, these bodies have no leading or
 * trailing line feed.
 */
#include "templates/slash_commands.h"

namespace veltrix::templates {

// All three bodies open with the same three guardrail lines, written out separately in each, so
// any wording change must be made three times. This body adds two guardrails that only the
// proposal has. The bodies must stay free of backslashes and triple double quotes, because
// gemini_toml places them verbatim inside a TOML multi-line string.
constexpr std::string_view PROPOSAL_BODY = R"TXT(**Guardrails**
- Favor straightforward, minimal implementations first and add complexity only when it is requested or clearly required.
- Keep changes tightly scoped to the requested outcome.
- Refer to `openspec/AGENTS.md` (located inside the `openspec/` directory) if you need additional OpenSpec conventions or clarifications.
- Identify any vague or ambiguous details and ask the necessary follow-up questions before editing files.
- Do not write any code during the proposal stage. Only create design documents (proposal.md, tasks.md, design.md, and spec deltas).

**Steps**
Track these steps as TODOs and complete them one by one.
1. Review `openspec/project.md`, list the folders under `openspec/changes/` and `openspec/specs/`, and inspect related code or docs so the proposal is grounded in current behaviour.
2. Choose a unique verb-led `change-id` and scaffold `proposal.md`, `tasks.md`, and `design.md` (when needed) under `openspec/changes/<id>/`.
3. Map the change into concrete capabilities or requirements, breaking multi-scope efforts into distinct spec deltas with clear relationships and sequencing.
4. Capture architectural reasoning in `design.md` when the solution spans multiple systems, introduces new patterns, or demands trade-off discussion before committing to specs.
5. Draft spec deltas in `changes/<id>/specs/<capability>/spec.md` (one folder per capability) using `## ADDED|MODIFIED|REMOVED Requirements` with at least one `#### Scenario:` per requirement, and cross-reference related capabilities when relevant.
6. Draft `tasks.md` as an ordered list of small, verifiable work items that show user-visible progress, include validation (tests, tooling), and highlight dependencies.
7. Validate before sharing: every `### Requirement:` needs at least one `#### Scenario:`, and every delta file needs the right `## ADDED|MODIFIED|REMOVED Requirements` headers. Count both with `rg -c`:
   - `rg -c "### Requirement:" openspec/changes/<id>/specs/`
   - `rg -c "#### Scenario:" openspec/changes/<id>/specs/`

**Reference**
- Search existing requirements with `rg -n "Requirement:" openspec/specs/` before writing new ones, so deltas reuse the exact requirement names.
- Explore the codebase with `rg <keyword>`, `ls`, or direct file reads so proposals match current implementation realities.)TXT";

// Its steps end with marking each finished task as '- [x]', the same checkbox form that the
// archive body later counts against '- [ ]'. It also contains an em dash, so size() counts encoded
// bytes rather than characters.
constexpr std::string_view APPLY_BODY = R"TXT(**Guardrails**
- Favor straightforward, minimal implementations first and add complexity only when it is requested or clearly required.
- Keep changes tightly scoped to the requested outcome.
- Refer to `openspec/AGENTS.md` (located inside the `openspec/` directory) if you need additional OpenSpec conventions or clarifications.

**Steps**
Track these steps as TODOs and complete them one by one.
1. Read `changes/<id>/proposal.md`, `design.md` (if present), and `tasks.md` to confirm scope and acceptance criteria.
2. Work through tasks sequentially, one at a time, keeping edits minimal and focused on the requested change.
3. Confirm completion before updating statuses—make sure every item in `tasks.md` is finished.
4. Update the checklist after all work is done so that each finished task is marked `- [x]` and reflects reality.
5. Consult `openspec/changes/` or `openspec/specs/` when additional context is required.

**Reference**
- Read the delta specs under `openspec/changes/<id>/specs/` to see what the change adds, modifies, or removes.
- Compare them with the main specs at `openspec/specs/<capability>/spec.md`.
- Use `rg -n "Requirement:" openspec/changes/<id>/specs/` to list the requirements the change touches.)TXT";

// This body contains a check mark and a fenced code block whose lines are indented three spaces so
// they sit under step 6. Removing that indent would detach the block from the numbered list.
constexpr std::string_view ARCHIVE_BODY = R"TXT(**Guardrails**
- Favor straightforward, minimal implementations first and add complexity only when it is requested or clearly required.
- Keep changes tightly scoped to the requested outcome.
- Refer to `openspec/AGENTS.md` (located inside the `openspec/` directory) if you need additional OpenSpec conventions or clarifications.

**Steps**
1. **Determine the change ID**
   - Use the ID the user gave, or infer it from the conversation.
   - If it is unclear, list `openspec/changes/` and ask which change to archive.
   - Never archive a change the user has not confirmed.
   - Use the exact folder name as the ID.

2. **Check the change's artifacts**
   - Confirm that `proposal.md` and `tasks.md` exist in `openspec/changes/<id>/`.
   - `design.md` is optional; note whether it is present.
   - If a required file is missing, stop and report it.
   - Read `proposal.md` to recall the change's goal.

3. **Check task completion**
   - Count incomplete tasks (`- [ ]`) against complete tasks (`- [x]`) in `tasks.md`.
   - If any task is incomplete, show the counts and ask the user to confirm before archiving.
   - With every task complete, go on without asking.

4. **Assess delta spec sync**
   - Compare each delta spec in `openspec/changes/<id>/specs/` with the matching main spec in `openspec/specs/`.
   - If they differ, ask the user to choose:
     - "Sync specs now (recommended)": apply the deltas to the main specs first.
     - "Archive without syncing": leave the main specs as they are.
   - When nothing differs, say so and go on.

5. **Archive the change**
   - Run `mkdir -p openspec/changes/archive`.
   - Move the change folder to `openspec/changes/archive/YYYY-MM-DD-<id>/`, using today's date.
   - If the target folder already exists, fail instead of overwriting it.
   - Afterwards, check that `openspec/changes/<id>/` is gone.

6. **Show a summary**
   - Print the result in this form:
   ```
   ## Archive Complete

   **Change:** <id>
   **Archived to:** openspec/changes/archive/YYYY-MM-DD-<id>/
   **Specs:** ✓ Synced to main specs (or "Not synced")
   **Warnings:** none (or the list of warnings)
   ```
   - Point out follow-up work the warnings call for.
   - Keep it brief.

**Reference**
- Confirm change IDs in `openspec/changes/` before archiving.
- List a change's delta specs with `ls openspec/changes/<id>/specs/`.
- Inspect the refreshed specs in `openspec/specs/` after syncing.)TXT";

namespace {

// The rows are constant-initialized from the constexpr bodies, so the table is filled before any
// dynamic initialization runs. The names must match the three that known() in slash_frontmatter
// accepts. For any other name, eight of that file's formatters return an empty string. The order
// here is the order that slash_commands() hands out.
const SlashCommand kCommands[] = {
    {"proposal", "Scaffold a new OpenSpec change and validate strictly.", PROPOSAL_BODY},
    {"apply", "Implement an approved OpenSpec change and keep tasks in sync.", APPLY_BODY},
    {"archive", "Archive a deployed OpenSpec change and update specs.", ARCHIVE_BODY},
};

}  // namespace

// The span covers the static array directly, so the span and every view in it stay valid for the
// whole run. Its size is fixed at three.
std::span<const SlashCommand> slash_commands() { return kCommands; }

const SlashCommand* find_slash_command(std::string_view name) {
  // The comparison is exact and case-sensitive, and the first match wins. For example, "apply"
  // returns the second row, while "Apply" or "openspec-apply" returns null.
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  // Callers must check for null; description() in slash_frontmatter turns a null result into an
  // empty description.
  return nullptr;
}

}  // namespace veltrix::templates
