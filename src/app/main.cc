// The process entry: resolve the launch argument first, build the application context on a
// thread with a large stack, then hand over to the desktop shell.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/context.h"
#include "core/launch_arg.h"
#include "shell/app.h"
#include "util/json.h"

namespace {

struct ContextJob {
  std::optional<veltrix::Result<veltrix::core::AppContext>> result;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  job->result.emplace(veltrix::app::build_context());
  return nullptr;
}

// The window's two doors, one dispatcher: the page's commands and the shell's own services.
void run_page_command(const std::string& name, const veltrix::json::Json& args, veltrix::AppHandle& app,
                      veltrix::core::Reply reply) {
  veltrix::app::dispatch(veltrix::app::command_table(), name, args, app, std::move(reply));
}

void run_shell_service(const std::string& name, const veltrix::json::Json& args, veltrix::AppHandle& app,
                       veltrix::core::Reply reply) {
  veltrix::app::dispatch(veltrix::app::service_table(), name, args, app, std::move(reply));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // "--automation" is the driver's flag, not an argument of ours; honoured only when WebKit's
  // driver started us (it sets the inspector server address).
  bool automation = false;
  std::vector<std::string> own_args;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0 && args[i] == "--automation") {
      automation = true;
      continue;
    }
    own_args.push_back(args[i]);
  }
  automation = automation && std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;

  veltrix::core::init_initial_project_path(own_args);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  ContextJob job;
  int rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    return 101;
  }
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    std::fprintf(stderr, "the generated context panicked during creation: %s\n",
                 job.result ? job.result->error().c_str() : "no context");
    return 101;
  }

  veltrix::shell::Options options;
  options.automation = automation;
  options.run_command = run_page_command;
  options.run_service = run_shell_service;
  return veltrix::shell::run(job.result->value(), options, own_args);
}
