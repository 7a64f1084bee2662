// One thread of its own that runs posted jobs one at a time, in the order they were posted.
// Callers that must not wait (the window's main loop) hand their work here and get on; the
// jobs themselves need no locks against each other. post() is safe from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace veltrix::util {

class SerialWorker {
 public:
  using Job = std::function<void()>;

  SerialWorker();
  ~SerialWorker();  // stop()
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues a job. After stop() jobs are dropped. A job that throws is ended there and the
  // worker goes on with the next one; jobs should answer their own failures.
  void post(Job job);

  // Lets the running job finish, drops the ones still queued, and joins the thread.
  void stop();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace veltrix::util
