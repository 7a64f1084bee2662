// Checks shared by the tests of the fixed texts written into projects: character and line
// counts, sections between headings, bullets and numbered steps, and names a text must hold.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace veltrix::templates::testing {

inline size_t chars(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

inline size_t count(std::string_view s, std::string_view what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

inline bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

inline std::vector<std::string> lines_of(std::string_view s) {
  std::vector<std::string> out;
  for (auto l : text::lines(s)) out.emplace_back(l);
  return out;
}

// Index of the first line equal to `line` at or after `from`, or nothing.
inline std::optional<size_t> find_line(const std::vector<std::string>& lines, std::string_view line, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  return std::nullopt;
}

// The lines strictly between two heading lines (to the end when `next` is empty).
inline std::vector<std::string> section(const std::vector<std::string>& lines, std::string_view heading,
                                        std::string_view next) {
  auto start = find_line(lines, heading);
  if (!start) return {};
  size_t end = lines.size();
  if (!next.empty())
    if (auto n = find_line(lines, next, *start + 1)) end = *n;
  return {lines.begin() + *start + 1, lines.begin() + end};
}

inline size_t bullets(const std::vector<std::string>& lines) {
  size_t n = 0;
  for (const auto& l : lines) n += l.rfind("- ", 0) == 0;
  return n;
}

// Top-level numbered lines, "1. ", "2. ", ... in sequence.
inline size_t numbered(const std::vector<std::string>& lines) {
  static const std::regex item("^([0-9]+)\\. .*");
  size_t n = 0;
  for (const auto& l : lines) {
    std::smatch m;
    if (std::regex_match(l, m, item)) {
      EXPECT_EQ(std::stoul(m[1]), n + 1) << l;
      ++n;
    }
  }
  return n;
}

inline void expect_clean_body(std::string_view name, std::string_view body) {
  ASSERT_FALSE(body.empty()) << name;
  EXPECT_EQ(text::trim(body), body) << name << ": leading or trailing white space";
  EXPECT_NE(body.back(), '\n') << name;
}

inline void expect_in_order(std::string_view name, const std::vector<std::string>& lines,
                            std::initializer_list<std::string_view> headings) {
  size_t from = 0;
  for (auto h : headings) {
    auto at = find_line(lines, h, from);
    ASSERT_TRUE(at.has_value()) << name << ": missing or out of order: " << h;
    from = *at + 1;
  }
}

inline void expect_names(std::string_view name, std::string_view body,
                         std::initializer_list<std::string_view> literals) {
  for (auto lit : literals) EXPECT_NE(body.find(lit), std::string_view::npos) << name << " lacks " << lit;
}

}  // namespace veltrix::templates::testing
