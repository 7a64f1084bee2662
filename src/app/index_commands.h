// The commands that keep the project's search index current: the index start on a background
// thread ("search-db-ready"), the file watcher whose handler updates the index and tells the page
// ("openspec-changed"), and closing the index. Index starts run one at a time, in the order they
// were called, so the database installed last and every synchronisation belong to the project
// started last, and no start deletes a file another has just built.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "util/app_handle.h"
#include "util/fs_path.h"
#include "util/result.h"
#include "watch/watcher.h"

namespace veltrix::app {

// The body of one index start: init, a full synchronisation (of a new or a kept database), then
// the event with "ready" or "error".
void search_db_init_thread(const std::string& project_path, AppHandle& app);

// One watcher delivery for the project: index updates of the Markdown files it names (only while
// the index serves this project), then "openspec-changed" for create, modify and remove events.
void handle_watch_event(AppHandle& app, const std::string& project_path, const Result<watch::Event>& event);

// A burst of deliveries, in order: all their index updates in one transaction, then one
// "openspec-changed" for each create, modify and remove event.
void handle_watch_events(AppHandle& app, const std::string& project_path,
                         const Result<std::vector<watch::Event>>& burst);

// How the watcher started by start_file_watcher is set up (tests limit its watches).
void set_watcher_options(const watch::Options& options);

// Queues search_db_init_thread on the index thread, after every start called before it. A start
// still queued when a newer start or close_search_db is called is dropped without touching the
// index and sends "search-db-ready" with "error".
void start_index(const FsPath& project_path, AppHandle& app);

// Called on the index thread with the project path as each start that is not dropped begins,
// before it touches the index (tests hold a start there or count them); empty for none.
void set_index_start_hook(std::function<void(const std::string&)> hook);

// Blocks until every index start called so far has finished (tests and benchmarks).
void wait_for_index_starts();

Status start_file_watcher(AppHandle& app, const FsPath& project_path);
void stop_file_watcher();

// Closes the search index (the page's project was closed) and drops the starts still queued.
void close_search_db();

}  // namespace veltrix::app
