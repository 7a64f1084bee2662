/*
 * Renders per-agent front matter for the three commands. Descriptions come from find_slash_command
 * in slash_commands, while titles, tags, argument hints and prompts come from the Values record
 * that known() selects. Formatters that need a Values record return an empty string for any other
 * name. Formatters that use only the description still produce output, with an empty description.
 * Most results end without a line feed; opencode and gemini_toml end with one.
 */
#include "templates/slash_frontmatter.h"

#include <fmt/format.h>

#include "templates/slash_commands.h"
#include "templates/text_case.h"

namespace veltrix::templates::slash_frontmatter {

namespace {

// Per-command values besides the description, which comes from the command table.
struct Values {
  std::string_view title;
  std::string_view tags;
  // hint_a goes to codex and factory, hint_b goes to auggie and costrict, and hint_c, the
  // bracketed form, goes only to codebuddy.
  std::string_view hint_a;
  std::string_view hint_b;
  std::string_view hint_c;
  // amazon_q_prompt keeps a blank line before the opening tag and opencode_prompt does not. Both
  // carry the literal $ARGUMENTS placeholder.
  std::string_view amazon_q_prompt;
  std::string_view opencode_prompt;
};

constexpr Values kProposal = {
    "OpenSpec - Proposal",
    "[openspec, change]",
    "request or feature description",
    "feature description or request",
    "[feature description or request]",
    "The user has requested the following change proposal. Use the openspec instructions to create their change "
    "proposal.\n\n<UserRequest>\n  $ARGUMENTS\n</UserRequest>",
    "The user has requested the following change proposal. Use the openspec instructions to create their change "
    "proposal.\n<UserRequest>\n  $ARGUMENTS\n</UserRequest>",
};

constexpr Values kApply = {
    "OpenSpec - Apply",
    "[openspec, apply]",
    "change-id",
    "change-id",
    "[change-id]",
    "The user wants to apply the following change. Use the openspec instructions to implement the approved "
    "change.\n\n<ChangeId>\n  $ARGUMENTS\n</ChangeId>",
    "The user has requested to implement the following change proposal. Find the change proposal and follow the "
    "instructions below. If you're not sure or if ambiguous, ask for clarification from the user.\n<UserRequest>\n"
    "  $ARGUMENTS\n</UserRequest>",
};

constexpr Values kArchive = {
    "OpenSpec - Archive",
    "[openspec, archive]",
    "change-id",
    "change-id",
    "[change-id]",
    "The user wants to archive the following deployed change. Use the openspec instructions to archive the change "
    "and update specs.\n\n<ChangeId>\n  $ARGUMENTS\n</ChangeId>",
    "<ChangeId>\n  $ARGUMENTS\n</ChangeId>",
};

// The command's values, or null for a name that is none of the three.
const Values* known(std::string_view cmd) {
  if (cmd == "proposal") return &kProposal;
  if (cmd == "apply") return &kApply;
  if (cmd == "archive") return &kArchive;
  return nullptr;
}

std::string_view description(std::string_view cmd) {
  const SlashCommand* c = find_slash_command(cmd);
  // A null row becomes an empty view, so an unknown name gives "description: " with nothing after
  // it.
  return c ? c->description : std::string_view();
}

}  // namespace

std::string antigravity(std::string_view cmd) { return fmt::format("---\ndescription: {}\n---", description(cmd)); }

std::string windsurf(std::string_view cmd) {
  return fmt::format("---\ndescription: {}\nauto_execution_mode: 3\n---", description(cmd));
}

std::string github_copilot(std::string_view cmd) {
  return fmt::format("---\ndescription: {}\n---\n\n$ARGUMENTS", description(cmd));
}

std::string continue_dev(std::string_view cmd) {
  return fmt::format("---\nname: openspec-{}\ndescription: {}\ninvokable: true\n---", cmd, description(cmd));
}

std::string cursor(std::string_view cmd) {
  return fmt::format("---\nname: /openspec-{0}\nid: openspec-{0}\ncategory: OpenSpec\ndescription: {1}\n---", cmd,
                     description(cmd));
}

std::string claude(std::string_view cmd) {
  const Values* v = known(cmd);
  // An unknown command yields an empty string, not front matter with blank fields. For example,
  // claude("apply") gives name: OpenSpec - Apply and tags: [openspec, apply].
  if (!v) return "";
  return fmt::format("---\nname: {}\ndescription: {}\ncategory: OpenSpec\ntags: {}\n---", v->title, description(cmd),
                     v->tags);
}

std::string codebuddy(std::string_view cmd) {
  const Values* v = known(cmd);
  if (!v) return "";
  // Both values are wrapped in double quotes with no escaping, so descriptions and hints must not
  // contain a double quote. The quotes also stop YAML from reading the leading '[' of hint_c as
  // the start of a sequence.
  return fmt::format("---\nname: {}\ndescription: \"{}\"\nargument-hint: \"{}\"\n---", v->title, description(cmd),
                     v->hint_c);
}

std::string codex(std::string_view cmd) {
  const Values* v = known(cmd);
  if (!v) return "";
  // As in github_copilot, a blank line and $ARGUMENTS follow the closing ---, so the output ends
  // with the placeholder.
  return fmt::format("---\ndescription: {}\nargument-hint: {}\n---\n\n$ARGUMENTS", description(cmd), v->hint_a);
}

std::string auggie(std::string_view cmd) {
  const Values* v = known(cmd);
  if (!v) return "";
  return fmt::format("---\ndescription: {}\nargument-hint: {}\n---", description(cmd), v->hint_b);
}

std::string factory(std::string_view cmd) {
  const Values* v = known(cmd);
  if (!v) return "";
  return fmt::format("---\ndescription: {}\nargument-hint: {}\n---", description(cmd), v->hint_a);
}

std::string costrict(std::string_view cmd) {
  const Values* v = known(cmd);
  if (!v) return "";
  return fmt::format("---\ndescription: \"{}\"\nargument-hint: {}\n---", description(cmd), v->hint_b);
}

std::string cline(std::string_view cmd) {
  return fmt::format("# OpenSpec - {}\n\n{}", upper_first(cmd), description(cmd));
}

std::string amazon_q(std::string_view cmd) {
  const Values* v = known(cmd);
  if (!v) return "";
  return fmt::format("---\ndescription: {}\n---\n\n{}", description(cmd), v->amazon_q_prompt);
}

std::string opencode(std::string_view cmd) {
  const Values* v = known(cmd);
  if (!v) return "";
  // The prompt follows the closing --- after a single line feed, and a line feed also ends the
  // output.
  return fmt::format("---\ndescription: {}\n---\n{}\n", description(cmd), v->opencode_prompt);
}

// The caller supplies the body; only the description is looked up here. TOML trims the line feed
// right after the opening triple quote, so the prompt begins at the start marker. For "archive",
// the first line reads description = "Archive a deployed OpenSpec change and update specs.".
std::string gemini_toml(std::string_view cmd, std::string_view body) {
  // The body goes into the multi-line string as it is: the bodies hold no backslash and no
  // triple quote, so nothing needs escaping.
  return fmt::format(
      "description = \"{}\"\n\nprompt = \"\"\"\n<!-- OPENSPEC:START -->\n{}\n<!-- OPENSPEC:END -->\n\"\"\"\n",
      description(cmd), body);
}

}  // namespace veltrix::templates::slash_frontmatter
