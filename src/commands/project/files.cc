#include "commands/project/files.h"

#include "util/fs.h"

namespace veltrix::commands::project {

Result<std::string> read_file(const std::string& file_path) { return fs::read_text(file_path); }

Status write_file(const std::string& file_path, const std::string& content) {
  return fs::write_atomic(file_path, content);
}

Result<json::Json> cmd_read_file(const app::Args& args, app::AppHandle&) {
  auto r = read_file(args.text("filePath"));
  if (!r.ok()) return std::move(r).take_error();
  return json::Json(std::move(*r));
}

Result<json::Json> cmd_write_file(const app::Args& args, app::AppHandle&) {
  auto st = write_file(args.text("filePath"), args.text("content"));
  if (!st.ok()) return std::move(st).take_error();
  return json::Json(nullptr);
}

}  // namespace veltrix::commands::project
