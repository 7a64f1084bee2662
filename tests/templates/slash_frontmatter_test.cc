// The slash-command front matter of each agent format.
#include "templates/slash_frontmatter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "templates/slash_commands.h"

namespace veltrix::templates {
namespace {

namespace sf = slash_frontmatter;

// d is the same text the command table gives for proposal. The formats differ in whether the
// description is quoted, which keys follow it, and whether a blank line and $ARGUMENTS come after
// the closing ---.
TEST(SlashFrontmatter, EachFormatForTheProposalCommand) {
  const std::string d = "Scaffold a new OpenSpec change and validate strictly.";
  struct Case {
    const char* name;
    std::string got, want;
  } cases[] = {
      {"antigravity", sf::antigravity("proposal"), "---\ndescription: " + d + "\n---"},
      {"windsurf", sf::windsurf("proposal"), "---\ndescription: " + d + "\nauto_execution_mode: 3\n---"},
      {"github_copilot", sf::github_copilot("proposal"), "---\ndescription: " + d + "\n---\n\n$ARGUMENTS"},
      {"continue_dev", sf::continue_dev("proposal"),
       "---\nname: openspec-proposal\ndescription: " + d + "\ninvokable: true\n---"},
      {"cursor", sf::cursor("proposal"),
       "---\nname: /openspec-proposal\nid: openspec-proposal\ncategory: OpenSpec\ndescription: " + d + "\n---"},
      {"claude", sf::claude("proposal"),
       "---\nname: OpenSpec - Proposal\ndescription: " + d + "\ncategory: OpenSpec\ntags: [openspec, change]\n---"},
      {"codebuddy", sf::codebuddy("proposal"),
       "---\nname: OpenSpec - Proposal\ndescription: \"" + d +
           "\"\nargument-hint: \"[feature description or request]\"\n---"},
      {"codex", sf::codex("proposal"),
       "---\ndescription: " + d + "\nargument-hint: request or feature description\n---\n\n$ARGUMENTS"},
      {"auggie", sf::auggie("proposal"),
       "---\ndescription: " + d + "\nargument-hint: feature description or request\n---"},
      {"factory", sf::factory("proposal"),
       "---\ndescription: " + d + "\nargument-hint: request or feature description\n---"},
      {"costrict", sf::costrict("proposal"),
       "---\ndescription: \"" + d + "\"\nargument-hint: feature description or request\n---"},
      {"cline", sf::cline("proposal"), "# OpenSpec - Proposal\n\n" + d},
      {"gemini_toml", sf::gemini_toml("proposal", "BODY"),
       "description = \"" + d +
           "\"\n\nprompt = \"\"\"\n<!-- OPENSPEC:START -->\nBODY\n<!-- OPENSPEC:END -->\n\"\"\"\n"},
  };
  // The comparisons are exact, and among these cases only gemini_toml ends with a newline, so a
  // stray trailing newline in any other format fails.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  // The hint depends on the command as well as the format: codex gives apply "change-id" where
  // proposal got a free-text hint, and codebuddy puts archive's hint in brackets inside quotes.
  EXPECT_EQ(sf::codex("apply"),
            "---\ndescription: Implement an approved OpenSpec change and keep tasks in sync.\n"
            "argument-hint: change-id\n---\n\n$ARGUMENTS");
  EXPECT_EQ(sf::codebuddy("archive"),
            "---\nname: OpenSpec - Archive\ndescription: \"Archive a deployed OpenSpec change "
            "and update specs.\"\nargument-hint: \"[change-id]\"\n---");
}

// Only the length of the prompt after the front matter is pinned, not its wording. amazon_q puts a
// blank line after the head and has no final newline, while opencode follows the head directly and
// ends with a newline.
TEST(SlashFrontmatter, AmazonQAndOpenCodePrompts) {
  struct Case {
    const char* cmd;
    size_t amazon_q, opencode;
  } cases[] = {{"proposal", 159, 158}, {"apply", 146, 241}, {"archive", 163, 35}};
  for (const auto& c : cases) {
    // find_slash_command must succeed for all three names, because its description builds the
    // expected head.
    std::string head = "---\ndescription: " + std::string(find_slash_command(c.cmd)->description) + "\n---\n";
    std::string q = sf::amazon_q(c.cmd);
    ASSERT_EQ(q.rfind(head + "\n", 0), 0u) << c.cmd;
    // The 1 subtracted is the blank-line newline that follows the head, so the count covers only
    // the prompt text.
    EXPECT_EQ(q.size() - head.size() - 1, c.amazon_q) << c.cmd;
    EXPECT_NE(q.back(), '\n');
    std::string o = sf::opencode(c.cmd);
    ASSERT_EQ(o.rfind(head, 0), 0u) << c.cmd;
    ASSERT_EQ(o.back(), '\n');
    // Here the 1 is the final newline. For archive, the rest is "<ChangeId>\n
    // $ARGUMENTS\n</ChangeId>\n", which is 11 + 13 + 12 = 36 bytes, so 35 is expected, and the
    // exact text is checked below.
    EXPECT_EQ(o.size() - head.size() - 1, c.opencode) << c.cmd;
  }
  EXPECT_TRUE(sf::amazon_q("proposal").ends_with("\n\n<UserRequest>\n  $ARGUMENTS\n</UserRequest>"));
  // In opencode the UserRequest block follows proposal's last prose line after one newline, with
  // no blank line as in amazon_q.
  EXPECT_TRUE(sf::opencode("proposal").ends_with("proposal.\n<UserRequest>\n  $ARGUMENTS\n</UserRequest>\n"));
  EXPECT_EQ(sf::opencode("archive"),
            "---\ndescription: Archive a deployed OpenSpec change and update specs.\n---\n<ChangeId>\n  "
            "$ARGUMENTS\n</ChangeId>\n");
}

// For a name not in the table, these eight formats return an empty string. The others still
// produce their layout, with an empty description and the name worked in.
TEST(SlashFrontmatter, OtherCommandNames) {
  using F = std::function<std::string(std::string_view)>;
  // Wrapping each function in std::function lets one loop call all eight with the same argument.
  for (F f : std::initializer_list<F>{sf::claude, sf::codebuddy, sf::codex, sf::auggie, sf::factory, sf::costrict,
                                      sf::amazon_q, sf::opencode})
    EXPECT_EQ(f("deploy"), "");
  EXPECT_EQ(sf::antigravity("deploy"), "---\ndescription: \n---");
  EXPECT_EQ(sf::windsurf("deploy"), "---\ndescription: \nauto_execution_mode: 3\n---");
  EXPECT_EQ(sf::github_copilot("deploy"), "---\ndescription: \n---\n\n$ARGUMENTS");
  EXPECT_EQ(sf::continue_dev("deploy"), "---\nname: openspec-deploy\ndescription: \ninvokable: true\n---");
  EXPECT_EQ(sf::cursor("deploy"),
            "---\nname: /openspec-deploy\nid: openspec-deploy\ncategory: OpenSpec\ndescription: \n---");
  // Only the first letter of the name is raised for the heading, so "deploy" becomes "Deploy", and
  // the blank line before the empty description is still written.
  EXPECT_EQ(sf::cline("deploy"), "# OpenSpec - Deploy\n\n");
  // The body is placed between the managed-block markers even when the description is empty.
  EXPECT_EQ(sf::gemini_toml("deploy", "b"),
            "description = \"\"\n\nprompt = \"\"\"\n<!-- OPENSPEC:START -->\nb\n<!-- OPENSPEC:END -->\n\"\"\"\n");
}

}  // namespace
}  // namespace veltrix::templates
