#include "app/index_commands.h"

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>

#include "db/connection.h"
#include "db/schema.h"
#include "db/sync.h"
#include "util/dir_scan.h"
#include "util/fs.h"
#include "util/json.h"
#include "util/log.h"
#include "util/serial_worker.h"

namespace veltrix::app {

namespace {

// Index starts run one at a time on their own thread, in call order. A start that is still queued
// when a newer start or a close is asked for would only build an index nobody reads next: it is
// dropped without touching the database, but still answers its one event, because the page
// matches the events to its starts in order.
struct IndexStarts {
  std::mutex mu;
  uint64_t asked = 0;                            // starts and closes asked for so far; guarded by mu
  std::function<void(const std::string&)> hook;  // guarded by mu
  util::SerialWorker* worker = nullptr;          // made by the first start; guarded by mu
};

IndexStarts& INDEX_STARTS() {
  static IndexStarts* starts = new IndexStarts();
  return *starts;
}

// The one active watcher. Never destroyed, so nothing joins a watcher thread while the process exits.
struct WatcherSlot {
  std::mutex mu;
  std::unique_ptr<watch::Watcher> watcher;
  watch::Options options;
};

WatcherSlot& WATCHER() {
  static WatcherSlot* slot = new WatcherSlot();
  return *slot;
}

bool is_markdown_path(const std::string& path) {
  // The extension views the name, so the name must outlive it.
  const std::string name = fs::file_name(path);
  auto ext = fs::extension(name);
  return ext && *ext == "md";
}

}  // namespace

void search_db_init_thread(const std::string& project_path, AppHandle& app) {
  auto& db = db::DB_MANAGER();
  std::string status = "error";
  auto fresh = db.init(project_path);
  if (fresh.ok()) {
    // A kept database is synchronised too: files edited, added or deleted while the project was
    // closed would otherwise answer their old text until touched again. The modification-second
    // skip leaves unchanged files' rows alone, so this costs little more than reading them.
    auto synced = db.with_connection_for(project_path, [&](db::Connection& conn) -> Result<int64_t> {
      auto n = db::SyncManager::full_sync(conn, project_path);
      // Only a build that got through may be trusted by the next start.
      if (n.ok() && *fresh) VELTRIX_TRY(db::schema::mark_complete(conn));
      return n;
    });
    if (synced.ok()) status = "ready";
  }
  app.emit("search-db-ready", json::Json(status));
}

void set_index_start_hook(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(INDEX_STARTS().mu);
  INDEX_STARTS().hook = std::move(hook);
}

void start_index(const FsPath& project_path, AppHandle& app) {
  IndexStarts& starts = INDEX_STARTS();
  AppHandle* handle = &app;
  try {
    std::lock_guard lock(starts.mu);
    // Never destroyed, like the detached thread it replaces: the process may end mid-start.
    if (!starts.worker) starts.worker = new util::SerialWorker();
    const uint64_t mine = ++starts.asked;
    starts.worker->post([project_path, handle, mine, &starts] {
      std::function<void(const std::string&)> hook;
      bool superseded;
      {
        std::lock_guard lock(starts.mu);
        superseded = starts.asked != mine;
        hook = starts.hook;
      }
      if (superseded) {
        handle->emit("search-db-ready", json::Json("error"));
        return;
      }
      if (hook) hook(project_path);
      search_db_init_thread(project_path, *handle);
    });
  } catch (const std::system_error&) {
    // No thread, no index: the page hears "error" at once.
    app.emit("search-db-ready", json::Json("error"));
  }
}

void wait_for_index_starts() {
  util::SerialWorker* worker;
  {
    std::lock_guard lock(INDEX_STARTS().mu);
    worker = INDEX_STARTS().worker;
  }
  if (!worker) return;
  // Jobs run in order, so this one runs after every start posted before it.
  std::promise<void> done;
  worker->post([&done] { done.set_value(); });
  done.get_future().wait();
}

void handle_watch_events(AppHandle& app, const std::string& project_path,
                         const Result<std::vector<watch::Event>>& burst) {
  if (!burst.ok()) return;
  auto handled = [](const watch::Event& e) {
    return e.kind == watch::EventKind::create || e.kind == watch::EventKind::modify ||
           e.kind == watch::EventKind::remove || (e.kind == watch::EventKind::other && e.rescan);
  };
  size_t events = 0;
  bool touches_index = false;
  for (const watch::Event& e : *burst) {
    if (!handled(e)) continue;
    ++events;
    touches_index = touches_index || e.rescan || e.folder ||
                    std::any_of(e.paths.begin(), e.paths.end(), [](const auto& p) { return is_markdown_path(p); });
  }
  if (events == 0) return;
  if (touches_index) {
    (void)db::DB_MANAGER().with_connection_for(project_path, [&](db::Connection& conn) -> Status {
      // One transaction for the burst: committing each file by itself costs a disk sync apiece.
      bool own = conn.exec("BEGIN").ok();
      for (const watch::Event& event : *burst) {
        if (!handled(event)) continue;
        if (event.kind == watch::EventKind::other) {
          // Events were lost: only reading the whole tree again brings the index back in line.
          (void)db::SyncManager::full_sync(conn, project_path);
          continue;
        }
        for (const std::string& path : event.paths) {
          if (event.kind == watch::EventKind::remove && event.folder) {
            (void)db::SyncManager::delete_folder(conn, project_path, path);
            continue;
          }
          if (!is_markdown_path(path)) continue;
          if (event.kind == watch::EventKind::remove) {
            (void)db::SyncManager::delete_file(conn, project_path, path);
            continue;
          }
          auto type = db::SyncManager::get_doc_type(project_path, path);
          if (!type) continue;
          // An event is evidence of change even when the modification second is the stored one.
          (void)db::SyncManager::sync_file(conn, project_path, path, *type, db::Reread::always);
        }
      }
      if (own && !conn.exec("COMMIT").ok()) (void)conn.exec("ROLLBACK");
      return ok_status();
    });
  }
  for (size_t i = 0; i < events; ++i) app.emit("openspec-changed", json::Json(nullptr));
}

void handle_watch_event(AppHandle& app, const std::string& project_path, const Result<watch::Event>& delivered) {
  if (!delivered.ok()) return;
  handle_watch_events(app, project_path, Result<std::vector<watch::Event>>(std::vector<watch::Event>{*delivered}));
}

void set_watcher_options(const watch::Options& options) {
  std::lock_guard lock(WATCHER().mu);
  WATCHER().options = options;
}

void stop_file_watcher() {
  std::unique_ptr<watch::Watcher> old;
  {
    std::lock_guard lock(WATCHER().mu);
    old = std::move(WATCHER().watcher);
  }
  // Dropped outside the lock: its thread may be waiting for the index, never for this slot.
}

Status start_file_watcher(AppHandle& app, const FsPath& project_path) {
  std::string dir = fs::join(project_path, "openspec");
  if (!fs::exists(dir)) return ok_status();
  stop_file_watcher();
  AppHandle* handle = &app;
  watch::Options options;
  {
    std::lock_guard lock(WATCHER().mu);
    options = WATCHER().options;
  }
  auto created = watch::Watcher::create_for_bursts(
      [handle, project_path](const Result<std::vector<watch::Event>>& burst) {
        handle_watch_events(*handle, project_path, burst);
      },
      options);
  if (!created.ok()) return std::move(created).take_error();
  std::unique_ptr<watch::Watcher> watcher = std::move(*created);
  VELTRIX_TRY(watcher->watch_recursive(dir));
  std::unique_ptr<watch::Watcher> replaced;
  {
    std::lock_guard lock(WATCHER().mu);
    replaced = std::move(WATCHER().watcher);
    WATCHER().watcher = std::move(watcher);
  }
  return ok_status();
}

void close_search_db() {
  {
    // Starts still queued would open the index again for a project nobody has open.
    std::lock_guard lock(INDEX_STARTS().mu);
    ++INDEX_STARTS().asked;
  }
  db::DB_MANAGER().close();
}

}  // namespace veltrix::app
