#include "commands/project/memos.h"

#include "commands/project/confine.h"
#include "commands/project/veltrix_dir.h"
#include "util/fs.h"
#include "util/json.h"

namespace veltrix::commands::project {

json::Json TodoItem::to_json() const {
  json::Json j = json::Json::object();
  j["id"] = id;
  j["text"] = text;
  j["completed"] = completed;
  j["created_at"] = created_at;
  j["order"] = order;
  return j;
}

// Members are read in a fixed order, and the first failure is returned as it is; an absent order
// leaves the item's default of 0.
Result<TodoItem> TodoItem::from_json(const json::Json& v) {
  auto rec = json::Record::open(v, "TodoItem", {"id", "text", "completed", "created_at", "order"});
  if (!rec.ok()) return std::move(rec).take_error();
  TodoItem item;
  auto id = rec->text("id");
  if (!id.ok()) return std::move(id).take_error();
  item.id = std::move(*id);
  auto text = rec->text("text");
  if (!text.ok()) return std::move(text).take_error();
  item.text = std::move(*text);
  auto completed = rec->boolean("completed");
  if (!completed.ok()) return std::move(completed).take_error();
  item.completed = *completed;
  auto created_at = rec->u64("created_at");
  if (!created_at.ok()) return std::move(created_at).take_error();
  item.created_at = *created_at;
  // Optional, but a present null is a value of the wrong type, not a missing member.
  if (rec->find("order")) {
    auto order = rec->i32("order");
    if (!order.ok()) return std::move(order).take_error();
    item.order = *order;
  }
  return item;
}

json::Json TodosData::to_json() const {
  json::Json j = json::Json::object();
  j["todos"] = json::records(todos);
  return j;
}

Result<TodosData> TodosData::from_json(const json::Json& v) {
  auto rec = json::Record::open(v, "TodosData", {"todos"});
  if (!rec.ok()) return std::move(rec).take_error();
  auto list = rec->required("todos");
  if (!list.ok()) return std::move(list).take_error();
  auto items = json::record_list<TodoItem>(**list);
  if (!items.ok()) return std::move(items).take_error();
  return TodosData{std::move(*items)};
}

std::string todos_path(const std::string& project_path) { return fs::join(veltrix_dir(project_path), "todos.json"); }

Result<std::vector<TodoItem>> get_todos(const FsPath& project_path) {
  const std::string path = todos_path(project_path);
  // Only a missing file counts as an empty list; a file that exists but cannot be read or decoded
  // is an error.
  if (!fs::exists(path)) return std::vector<TodoItem>{};
  auto text = fs::read_text(path);
  if (!text.ok()) return std::move(text).take_error();
  auto data = json::decode_text(*text, TodosData::from_json);
  if (!data.ok()) return std::move(data).take_error();
  return std::move(data->todos);
}

Status save_todos(const FsPath& project_path, const std::vector<TodoItem>& todos) {
  const std::string dir = veltrix_dir(project_path);
  confine::Disk disk(project_path);
  // All three places are checked before the first is touched.
  VELTRIX_TRY(disk.check(dir));
  VELTRIX_TRY(disk.check(todos_path(project_path)));
  VELTRIX_TRY(disk.check(fs::join(project_path, ".gitignore")));
  // Made only when absent, and only after all three checks above have passed.
  if (!fs::exists(dir)) VELTRIX_TRY(disk.create_dirs(dir));
  // Runs before the write, so a failure here returns early and leaves the stored list untouched.
  VELTRIX_TRY(ensure_veltrix_in_gitignore(project_path));
  // The whole file is rewritten from the given list, pretty-printed; nothing is merged with what
  // was stored.
  return disk.write(todos_path(project_path), json::pretty(TodosData{todos}.to_json()));
}

}  // namespace veltrix::commands::project
