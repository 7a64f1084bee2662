// Reading one YAML value the way the file's writers mean it (docs/config-yaml.md). libyaml reads
// the value alone as a document of one key, once its lines are cut and indented by the file's own
// rules (lines end at line feeds; indentation is any run of spaces and tabs) and the characters
// YAML 1.1 would break at or refuse stand in for themselves. Two slips in quotes are read the way
// they were meant, and whatever libyaml does not read as text is shown as written.
#pragma once

#include <string>
#include <string_view>

namespace veltrix::commands::project::yaml_scalar {

// Whether the rest of a key's line (after its colon and the blanks after it) opens a block
// scalar: `|` or `>`, an indentation digit and a chomping sign in either order, a comment.
bool opens_block(std::string_view rest_of_line);

// The text a value stands for. `value` runs from after its key's colon and blanks to the end of
// the entry: the rest of the key's line, then the indented lines (and empty lines between them)
// that belong to it.
std::string read(std::string_view value);

}  // namespace veltrix::commands::project::yaml_scalar
