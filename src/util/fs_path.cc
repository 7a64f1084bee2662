#include "util/fs_path.h"

#include "util/fs.h"

namespace veltrix {

Status refuse_nul(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return make_error("a path may not contain a NUL character");
  return ok_status();
}

Result<FsPath> FsPath::from_page(std::string text) {
  VELTRIX_TRY(refuse_nul(text));
  // A name listed in its lossy form must not act on another entry literally so named.
  if (auto alias = fs::lossy_alias(text)) return make_error(fs::lossy_alias_text(*alias));
  return FsPath(std::move(text));
}

}  // namespace veltrix
