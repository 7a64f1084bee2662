/*
 * Runs posted jobs on one thread of its own. post() appends under the mutex and wakes loop(),
 * which takes jobs from the front one at a time and runs each outside the lock, so a slow job
 * never blocks posting. stop() sets the shared stopping flag and clears the queue, after which
 * post() drops new jobs and loop() returns.
 */
#include "util/serial_worker.h"

#include <cstdio>
#include <exception>

namespace veltrix::util {

SerialWorker::SerialWorker() : thread_([this] { loop(); }) {}

SerialWorker::~SerialWorker() { stop(); }

void SerialWorker::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void SerialWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_one();
  // A job that calls stop() runs on this very thread, which cannot join itself, so the join is
  // skipped there.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void SerialWorker::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // An exception leaving a thread ends the process; this one is only a safety net.
    try {
      job();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "veltrix: a queued job failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "veltrix: a queued job failed\n");
    }
  }
}

}  // namespace veltrix::util
