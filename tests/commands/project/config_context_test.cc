/*
 * Checks how the context text of openspec/config.yaml is read and written, against files made
 * fresh in a temporary tree for each test. Each table test overwrites config.yaml before every
 * case, so cases never see one another's results. Reads go through the fixture's read(), which
 * reports a failed status and turns it into a marker string. Writes are checked byte for byte
 * against the whole file, and then read back. The last tests cover a legacy project.md being moved
 * into the config on read, files that are missing or not UTF-8, and the same two calls made by
 * name through the command table.
 */
#include "commands/project/config_context.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/command_table.h"
#include "app/fake_app.h"
#include "test_tree.h"
#include "util/fs.h"
#include "util/text.h"

namespace veltrix::commands::project {
namespace {

using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Fixture giving each test its own temporary project folder with an openspec folder already made.
class ConfigContextTest : public ::testing::Test {
 protected:
  // Every test needs openspec/ to exist, because config.yaml and project.md are written there
  // directly by write_file.
  void SetUp() override { ASSERT_TRUE(fs::create_dir_all(dir_ + "/openspec").ok()); }

  std::string config() const { return dir_ + "/openspec/config.yaml"; }
  std::string project_md() const { return dir_ + "/openspec/project.md"; }
  // Reads the context of dir_, failing the test on an error status. It returns "<error>" instead
  // of dereferencing a failed result, so the EXPECT_EQ that follows fails with a readable value.
  std::string read() {
    auto r = read_config_context(dir_);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : "<error>";
  }

