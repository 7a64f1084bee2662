// The per-user preferences file `~/.veltrix/preferences.json` and its one setting, the path of
// the last backup. Read and changed through two commands; always written whole.
#pragma once

#include <optional>
#include <string>

#include "util/json_fwd.h"
#include "util/result.h"

namespace veltrix::commands::backup {

struct Preferences {
  std::optional<std::string> last_backup_path;

  json::Json to_json() const;
  static Result<Preferences> from_json(const json::Json& v);
};

// `~/.veltrix/preferences.json`; "Could not determine home directory" without a home.
Result<std::string> get_preferences_path();

// The stored preferences; the defaults when there is no file.
Result<Preferences> get_preferences();
// Sets one key ("last_backup_path"; an empty value clears it). A file that does not parse is
// replaced by a well-formed one; an unknown key writes nothing.
Status set_preference(const std::string& key, const std::string& value);

}  // namespace veltrix::commands::backup
