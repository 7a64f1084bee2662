// The project's memo list, stored whole in `<project>/.veltrix/todos.json`. The page makes the
// ids, times and order numbers and decides the order; the store keeps the list exactly as given
// and neither checks nor sorts it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/fs_path.h"
#include "util/json_fwd.h"
#include "util/result.h"

namespace veltrix::commands::project {

struct TodoItem {
  std::string id;
  std::string text;
  bool completed = false;
  uint64_t created_at = 0;  // Unix seconds
  int32_t order = 0;        // 0 when the record leaves it out

  json::Json to_json() const;
  static Result<TodoItem> from_json(const json::Json& v);
  bool operator==(const TodoItem&) const = default;
};

struct TodosData {
  std::vector<TodoItem> todos;

  json::Json to_json() const;
  static Result<TodosData> from_json(const json::Json& v);
};

// `<project>/.veltrix/todos.json`.
std::string todos_path(const std::string& project_path);

// The stored list in file order; the empty list when there is no file.
Result<std::vector<TodoItem>> get_todos(const FsPath& project_path);
// Replaces the stored list; the project's `.gitignore` learns ".veltrix/" first.
Status save_todos(const FsPath& project_path, const std::vector<TodoItem>& todos);

}  // namespace veltrix::commands::project