  // Declared before dir_ on purpose, because members are built in declaration order and dir_ is
  // taken from tmp_.root(); with the two swapped, dir_ would read from an unbuilt tree.
  veltrix::testing::TempTree tmp_;
  const std::string dir_ = tmp_.root();
};

// Each case pairs the whole file with the context a read must answer. Block scalars lose their
// common indent and their final line break, while inline and quoted values lose their quotes.
TEST_F(ConfigContextTest, ReadsBlockAndInlineForms) {
  struct Case {
    const char* file;
    const char* context;
  } cases[] = {
      {"schema: spec-driven\ncontext: |\n  line one\n  line two\n", "line one\nline two"},
      // Deeper lines keep what they have beyond the smallest indent; blank lines stay.
      {"context: |\n    first\n\n      deeper\n    last\n", "first\n\n  deeper\nlast"},
      {"context: |  \t\n\tTabbed\n", "Tabbed"},
      {"schema: x\ncontext: \"quoted value\"\nrules: {}\n", "quoted value"},
      {"context: 'single'\n", "single"},
      {"context: plain text  \n", "plain text  "},
      // An empty value ends at its line: the next key is not taken for it.
      {"context:\nnext: 1\n", ""},
      {"schema: x\n", ""},
      // Multi-byte white space: the indent is counted in bytes, and a cut inside a character
      // falls back to removing all leading white space.
      {"context: |\n  a\n \xE3\x80\x80"
       "b\n",
       "a\nb"},
  };
  // The file is rewritten for each case, so an earlier case's text never leaks into the next one.
  for (const auto& c : cases) {
    write_file(config(), c.file);
    EXPECT_EQ(read(), c.context) << c.file;
  }
}

// Each case gives the file before, the text to write and the exact bytes after. The new entry is
// always written as a "context: |" block with a two-space indent: in place of an existing entry,
// or after the schema entry with a blank line before it, or at the top when there is no schema.
TEST_F(ConfigContextTest, WritesBlockFormInPlaceOfTheFirstEntry) {
  struct Case {
    const char* before;
    const char* context;
    const char* after;
  } cases[] = {
      {"schema: spec-driven\ncontext: |\n  old\n  text\nrules: {}\n", "new",
       "schema: spec-driven\ncontext: |\n  new\nrules: {}\n"},
      // An inline entry and the white space after it up to the next other character.
      {"schema: s\ncontext: \"old\"\n\n\nrules: {}\n", "a\nb", "schema: s\ncontext: |\n  a\n  b\nrules: {}\n"},
      {"schema: spec-driven\n", "ctx", "schema: spec-driven\n\ncontext: |\n  ctx\n"},
      {"# comment\nschema: spec-driven\n# tail\n", "ctx",
       "# comment\nschema: spec-driven\n\ncontext: |\n  ctx\n# tail\n"},
      {"rules: {}\n", "ctx", "context: |\n  ctx\n\nrules: {}\n"},
      {"schema: s\ncontext: |\n  gone\nrules: 1\n", " \n\t ", "schema: s\nrules: 1\n"},
      // An empty line is written as a line of two spaces; blank lines at the end read back as
      // nothing and are not written.
      {"schema: s\n", "with\n\nempty line\n", "schema: s\n\ncontext: |\n  with\n  \n  empty line\n"},
      {"schema: s\n", "a\n\n\n  b\n\n\n", "schema: s\n\ncontext: |\n  a\n  \n  \n    b\n"},
      {"schema: s\ncontext: |\n  a\n\n  b\nrules: 1\n", "c\n\nd\n\n",
       "schema: s\ncontext: |\n  c\n  \n  d\nrules: 1\n"},
      {"schema: s\ncontext: |\n  x\n", "dollars $ $$ $1 ${name} $name \\1",
       "schema: s\ncontext: |\n  dollars $ $$ $1 ${name} $name \\1\n"},
      {"context: |\n  a\r\n", "crlf\r\nin\r\n", "context: |\n  crlf\n  in\n"},
  };
  // The status is asserted and not merely expected, so a failed write stops the case before the
  // byte comparison, which would only repeat the failure.
  for (const auto& c : cases) {
    write_file(config(), c.before);
    auto st = write_config_context(dir_, c.context);
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_EQ(read_file(config()), c.after) << c.before;
  }
}

// Ordinary YAML that simple line patterns get wrong: each file is read, then written with
// "new" (or the case's own text), and must hold exactly the bytes given.
TEST_F(ConfigContextTest, WholeEntriesOfOrdinaryYaml) {
  // One row per YAML form. `read` holds what the first read answers, and `after` holds the exact
  // file bytes after writing `context`.
  struct Case {
    const char* name;
    const char* before;
    const char* read;  // what a read of `before` answers
    const char* context;
    const char* after;
  } cases[] = {
      {"apostrophe in a plain value", "context: It's fine\nrules: {}\n", "It's fine", "new",
       "context: |\n  new\nrules: {}\n"},
      {"empty value, next key kept", "schema: s\ncontext:\nrules:\n  a: 1\n", "", "new",
       "schema: s\ncontext: |\n  new\nrules:\n  a: 1\n"},
      {"empty value at the end", "schema: s\ncontext:", "", "new", "schema: s\ncontext: |\n  new\n"},
      {"strip chomping", "context: |-\n  old\n  body\nnext: 1\n", "old\nbody", "new", "context: |\n  new\nnext: 1\n"},
      {"keep chomping", "context: |+\n  kept\n\nnext: 1\n", "kept", "new", "context: |\n  new\n\nnext: 1\n"},
      {"indentation digit", "context: |2\n    deeper\n  base\nnext: 1\n", "  deeper\nbase", "new",
       "context: |\n  new\nnext: 1\n"},
      {"digit and sign", "context: |-1\n  two\n three\n", " two\nthree", "new", "context: |\n  new\n"},
      {"folded", "context: >\n  one\n  line\n\n  next\n    kept as is\n  end\n", "one line\nnext\n  kept as is\nend",
       "new", "context: |\n  new\n"},
      {"comment after the header", "context: | # about us\n  text\nx: 1\n", "text", "new", "context: |\n  new\nx: 1\n"},
      {"CRLF lines", "schema: s\r\ncontext: |\r\n  one\r\n  two\r\nrules: {}\r\n", "one\ntwo", "new",
       "schema: s\r\ncontext: |\n  new\nrules: {}\r\n"},
      {"no final line feed", "schema: s\ncontext: |\n  only line", "only line", "new",
       "schema: s\ncontext: |\n  new\n"},
      {"empty line inside a block", "context: |\n  a\n\n  b\nrules: 1\n", "a\n\nb", "new",
       "context: |\n  new\nrules: 1\n"},
      {"quotes of the other kind inside", "context: \"It's \\\"quoted\\\"\"\nx: 1\n", "It's \"quoted\"", "new",
       "context: |\n  new\nx: 1\n"},
      {"doubled single quote", "context: 'It''s here'  # note\n", "It's here", "new", "context: |\n  new\n"},
      {"double-quoted escapes", "context: \"tab\\there \\u00E9 \\\\ \\x41\\q\"\n", "tab\there \xC3\xA9 \\ A\\q", "new",
       "context: |\n  new\n"},
      {"bad escapes stay as written", "context: \"\\x4g \\uD800 \\' \\U00110000\"\n", "\\x4g \\uD800 \\' \\U00110000",
       "new", "context: |\n  new\n"},
      {"plain value over lines", "context: first\n  second\n\n  third\nrules: 1\n", "first second\nthird", "new",
       "context: |\n  new\nrules: 1\n"},
      {"value on the next line", "context:\n  on its own\n  line\n", "on its own line", "new", "context: |\n  new\n"},
      {"quoted value over lines", "context: \"one\n  two\\\n  three\n\n  four\"\nx: 1\n", "one twothree\nfour", "new",
       "context: |\n  new\nx: 1\n"},
      {"unclosed quote", "context: 'open\nx: 1\n", "open", "new", "context: |\n  new\nx: 1\n"},
      {"removal of a whole block", "a: 1\ncontext: |-\n  old\n\n  more\nrules: 1\n", "old\n\nmore", " ",
       "a: 1\nrules: 1\n"},
      {"schema entry with an indented line", "schema: s\n  # note\nrules: 1\n", "", "ctx",
       "schema: s\n  # note\n\ncontext: |\n  ctx\nrules: 1\n"},
      {"schema key without a value", "schema:\nrules:\n  a: 1\n", "", "ctx",
       "context: |\n  ctx\n\nschema:\nrules:\n  a: 1\n"},
      {"text starting with white space", "schema: s\n", "", "  indented\nnot",
       "schema: s\n\ncontext: |2\n    indented\n  not\n"},
      {"white-space line before the text", "context: x\n", "x", "\t\nfirst", "context: |2\n  \t\n  first\n"},
      {"backslashes and dollars", "context: 'a'\n", "a", "\\1 \\\\ $& $0 ${x}", "context: |\n  \\1 \\\\ $& $0 ${x}\n"},
  };
  // Four checks per case: read the original, write, compare the bytes, and read back. The final
  // read must equal the written text with its trailing white space removed. For example, the
  // context " " trims to "", so after the whole block is removed the read answers "".
  for (const auto& c : cases) {
    write_file(config(), c.before);
    EXPECT_EQ(read(), c.read) << c.name;
    auto st = write_config_context(dir_, c.context);
    ASSERT_TRUE(st.ok()) << c.name << ": " << st.error();
    EXPECT_EQ(read_file(config()), c.after) << c.name;
    // trim_end is used because the write drops trailing blank lines and the read cannot tell them
    // apart from none.
    EXPECT_EQ(read(), std::string(text::trim_end(c.context))) << c.name;
  }
}

// The same file is written over and over. Each write has to replace the entry the previous
// iteration left, and not add a second one.
TEST_F(ConfigContextTest, WrittenTextReadsBackUnchanged) {
  write_file(config(), "schema: spec-driven\n");
  for (const char* ctx :
       {"two\nlines", "with\n\nempty", "dollars $ $$ $1 ${x} $name", "  indented first\nsecond",
        "unicode \xE2\x80\x94 dash", "\n\nafter empty lines\n\n\nand more", "\n\n  pinned after empty lines",
        // Breaks to YAML 1.1 but not to the file's lines, and a control character.
        "lone\rreturn \xC2\x85nel \xE2\x80\xA8ls \xE2\x80\xA9ps \x1B[1m"}) {
    // ASSERT is used here because reading back after a failed write would compare against stale
    // text.
    ASSERT_TRUE(write_config_context(dir_, ctx).ok());
    // Exact equality with no trimming: none of these texts end in white space, and leading empty
    // lines and leading indentation have to survive, which the "|2" indicator in the writer's
    // output provides.
    EXPECT_EQ(read(), ctx);
    // Every line of the block is indented, its empty lines too.
    EXPECT_EQ(read_file(config()).find("\n\n  "), std::string::npos) << ctx;
  }
}

// When the text is blank and the file has no context entry, the write succeeds and leaves the file
// alone.
TEST_F(ConfigContextTest, BlankTextWithoutEntryWritesNothing) {
  // There is no final line feed, so any rewrite would show up as a changed byte as well as in the
  // inode check below.
  write_file(config(), "schema: s");
  // stat is taken before the write to capture the inode of the existing file.
  struct stat before {};
  ::stat(config().c_str(), &before);
  ASSERT_TRUE(write_config_context(dir_, "  \n").ok());
  EXPECT_EQ(read_file(config()), "schema: s");
  struct stat after {};
  ::stat(config().c_str(), &after);
  // An unchanged inode shows that the file was not replaced by a new one, for example through a
  // rename; together with the byte check this shows the write left the file alone.
  EXPECT_EQ(before.st_ino, after.st_ino);  // not even rewritten
}

// The first half has no config.yaml, only a project.md. Reading answers empty, and writing fails
// with a fixed message.
TEST_F(ConfigContextTest, MissingOrUnreadableConfig) {
  write_file(project_md(), "legacy");
  EXPECT_EQ(read(), "");
  // With no config.yaml to move it into, the legacy file is left untouched by the read.
  EXPECT_EQ(read_file(project_md()), "legacy");
  auto w = write_config_context(dir_, "x");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "config.yaml does not exist");

