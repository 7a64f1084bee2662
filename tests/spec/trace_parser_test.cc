/*
 * Exercises the trace-block helpers. generate_trace_block renders a source name, a date and lists
 * of code and test paths as an HTML comment. classify_files splits changed paths into code and
 * tests, dropping some. inject_trace_block places a block after one requirement's body in markdown
 * spec text, and parse_trace_blocks reads the blocks back, grouped under their requirement
 * headings. The round-trip test chains all four, so a format change in the generator must be
 * matched in the parser. The batch test pins inject_trace_blocks to the result of calling
 * inject_trace_block once per name, in order.
 */
#include "spec/trace_parser.h"

#include <gtest/gtest.h>

#include "util/json.h"

namespace veltrix::spec {
namespace {

// An empty list gets no heading at all. Code comes before tests, each path sits on its own "  - "
// line, and with both lists empty only source and updated remain.
TEST(TraceParser, GeneratesTheCommentFormat) {
  EXPECT_EQ(generate_trace_block("add-login", {"src/login.ts"}, {}, "2025-01-31"),
            "<!-- @trace\nsource: add-login\nupdated: 2025-01-31\ncode:\n  - src/login.ts\n-->");
  EXPECT_EQ(generate_trace_block("c", {}, {"a.test.ts", "b_test.go"}, "2024-12-01"),
            "<!-- @trace\nsource: c\nupdated: 2024-12-01\ntests:\n  - a.test.ts\n  - b_test.go\n-->");
  EXPECT_EQ(generate_trace_block("c", {"x", "y"}, {"t"}, "2024-12-01"),
            "<!-- @trace\nsource: c\nupdated: 2024-12-01\ncode:\n  - x\n  - y\ntests:\n  - t\n-->");
  EXPECT_EQ(generate_trace_block("c", {}, {}, "2024-12-01"), "<!-- @trace\nsource: c\nupdated: 2024-12-01\n-->");
}

// Each path lands in code, in tests or in neither. The expected lists keep input order, and
// matching is case-sensitive, as "Src/App.TEST.ts" staying code shows.
TEST(TraceParser, ClassifiesFiles) {
  const std::vector<std::string> paths = {
      "src/app.ts",             // code
      "src/app.test.ts",        // test suffix
      "pkg/x_test.go",          // test suffix
      "src/test/helper.c",      // /test/
      "web/__tests__/a.js",     // /__tests__/
      "tests/util.c",           // no leading "/" before tests/: code
      "lib/test_utils.py",      // /test_
      "app/FooTest.java",       // suffix
      ".claude/commands/x.md",  // agent folder: dropped
      "sub/.claude/keep.md",    // agent folder only at the start: code
      "yarn.lock",              // dropped
      "deep/dir/.env",          // dropped
      "config.env",             // dropped (plain suffix)
      "Cargo.lock",             // dropped
      "docs/spec/readme.md",    // /spec/
      "Src/App.TEST.ts",        // case-sensitive: code
  };
  auto c = classify_files(paths);
  // Only four paths stay code. "tests/util.c" lacks the "/" that a test folder marker needs, and
  // the .claude folder drops a path only when it starts the path.
  EXPECT_EQ(c.code, (std::vector<std::string>{"src/app.ts", "tests/util.c", "sub/.claude/keep.md", "Src/App.TEST.ts"}));
  // The "/spec/" segment makes the markdown file under docs a test, just as the suffix and folder
  // markers do.
  EXPECT_EQ(c.tests,
            (std::vector<std::string>{"src/app.test.ts", "pkg/x_test.go", "src/test/helper.c", "web/__tests__/a.js",
                                      "lib/test_utils.py", "app/FooTest.java", "docs/spec/readme.md"}));
}

// A name with a line break or "-->" would write its own lines (a requirement heading, the end of
// the comment) into the main spec.
TEST(TraceParser, NamesABlockCannotHoldAreLeftOut) {
  // A line feed, a carriage return or "-->" drops the path from both lists, whichever list its
  // other markers point to.
  const std::vector<std::string> paths = {"src/a\n### Requirement: Injected", "src/b-->x.ts", "src/c\r.ts",
                                          "tests/d\n.test.ts", "src/ok.ts"};
  auto c = classify_files(paths);
  EXPECT_EQ(c.code, (std::vector<std::string>{"src/ok.ts"}));
  EXPECT_TRUE(c.tests.empty());
  // The generator filters the same names itself. Once the only test path is dropped, the tests
  // heading is left out too.
  EXPECT_EQ(
      generate_trace_block("c", {"src/a\n### Requirement: Injected", "src/ok.ts"}, {"t-->.test.ts"}, "2025-01-01"),
      "<!-- @trace\nsource: c\nupdated: 2025-01-01\ncode:\n  - src/ok.ts\n-->");
}

// The block gets one blank line before it and one after. The output is joined with "\n", has no
// final line feed and loses its carriage returns.
TEST(TraceParser, InjectsAfterTheRequirementBody) {
  const std::string block = "<!-- @trace\nsource: c\nupdated: 2025-01-01\n-->";
  struct Case {
    const char* what;
    std::string text, requirement, expected;
  };
  // Name matching is exact and case-sensitive, so "a" misses "A". Extra spaces or a tab around the
  // heading words are tolerated, and only the first match is used. Lines inside ``` or ~~~ fences
  // are body text. Outside fences, a "---" line, a "#" or "##" heading or the next requirement
  // heading ends the body.
  const Case cases[] = {
      {"before the separator", "## Requirements\n### Requirement: A\nbody\n\n---\n### Requirement: B\nb\n", "A",
       "## Requirements\n### Requirement: A\nbody\n\n\n" + block + "\n\n---\n### Requirement: B\nb"},
      {"last requirement: at the end", "### Requirement: A\na\n### Requirement: B\nb\r\n", "B",
       "### Requirement: A\na\n### Requirement: B\nb\n\n" + block},
      {"before the next requirement, after earlier blocks; only the first match",
       "###  Requirement:  A \n<!-- @trace\nsource: old\n-->\n###\tRequirement: B\n### Requirement: A\n", "A",
       "###  Requirement:  A \n<!-- @trace\nsource: old\n-->\n\n" + block +
           "\n\n###\tRequirement: B\n### Requirement: A"},
      {"no match: lines re-joined without CR and final line feed", "### Requirement: A\r\nx\r\n\r\n", "a",
       "### Requirement: A\nx\n"},
      {"a later ## section ends the last requirement", "### Requirement: A\na\n\n## Notes\nnote\n", "A",
       "### Requirement: A\na\n\n\n" + block + "\n\n## Notes\nnote"},
      {"a later # heading ends it too", "### Requirement: A\na\n# Appendix\n", "A",
       "### Requirement: A\na\n\n" + block + "\n\n# Appendix"},
      {"but not a # line inside fenced code", "### Requirement: A\n```sh\n# install\nmake\n```\n## Notes\n", "A",
       "### Requirement: A\n```sh\n# install\nmake\n```\n\n" + block + "\n\n## Notes"},
      {"a requirement heading and a --- line inside fenced code are body text",
       "### Requirement: A\n```md\n### Requirement: B\n---\n```\n### Requirement: B\nb\n", "B",
       "### Requirement: A\n```md\n### Requirement: B\n---\n```\n### Requirement: B\nb\n\n" + block},
      {"so the body of the requirement before it goes on past the fence",
       "### Requirement: A\n~~~\n### Requirement: B\n~~~\n### Requirement: B\nb\n", "A",
       "### Requirement: A\n~~~\n### Requirement: B\n~~~\n\n" + block + "\n\n### Requirement: B\nb"},
      {"a bare heading never matches; one with a trailing space has an empty name",
       "### Requirement:\n### Requirement: \nx\n", "", "### Requirement:\n### Requirement: \nx\n\n" + block},
      {"U+180E is not white space between ### and Requirement", "###\u180ERequirement: A\nx\n", "A",
       "###\u180ERequirement: A\nx"},
  };
  // With no match the text is still rebuilt line by line: "A\r\nx\r\n\r\n" comes back as "A\nx\n",
  // with the CRs gone and the last line feed dropped.
  for (const auto& c : cases) EXPECT_EQ(inject_trace_block(c.text, c.requirement, block), c.expected) << c.what;
}

// A block before the first requirement heading ("early") goes to the first requirement that
// follows. With no requirement at all, as in the orphan case at the end, it is dropped.
TEST(TraceParser, ParsesBlocksByRequirement) {
  // Markers and keys tolerate indentation and extra spaces, and a repeated source key keeps its
  // last value ("one-b"). Items before any code: or tests: heading ("- stray") are ignored. A
  // block whose source is absent or empty is not kept.
  const std::string text =
      "# Spec\n<!-- @trace\nsource: early\n-->\n"
      "## Requirements\n### Requirement: A\nbody\n"
      "  <!--   @trace  \n  source:  one  \n updated: 2025-01-01\n  - stray\ncode: ignored\n"
      "  - src/a.ts\n- src/b.ts\ntests:\n  - a.test.ts\nsource: one-b\n  -->\n"
      "<!-- @trace\nupdated: 2025-02-02\ncode:\n  - lost\n-->\n"
      "<!-- @trace\nsource:\n-->\n"
      "### Requirement: Empty\nnothing\n"
      "### Requirement: A\n<!-- @trace\nsource: two\n### Requirement: Hidden\n";
  auto infos = parse_trace_blocks(text);
  // There are two entries, both named A, because a requirement name seen twice gives two entries
  // rather than one merged entry. "Empty" has no blocks, so it is absent.
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(json::compact(infos[0].to_json()),
            R"({"requirement":"A","traces":[)"
            R"({"source":"early","updated":"","code":[],"tests":[]},)"
            R"({"source":"one-b","updated":"2025-01-01","code":["src/a.ts","src/b.ts"],"tests":["a.test.ts"]}]})");
  // No end line: the block runs to the end, so the heading inside it is not a requirement.
  EXPECT_EQ(json::compact(infos[1].to_json()),
            R"({"requirement":"A","traces":[{"source":"two","updated":"","code":[],"tests":[]}]})");
  EXPECT_TRUE(parse_trace_blocks("").empty());
  EXPECT_TRUE(parse_trace_blocks("<!-- @trace\nsource: orphan\n-->\n").empty());
}

TEST(TraceParser, RoundTripThroughInjectAndParse) {
  std::string spec =
      "# Auth\n\n## Requirements\n\n### Requirement: Login\nThe system SHALL log in.\n\n---\n"
      "### Requirement: Logout\nThe system SHALL log out.\n\n## Notes\nfree text\n";
  // classify_files drops the .cursor path, so the code list holds the two source files. The second
  // Login injection lands after the first block, which keeps them in order.
  auto files = classify_files({"src/login.ts", "src/login.test.ts", ".cursor/rules.md", "src/session.ts"});
  const std::string first = generate_trace_block("add-login", files.code, files.tests, "2025-03-04");
  spec = inject_trace_block(spec, "Login", first);
  spec = inject_trace_block(spec, "Logout", generate_trace_block("add-login", files.code, {}, "2025-03-04"));
  spec = inject_trace_block(spec, "Login", generate_trace_block("fix-login", {"src/fix.ts"}, {}, "2025-04-05"));

  std::vector<TraceInfo> expected = {
      {"Login",
       {{"add-login", "2025-03-04", {"src/login.ts", "src/session.ts"}, {"src/login.test.ts"}},
        {"fix-login", "2025-04-05", {"src/fix.ts"}, {}}}},
      {"Logout", {{"add-login", "2025-03-04", {"src/login.ts", "src/session.ts"}, {}}}},
  };
  EXPECT_EQ(parse_trace_blocks(spec), expected);
  // The Notes section is still last: the Logout block went in before it.
  EXPECT_TRUE(spec.ends_with("-->\n\n## Notes\nfree text")) << spec;
}

// One block adds its own requirement heading and one opens a fence, so each injection can change
// what later names find. The batch call must reproduce that, along with the CR runs and trailing
// blank lines in the texts.
TEST(TraceParser, BatchInjectionEqualsOneByOne) {
  const std::string block = generate_trace_block("c", {"src/a.ts"}, {}, "2025-01-01");
  const std::string texts[] = {
      "## Requirements\n### Requirement: A\na\n\n---\n### Requirement: B\nb\n\n## Notes\nn\n",
      "### Requirement: A\na\n### Requirement: B\nb\n",
      "### Requirement: A\r\na\r\n### Requirement: B\r\nb\r\n\r\n\r\n\r\n",  // trailing empty lines
      "### Requirement: A\r\r\r\na\r\r\n---\r\r\n### Requirement: B\nb\r",   // runs of carriage returns
      "### Requirement: A\na\r\r\r\n\r\r\n\r\n\n\n### Requirement: B\r\r\nb\r\r\r\n\r\r\n\r\n\n\n",
      "### Requirement: B\r\r\r",
      "\r\n\r\r\n\n",
      "### Requirement: A\n```\n### Requirement: B\n```\n### Requirement: B\r\r\n\r\n",
      "",
  };
  const std::vector<std::string> name_lists[] = {{"A", "B"},
                                                 {"B", "A", "B", "Missing", "A"},
                                                 {"Missing", "Missing", "B"},
                                                 {"Missing", "Missing", "Missing", "B", "A"},
                                                 {}};
  for (const auto& text : texts) {
    for (const auto& names : name_lists) {
      for (const std::string& b : {block, std::string("x\n### Requirement: A\n"), std::string("```")}) {
        std::string expected = text;
        // With an empty name list no injection runs, so the batch call must return the text
        // unchanged rather than rebuilt.
        for (const auto& n : names) expected = inject_trace_block(expected, n, b);
        EXPECT_EQ(inject_trace_blocks(text, names, b), expected) << text << " / " << names.size() << " / " << b;
      }
    }
  }
  // Repeats stack their blocks in order at the same place.
  EXPECT_EQ(inject_trace_blocks("### Requirement: A\na\n---\n", {"A", "A"}, "<b>"),
            "### Requirement: A\na\n\n<b>\n\n\n<b>\n\n---");
}

}  // namespace
}  // namespace veltrix::spec
