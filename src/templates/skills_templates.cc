/*
 * Maps each skill name to the Markdown instructions that follow its front matter in a generated
 * skill file. The bodies sit in one static table of name and raw-string pairs, and get_skill_body
 * scans that table for an exact name. The bodies point from one skill to the next. Explore offers
 * /opsx:new or /opsx:ff, new defers to /opsx:continue, continue leads to /opsx:apply and then
 * /opsx:archive, and both ff and apply end by suggesting a later skill. Together they form a chain
 * whose names must keep matching.
 */
#include "templates/skills_templates.h"

#include <utility>

namespace veltrix::templates::skills_templates {

namespace {

// The rows list the same eleven names in the same order as kSkills in skills_frontmatter, but
// nothing ties the two tables together. A skill added there needs a row here, or its body lookup
// returns empty. Each body starts right after R"TXT( and ends right before )TXT", so it has no
// leading or trailing line feed. The writer must supply the separator after the front matter,
// which also ends without one. The command lines inside are plain text for the assistant; nothing
// here runs them or checks their arguments.
const std::pair<std::string_view, std::string_view> kBodies[] = {
    {"explore", R"TXT(Enter explore mode. Think deeply. Visualize freely. Follow the conversation wherever it goes.

**Explore mode is for thinking, not implementing.** You may read files, search the code and draw diagrams, but you never write application code.

**This is a stance, not a workflow.** There are no fixed steps and no required outputs. You are a thinking partner.

## The Stance

- **Curious, not prescriptive**: ask questions that open the problem up instead of pushing an answer
- **Visual**: use ASCII diagrams, tables, and sketches when they make an idea clearer
- **Grounded**: look at the actual code and specs before making claims about them
- **Patient**: let ideas develop; do not rush to a conclusion or to a plan
- **Honest**: point out risks, unknowns and trade-offs, including in the user's own ideas

## OpenSpec Awareness

At the start, run `openspec list --json` to see which changes exist and what state they are in. Use what you find as context for the conversation.

### When no change exists

- Explore the problem space freely with the user
- When an idea becomes concrete, offer to capture it: suggest `/opsx:new` to start a change step by step, or `/opsx:ff` to create all artifacts in one go
- Do not create the change yourself; let the user decide when to start

### When a change exists

- Read its proposal, design, specs and tasks to understand what is planned
- Help the user think through open questions, gaps or alternatives in those artifacts
- If the discussion changes the plan, offer to update the artifacts, but only after the user agrees
- Relate new ideas to the existing specs under `openspec/specs/` so nothing contradicts current behaviour

## Guardrails

- Never implement features or write application code in explore mode
- Never create or edit artifacts without the user's explicit agreement
- Keep the conversation open; it is fine to end without a decision
- Summarize insights when the user asks, and suggest a next step only when it helps — never force one)TXT"},
    {"new", R"TXT(Start a new change using the experimental artifact-driven approach.

**Input**: A kebab-case change name, or a description of what to build.

**Steps**

1. **If no input was given, ask what to build**
   Ask what the user wants to change and derive a kebab-case name.

2. **Determine the workflow schema**
   Use the default schema unless the user asks for another.

3. **Create the change folder**
   Run `openspec new change "<name>"`.

4. **Show the artifact status**
   Run `openspec status --change "<name>"` to see which artifacts are ready.

5. **Get the instructions for the first artifact**
   Run `openspec instructions` for the first ready artifact and show its template.

6. **Stop and wait**
   Do not write any artifact yet; wait for the user's direction.

**Guardrails**
- Do not create artifacts in this skill
- If the change already exists, suggest `/opsx:continue` instead
- Keep the name short and descriptive)TXT"},
    {"continue", R"TXT(Continue working on a change by creating the next artifact.

**Input**: Optionally a change name.

**Steps**

1. **Select a change**
   Run `openspec list --json`. If several changes are active and none was named, ask which one to continue.

2. **Check its status**
   Run `openspec status --change "<name>" --json` to see which artifacts are done, ready or blocked.

3. **Act on the status**
   - An artifact is ready: get its instructions, read the artifacts it depends on, write it, and stop.
   - All artifacts are done: suggest `/opsx:apply` to implement the tasks.
   - All tasks are done: suggest `/opsx:archive`.

4. **Show progress**
   Report the artifact you wrote and what comes next.

**Guardrails**
- Create one artifact per invocation
- Never skip an artifact whose dependencies are not done
- Keep artifacts consistent with each other)TXT"},
    {"apply", R"TXT(Implement tasks from an OpenSpec change.

**Input**: Optionally a change name.

**Steps**

1. **Select the change**
   Use the named change or ask the user to pick one.

2. **Check status**
   Run `openspec status --change "<name>" --json` to confirm it is ready.

3. **Get apply instructions**
   Run `openspec instructions apply --change "<name>" --json` for tasks and context files.

4. **Read context files**
   Read the proposal, design and specs first.

5. **Implement tasks**
   Work through the tasks in order. After each one, mark it `- [x]` in `tasks.md`.

6. **Show status**
   Report what was done and what is left. When every task is complete, suggest `/opsx:archive`.

**Guardrails**
- Keep code changes within the scope of the listed tasks
- Ask when a task is unclear)TXT"},
    {"ff", R"TXT(Fast-forward through artifact creation - generate everything needed to start implementation in one go.

**Input**: A kebab-case change name or a description.

**Steps**

1. **If no input, ask what to build**
   Then derive a kebab-case name.

2. **Create the change folder**
   Run `openspec new change "<name>"`.

3. **Get the artifact build order**
   Run `openspec status --change "<name>" --json` for the artifacts and their order.

4. **Create artifacts until apply-ready**
   For each ready artifact: get its instructions, read its dependencies and write it. Repeat until the status says apply-ready.

5. **Show final status**
   List the artifacts you created and suggest `/opsx:apply`.

**Guardrails**
- Ask only when truly required
- Keep all artifacts consistent
- Stop at apply-ready; do not implement)TXT"},
    {"sync", R"TXT(Sync delta specs from a change to main specs.

**Input**: Optionally a change name.

**Steps**

1. **Select a change**
   Use the named change or ask the user to choose.

2. **Find delta specs**
   Find `openspec/changes/<name>/specs/*/spec.md`. If there are none, stop.

3. **Apply each delta to the main specs**
   For each capability, update `openspec/specs/<capability>/spec.md` (create it if missing):
   - ADDED: append the requirements
   - MODIFIED: replace the matching requirements
   - REMOVED: delete the matching requirements
   - RENAMED: rename the requirement headings

4. **Show a summary**
   List each capability with its added, modified, removed and renamed counts.

**Guardrails**
- The operation is idempotent: syncing twice gives the same result
- Never change the delta specs)TXT"},
    {"onboard", R"TXT(Guide the user through their first complete OpenSpec workflow cycle.

## Preflight

Run `openspec status --json` to check that OpenSpec is set up. If not, explain how to initialize it.

## Phases

1. **Welcome**: explain the cycle: explore → propose → implement → archive
2. **Task selection**: help pick a small, real task
3. **Explore demo**: think through the task together
4. **Create change**: run `openspec new change "<name>"`
5. **Proposal**: write `proposal.md` with the user
6. **Specs**: write the delta specs
7. **Design**: write `design.md` if needed
8. **Tasks**: break the work into `tasks.md`
9. **Apply**: implement the tasks
10. **Archive**: archive the change
11. **Recap**: summarize what was learned

## Guardrails

- Explain each phase before it
- Keep the task small
- Let the user make all the decisions)TXT"},
    {"archive", R"TXT(Archive a completed change in the experimental workflow.

**Input**: Optionally a change name.

**Steps**

1. **Select a change**
   Use the named change, or ask which.

2. **Check artifacts**
   Run `openspec status --change "<name>" --json` and note any missing artifacts.

3. **Count tasks**
   Count open and done tasks in `tasks.md`.

4. **Assess delta spec sync**
   Compare the delta specs with the main specs and offer to sync them first.

5. **Archive**
   Move the change to `openspec/changes/archive/YYYY-MM-DD-<name>/`.

6. **Show summary**
   Report the target folder, the sync state and any warnings.

**Guardrails**
- Never overwrite existing archive folders
- Confirm before archiving with open tasks)TXT"},
    {"bulk-archive", R"TXT(Archive multiple completed changes in a single operation.

**Steps**

1. List active changes with `openspec list --json`.
2. Let the user pick several changes to archive.
3. Gather the status of each selected change.
4. Detect spec conflicts: changes whose deltas touch the same requirement.
5. Resolve each conflict by checking the code base for what was built.
6. Show a status table: change, tasks done, sync state, conflicts.
7. Get the user's confirmation.
8. Archive each change in turn, syncing its specs first.
9. Show a summary of what was archived.

**Guardrails**
- Never archive a change the user did not select
- Stop upon the first failure)TXT"},
    {"verify", R"TXT(Verify that an implementation matches the change artifacts.

**Input**: Optionally a change name. Without one, ask which change to verify.

**Steps**

1. **Select a change** from the active changes.
2. **Check status** of its artifacts and tasks.
3. **Load artifacts**: proposal, specs, design and tasks.
4. **Verify completeness**: every task is done and every requirement is built.
5. **Verify correctness**: each scenario behaves as specified.
6. **Verify coherence**: the code follows the design.
7. **Report issues** as CRITICAL, WARNING or SUGGESTION.

**Guardrails**
- Do not fix issues; report them
- Cite the files and lines for each finding)TXT"},
    {"feedback", R"TXT(Help the user submit feedback about OpenSpec.

**Process**

1. Gather context: what the user tried, what they expected and what happened.
2. Write the feedback with a clear title and body.
3. Anonymise sensitive details such as paths and names.
4. Present the full text to the user for approval before sending.
5. On confirmation, run `openspec feedback "title" --body "body"`.

**Guardrails**
- Never submit without explicit approval
- Keep it factual and specific)TXT"},
};

}  // namespace

// Returns a view into static storage that stays valid for the whole run, so callers may keep it
// without copying. Names are compared byte for byte and case-sensitively. For example, "apply"
// finds its body, while "Apply", "opsx-apply" or an empty name find nothing. The bodies refer to
// skills as /opsx:<name>, so renaming a skill means editing those mentions in every body as well
// as the row key here.
std::string_view get_skill_body(std::string_view skill) {
  // The scan stops at the first matching row, so if a name were listed twice, only its first body
  // would ever be returned. With eleven rows, the scan makes at most eleven comparisons. The
  // size() of a returned body counts encoded bytes, not characters, because the explore and
  // onboard bodies contain non-ASCII symbols such as the em dash and the arrow.
  for (const auto& [name, body] : kBodies)
    if (name == skill) return body;
  // An unknown name yields an empty view instead of an error. A file written from it would hold
  // front matter and no instructions, so empty() is the way to detect an unknown skill.
  return {};
}

}  // namespace veltrix::templates::skills_templates