  // A byte that can never appear in UTF-8 makes both read and write fail with the same message, so
  // a write never rewrites a file it could not parse.
  write_file(config(), "context: \xFF\n");
  auto r = read_config_context(dir_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "stream did not contain valid UTF-8");
  auto w2 = write_config_context(dir_, "x");
  ASSERT_FALSE(w2.ok());
  EXPECT_EQ(w2.error(), "stream did not contain valid UTF-8");
}

TEST_F(ConfigContextTest, ReadingMovesLegacyProjectTextIntoConfig) {
  write_file(config(), "schema: spec-driven\n");
  write_file(project_md(), "\n\n# My project\nUses C++.\n\n");
  EXPECT_EQ(read(), "# My project\nUses C++.");
  EXPECT_FALSE(fs::exists(project_md()));
  EXPECT_EQ(read_file(config()), "schema: spec-driven\n\ncontext: |\n  # My project\n  Uses C++.\n");
  // The second read finds project.md gone and answers from config.yaml, proving the move
  // persisted.
  EXPECT_EQ(read(), "# My project\nUses C++.");

  // White space only: deleted, empty answer, config untouched.
  write_file(config(), "schema: spec-driven\n");
  // A project.md holding only white space is deleted without adding an entry, so the config keeps
  // its exact bytes.
  write_file(project_md(), " \n\t\n");
  EXPECT_EQ(read(), "");
  EXPECT_FALSE(fs::exists(project_md()));
  EXPECT_EQ(read_file(config()), "schema: spec-driven\n");

  // Not UTF-8: left where it is.
  write_file(project_md(), "\xFE");
  EXPECT_EQ(read(), "");
  EXPECT_TRUE(fs::exists(project_md()));
}

// The same two operations are run by name through dispatch_command, with JSON arguments
// projectPath and context.
TEST_F(ConfigContextTest, CommandsGoThroughTheTable) {
  app::testing::FakeApp app;
  write_file(config(), "schema: s\n");
  auto w = app::dispatch_command("write_config_context", {{"projectPath", dir_}, {"context", "hello"}}, app);
  ASSERT_EQ(w.kind, app::Outcome::Kind::ok) << w.error;
  // A successful write answers a null value and not the written text.
  EXPECT_TRUE(w.value.is_null());
  auto r = app::dispatch_command("read_config_context", {{"projectPath", dir_}}, app);
  ASSERT_EQ(r.kind, app::Outcome::Kind::ok);
  EXPECT_EQ(r.value, "hello");
  // A project folder that does not exist gives the same message as a missing config.yaml, passed
  // through as the outcome's error.
  auto missing =
      app::dispatch_command("write_config_context", {{"projectPath", dir_ + "/nope"}, {"context", "x"}}, app);
  ASSERT_EQ(missing.kind, app::Outcome::Kind::error);
  EXPECT_EQ(missing.error, "config.yaml does not exist");
}

}  // namespace
}  // namespace veltrix::commands::project
