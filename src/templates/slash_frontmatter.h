// The front matter of each agent's command-file format, one function per format. Each takes a
// command name ("proposal", "apply", "archive") and answers the header text, without a final
// line feed unless the format ends with one (gemini_toml is a whole TOML file).
//
// For another command name the command's values are empty: the formats below marked "lines"
// still answer their lines with those values empty, the others answer an empty text.
#pragma once

#include <string>
#include <string_view>

namespace veltrix::templates::slash_frontmatter {

std::string antigravity(std::string_view cmd);                         // lines
std::string gemini_toml(std::string_view cmd, std::string_view body);  // lines; whole file
std::string continue_dev(std::string_view cmd);                        // lines
std::string github_copilot(std::string_view cmd);                      // lines
std::string cline(std::string_view cmd);                               // lines
std::string codex(std::string_view cmd);
std::string auggie(std::string_view cmd);
std::string claude(std::string_view cmd);
std::string cursor(std::string_view cmd);  // lines
std::string factory(std::string_view cmd);
std::string amazon_q(std::string_view cmd);
std::string costrict(std::string_view cmd);
std::string opencode(std::string_view cmd);
std::string windsurf(std::string_view cmd);  // lines
std::string codebuddy(std::string_view cmd);

}  // namespace veltrix::templates::slash_frontmatter
