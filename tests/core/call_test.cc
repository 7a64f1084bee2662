#include "core/call.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "app/fake_app.h"
#include "util/json.h"

namespace veltrix::core {
namespace {

using app::testing::Answers;
using json::Json;

static_assert(!std::is_copy_constructible_v<Reply> && !std::is_copy_assignable_v<Reply>);
static_assert(std::is_nothrow_move_constructible_v<Reply> && std::is_nothrow_move_assignable_v<Reply>);

const std::string kDropped = "err command cmd failed with an internal error: no answer was given";

// Whatever its owner does with it, a reply gives exactly one answer, by the time it is gone.
TEST(Reply, AnswersExactlyOnceWhateverItsOwnerDoes) {
  struct Case {
    const char* what;
    std::function<void(Reply)> owner;
    std::string answer;
  };
  const Case cases[] = {
      {"answered",
       [](Reply r) {
         r.ok(Json{{"a", 1}});
       },
       R"(ok {"a":1})"},
      {"refused", [](Reply r) { r.err("no such thing"); }, "err no such thing"},
      {"a success", [](Reply r) { r.status(ok_status()); }, "ok null"},
      {"a failure", [](Reply r) { r.status(make_error("disk full")); }, "err disk full"},
      {"answered twice: the first stands",
       [](Reply r) {
         r.ok(1);
         r.ok(2);
         r.err("late");
       },
       "ok 1"},
      {"dropped unanswered", [](Reply) {}, kDropped},
      {"moved on, then dropped", [](Reply r) { Reply kept = std::move(r); }, kDropped},
      {"moved on, answered there",
       [](Reply r) {
         Reply kept = std::move(r);
         kept.ok("there");
       },
       R"(ok "there")"},
      {"unwound past by an exception",
       [](Reply r) {
         try {
           Reply inside = std::move(r);
           throw std::runtime_error("slip");
         } catch (const std::runtime_error&) {
         }
       },
       kDropped},
      {"answered on another thread",
       [](Reply r) { std::thread([r = std::move(r)]() mutable { r.ok("from afar"); }).join(); }, R"(ok "from afar")"},
  };
  for (const auto& c : cases) {
    Answers answers;
    c.owner(answers.reply());
    EXPECT_EQ(answers.given(), std::vector<std::string>{c.answer}) << c.what;
  }
}

TEST(Reply, IsOwedUntilItAnswersAndAMovedFromOneOwesNothing) {
  Answers answers;
  Reply first = answers.reply();
  EXPECT_TRUE(first.owed());
  Reply second = std::move(first);
  EXPECT_FALSE(first.owed());  // NOLINT(bugprone-use-after-move): what a move leaves behind
  first.ok("ignored");         // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(answers.given().empty());
  second.ok("kept");
  EXPECT_FALSE(second.owed());
  EXPECT_EQ(answers.given(), std::vector<std::string>{R"(ok "kept")"});
}

// Assigning over a reply that still owes answers it first; the one moved in keeps its own call.
TEST(Reply, AssignedOverWhileOwedAnswersTheInternalError) {
  Answers replaced;
  Answers moved_in;
  Reply r = replaced.reply("old");
  r = moved_in.reply("new");
  EXPECT_EQ(replaced.given(),
            std::vector<std::string>{"err command old failed with an internal error: no answer was given"});
  EXPECT_TRUE(moved_in.given().empty());
  EXPECT_EQ(r.command(), "new");
  r = Reply();
  EXPECT_EQ(moved_in.given(),
            std::vector<std::string>{"err command new failed with an internal error: no answer was given"});
}

// A sink that fails has still had the answer: the reply does not answer again as it goes.
TEST(Reply, ASinkThatThrowsHasHadItsOneAnswer) {
  int calls = 0;
  {
    Reply r("cmd", [&](const Result<Json>&) {
      ++calls;
      throw std::runtime_error("sink broke");
    });
    EXPECT_THROW(r.ok(1), std::runtime_error);
    EXPECT_FALSE(r.owed());
  }
  EXPECT_EQ(calls, 1);
  // Dropped with a sink that throws: the destructor swallows it.
  {
    Reply r("cmd", [&](const Result<Json>&) {
      ++calls;
      throw std::runtime_error("again");
    });
  }
  EXPECT_EQ(calls, 2);
}

TEST(Reply, InternalErrorText) {
  EXPECT_EQ(internal_error_text("list_specs", "disk on fire"),
            "command list_specs failed with an internal error: disk on fire");
}

}  // namespace
}  // namespace veltrix::core
