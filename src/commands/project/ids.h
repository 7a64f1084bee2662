// Ids the page sends for changes and archived changes name one folder under the project's
// openspec/ tree. Anything that could reach another folder is treated as not existing.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "util/fs_path.h"
#include "util/result.h"

namespace veltrix::commands::project {

// One plain path component: not empty, not "." or "..", no "/" and no NUL.
bool is_plain_component(std::string_view name);

// A change id: a plain component that is not the archive folder itself.
bool is_valid_change_id(std::string_view id);

// An archived change's id: a plain component.
inline bool is_valid_archived_id(std::string_view id) { return is_plain_component(id); }

// An id with its validity decided once, when it is made. One that names no folder still reaches
// its command, which answers it in its own words as a change that does not exist; only a NUL is
// refused on the way in, as in any path.
template <bool (*IsValid)(std::string_view)>
class Id {
 public:
  Id() = default;
  Id(std::string text) : text_(std::move(text)), valid_(IsValid(text_)) {}
  Id(const char* text) : Id(std::string(text)) {}

  static Result<Id> from_page(std::string text) {
    VELTRIX_TRY(refuse_nul(text));
    return Id(std::move(text));
  }

  const std::string& str() const { return text_; }
  // Text wherever text is taken, so the function's body reads it as before.
  operator const std::string&() const { return text_; }
  operator std::string_view() const { return text_; }
  bool valid() const { return valid_; }

 private:
  std::string text_;
  bool valid_ = false;
};

using ChangeId = Id<&is_valid_change_id>;
using ArchivedId = Id<&is_valid_archived_id>;

}  // namespace veltrix::commands::project
