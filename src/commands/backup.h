// Backup of a project's openspec/ folder: export to a ZIP the user chose, import from one (after
// saving the current folder under ~/.veltrix/backups/), and the proposed export file name.
// Import swaps the new content in only once the whole archive has been extracted and checked, so
// a failed import leaves openspec/ as it was, and one whose process ended part-way is finished or
// undone by the next import before anything else.
#pragma once

#include <string>

#include "util/fs_path.h"
#include "util/result.h"

namespace veltrix::commands::backup {

Status export_openspec(const FsPath& project_path, const FsPath& target_path);
Status import_openspec(const FsPath& project_path, const FsPath& zip_path);
// What an import whose process ended part-way left: finished when the old contents of openspec/
// had all been moved out, undone otherwise. Every import runs it first, under the project's lock
// (a live import's staging would look the same).
Status finish_interrupted_import(const FsPath& project_path);
std::string get_default_export_filename(const FsPath& project_path);

}  // namespace veltrix::commands::backup
