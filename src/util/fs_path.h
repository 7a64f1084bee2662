// A path the page names: a project, a file, a folder or archive to write. Its decoder refuses text
// the file calls would misread; the app's own paths convert as they are, unchecked.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "util/result.h"

namespace veltrix {

class FsPath {
 public:
  FsPath() = default;
  FsPath(std::string text) : text_(std::move(text)) {}
  FsPath(const char* text) : text_(text) {}

  // The page's text, refused when it holds a NUL or a name listed in its lossy form that could
  // stand for another entry as well.
  static Result<FsPath> from_page(std::string text);

  const std::string& str() const { return text_; }
  // Text wherever text is taken, so the function's body reads it as before.
  operator const std::string&() const { return text_; }
  operator std::string_view() const { return text_; }

 private:
  std::string text_;
};

// "a path may not contain a NUL character" when `text` holds one: the system's file calls would
// stop at the NUL and act on a shorter path.
Status refuse_nul(std::string_view text);

}  // namespace veltrix
