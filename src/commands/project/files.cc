#include "commands/project/files.h"

#include "app/answer.h"
#include "util/fs.h"

namespace veltrix::commands::project {

Result<std::string> read_file(const std::string& file_path) { return fs::read_text(file_path); }

Status write_file(const std::string& file_path, const std::string& content) {
  return fs::write_atomic(file_path, content);
}

Result<json::Json> cmd_read_file(const app::Args& args, app::AppHandle&) {
  return app::answer(read_file(args.text("filePath")));
}

Result<json::Json> cmd_write_file(const app::Args& args, app::AppHandle&) {
  return app::answer(write_file(args.text("filePath"), args.text("content")));
}

}  // namespace veltrix::commands::project
