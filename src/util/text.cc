/*
 * Splits text into lines, trims White_Space at either end, and checks or repairs UTF-8. trim_start
 * decodes forward one code point at a time; trim_end steps back to where the last character starts
 * and decodes from there. Validation and repair share lead_of, which gives each lead byte its
 * sequence length and the range its second byte must lie in.
 */
#include "util/text.h"

namespace veltrix::text {

std::vector<std::string_view> lines(std::string_view text) { return lines(text, 0, std::string_view::npos); }

std::vector<std::string_view> lines(std::string_view text, size_t first, size_t last) {
  std::vector<std::string_view> out;
  size_t start = 0;
  // Stops once past `last`, or when nothing follows the final line feed, so a trailing "\n" adds
  // no empty line: "a\r\nb\n" gives "a" and "b", and first = last = 1 gives only "b".
  for (size_t index = 0; start < text.size() && index <= last; ++index) {
    const size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (index >= first) out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// Length of the UTF-8 sequence ending at s[end-1], or 0 if it is not a well-formed one.
size_t last_char_start(std::string_view s, size_t end) {
  size_t i = end;
  int back = 0;
  // Walks back at most four bytes to the first byte that is not a continuation byte; after four
  // continuation bytes in a row it gives end-1.
  while (i > 0 && back < 4) {
    --i;
    ++back;
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return i;
  }
  return end - 1;
}

}  // namespace

char32_t decode_utf8(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // n counts the continuation bytes and the mask keeps the lead byte's payload bits: C3 A9 gives
  // 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
  int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  char32_t cp = c & (0x3F >> n);
  ++i;
  for (int k = 0; k < n && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    if (!is_white_space(decode_utf8(s, j))) break;
    i = j;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    size_t start = last_char_start(s, end);
    size_t j = start;
    // A character whose decoding does not end exactly at `end` stops the trimming, the same as a
    // character that is not white space.
    if (!is_white_space(decode_utf8(s, j)) || j != end) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

namespace {

// What a lead byte promises: the sequence's length (0 for a byte that cannot lead one) and the
// range its second byte must lie in.
struct Lead {
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
};

// The narrowed second-byte ranges leave out overlong forms (E0, F0), surrogates (ED) and code
// points above U+10FFFF (F4); C0, C1 and F5 to FF lead nothing.
Lead lead_of(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {2};
  if (c == 0xE0) return {3, 0xA0};
  if (c >= 0xE1 && c <= 0xEC) return {3};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xEE && c <= 0xEF) return {3};
  if (c == 0xF0) return {4, 0x90};
  if (c >= 0xF1 && c <= 0xF3) return {4};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {};
}

// Length of the valid sequence at s[i], or 0.
size_t valid_sequence(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  auto [n, lo, hi] = lead_of(c);
  if (n == 0) return 0;
  if (i + 1 >= s.size() || b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (i + k >= s.size() || (b(i + k) & 0xC0) != 0x80) return 0;
  return n;
}

// How many bytes of a broken sequence at s[i] make one replacement (the maximal prefix rule).
size_t invalid_run(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  auto [n, lo, hi] = lead_of(b(i));
  if (n == 0) return 1;
  size_t k = 1;
  // A lead byte, an in-range second byte and any continuation bytes after it, up to the promised
  // length, make one run: E2 82 41 gives a run of 2, so one U+FFFD and then "A".
  if (i + k < s.size() && b(i + k) >= lo && b(i + k) <= hi) {
    ++k;
    while (k < n && i + k < s.size() && (b(i + k) & 0xC0) == 0x80) ++k;
  }
  return k;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = valid_sequence(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = valid_sequence(s, i);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += invalid_run(s, i);
    }
  }
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  // Each search starts after the previous hit, so hits never overlap: "aa" in "aaa" is replaced
  // once and the last "a" is kept.
  for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos);
  return out;
}

// substr clamps to the length of s, so a prefix longer than s compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace veltrix::text
