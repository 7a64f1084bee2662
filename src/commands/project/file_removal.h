// Deleting agent files without ever following a symbolic link: a link is removed itself, and a
// folder's contents are removed through descriptors opened with O_NOFOLLOW, so a link inside a
// removed folder can never lead the deletion elsewhere.
#pragma once

#include <string>

namespace veltrix::commands::project {

// A folder (followed links count, as "is a folder" does) goes with everything in it, a regular
// file is deleted, a link to either is unlinked; anything else, or nothing, is left. Failures
// are ignored: callers treat removal as best effort. A path whose real place lies outside the
// project at `root` is left.
void remove_path_no_follow(const std::string& root, const std::string& path);

}  // namespace veltrix::commands::project
