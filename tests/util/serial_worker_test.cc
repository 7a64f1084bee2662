#include "util/serial_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <vector>

namespace veltrix::util {
namespace {

// Jobs posted from several threads run one at a time; those of one poster keep its order.
TEST(SerialWorker, RunsJobsOneAtATimeInPostedOrder) {
  SerialWorker worker;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::vector<int> seen[4];  // touched only by jobs, which never overlap
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i)
        worker.post([&, t, i] {
          if (running.fetch_add(1) != 0) overlapped = true;
          seen[t].push_back(i);
          running.fetch_sub(1);
        });
    });
  for (auto& p : posters) p.join();
  std::promise<void> drained;
  worker.post([&] { drained.set_value(); });
  drained.get_future().wait();
  EXPECT_FALSE(overlapped);
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(s[i], i);
  }
}

TEST(SerialWorker, AThrowingJobDoesNotStopTheNext) {
  SerialWorker worker;
  std::promise<int> after;
  worker.post([] { throw std::runtime_error("slip"); });
  worker.post([] { throw 7; });
  worker.post([&] { after.set_value(1); });
  EXPECT_EQ(after.get_future().get(), 1);
}

// Stopping lets the running job end, drops what is queued, and later posts are ignored.
TEST(SerialWorker, StopFinishesTheRunningJobAndDropsTheRest) {
  SerialWorker worker;
  std::promise<void> started;
  std::atomic<bool> finished{false};
  std::atomic<int> later{0};
  worker.post([&] {
    started.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  });
  for (int i = 0; i < 10; ++i) worker.post([&] { ++later; });
  started.get_future().wait();
  worker.stop();
  EXPECT_TRUE(finished);
  EXPECT_EQ(later, 0);
  worker.post([&] { ++later; });
  EXPECT_EQ(later, 0);
}

}  // namespace
}  // namespace veltrix::util
