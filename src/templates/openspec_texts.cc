/*
 * Holds the fixed instruction texts as constexpr views over string literals, so each lives in
 * static storage for the whole run and needs no runtime initialization. Each of the five root
 * texts forms one managed block: the start marker line, a Markdown body, the end marker line and a
 * final line feed. OPSX_MANAGED_BLOCK is cut from the first of them at compile time, and
 * CONFIG_YAML_TEMPLATE is a separate YAML starter file.
 */
#include "templates/openspec_texts.h"

namespace veltrix::templates {

// The texts below spell both markers out literally instead of building on these constants. A
// change to either marker must therefore be repeated in every text, or a search for the markers
// will not find the blocks those texts produce.
constexpr std::string_view OPENSPEC_START_MARKER = "<!-- OPENSPEC:START -->";
constexpr std::string_view OPENSPEC_END_MARKER = "<!-- OPENSPEC:END -->";

// The TXT raw-string delimiter lets the text hold backticks, quotes and parentheses unescaped;
// only the sequence )TXT" would end it. The closing delimiter sits on its own line, so the text
// ends with the end marker followed by exactly one line feed.
constexpr std::string_view CLAUDE_MD_TEXT = R"TXT(<!-- OPENSPEC:START -->
# OpenSpec Instructions

These instructions are for AI assistants working in this project.

Always use the `/opsx:*` skills when the request:
- Mentions planning or proposals (words like proposal, spec, change, plan)
- Introduces new capabilities, breaking changes, architecture shifts, or big performance/security work
- Sounds ambiguous and you need the authoritative spec before coding

Quick reference:
- `/opsx:new` - Start a new change
- `/opsx:continue` - Create the next artifact
- `/opsx:apply` - Implement tasks

Keep this managed block so 'openspec update' can refresh the instructions.

<!-- OPENSPEC:END -->
)TXT";

// Of the five root texts, only this one has the numbered Workflow section.
constexpr std::string_view CURSOR_RULES_TEXT = R"TXT(<!-- OPENSPEC:START -->
# OpenSpec Instructions

This project uses OpenSpec for spec-driven development.

## Quick Reference
- `openspec/specs/` - Current truth: what the system does
- `openspec/changes/` - Proposals: changes that are planned or in progress
- `openspec/changes/archive/` - Completed and archived changes
- `openspec/config.yaml` - Project context and rules

## Skills
- `/opsx:new` - Start a new change
- `/opsx:continue` - Create the next artifact of a change
- `/opsx:apply` - Implement the tasks of the change
- `/opsx:archive` - Archive finished changes

## Workflow
1. New features: start a new change using `/opsx:new`.
2. Continue: create the next artifacts with `/opsx:continue`.
3. Implementation: work through the tasks with `/opsx:apply`.
4. Completion: archive the finished change with `/opsx:archive`.

<!-- OPENSPEC:END -->
)TXT";

// The cursor rules without their Workflow section.
constexpr std::string_view WINDSURF_RULES_TEXT = R"TXT(<!-- OPENSPEC:START -->
# OpenSpec Instructions

This project uses OpenSpec for spec-driven development.

## Quick Reference
- `openspec/specs/` - Current truth: what the system does
- `openspec/changes/` - Proposals: changes that are planned or in progress
- `openspec/changes/archive/` - Completed and archived changes
- `openspec/config.yaml` - Project context and rules

## Skills
- `/opsx:new` - Start a new change
- `/opsx:continue` - Create the next artifact of a change
- `/opsx:apply` - Implement the tasks of the change
- `/opsx:archive` - Archive finished changes

<!-- OPENSPEC:END -->
)TXT";

constexpr std::string_view CLINE_MD_TEXT = R"TXT(<!-- OPENSPEC:START -->
# OpenSpec Instructions

This project uses OpenSpec for spec-driven development.

## Directory Structure
- `openspec/specs/` - Feature specifications (current truth)
- `openspec/changes/` - Change proposals
- `openspec/changes/archive/` - Completed changes
- `openspec/config.yaml` - Project context and rules

## Skills
- `/opsx:new` - Start a change
- `/opsx:continue` - Create the next artifact
- `/opsx:apply` - Implement the tasks of the change
- `/opsx:archive` - Archive a finished change

<!-- OPENSPEC:END -->
)TXT";

constexpr std::string_view SHORT_INSTRUCTIONS_TEXT = R"TXT(<!-- OPENSPEC:START -->
# OpenSpec Instructions

This project uses OpenSpec for spec-driven development.

## Directory Structure
- `openspec/specs/` - Specifications (current truth)
- `openspec/changes/` - Change proposals
- `openspec/changes/archive/` - Archived changes
- `openspec/config.yaml` - The project context

## Skills
Use the `/opsx:*` skills for the OpenSpec workflow.

<!-- OPENSPEC:END -->
)TXT";

// substr(0, size() - 1) drops only the final byte, which is the line feed after the end marker, so
// the view ends with the end marker itself. If CLAUDE_MD_TEXT lost its trailing line feed, this
// would cut the closing '>' off the marker instead.
constexpr std::string_view OPSX_MANAGED_BLOCK = CLAUDE_MD_TEXT.substr(0, CLAUDE_MD_TEXT.size() - 1);

// Every example line starts with '# ', so a YAML parser sees only the schema key. Uncommenting an
// example turns it into a real key.
constexpr std::string_view CONFIG_YAML_TEMPLATE = R"TXT(schema: spec-driven

# Project context (optional)
# Shown to AI when creating artifacts.
# Describe your tech stack, conventions, style guides and domain knowledge.
# Example:
# context: |
#   Tech stack: TypeScript, React, Node.js
#   Conventions: conventional commits, tests in tests/
#   Domain: an online book shop

# Per-artifact rules (optional)
# Custom rules can be added for each artifact.
# Example:
# rules:
#   proposal:
#     - Keep proposals under 500 words
#     - Always include a "Non-goals" section
#   tasks:
#     - Break tasks into chunks of 1-2 hours
)TXT";

}  // namespace veltrix::templates
