/*
 * Decodes and encodes UTF-8 by hand and uses ICU for normalization, case mapping and character
 * properties. decode checks one sequence strictly. decode_at wraps it, giving U+FFFD and a
 * one-byte step on bad input, which lets char_count, is_blank and is_invisible walk arbitrary
 * bytes. nfc, is_nfc and change_case skip ICU for pure ASCII and otherwise convert through
 * icu::UnicodeString.
 */
#include "support/unicode.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace mq::unicode {
namespace {

// Decodes one well-formed UTF-8 sequence (no overlongs, no surrogates, at
// most U+10FFFF); returns its length, or 0 when the bytes at `pos` are not
// one.
size_t decode(std::string_view s, size_t pos, char32_t& cp) {
  // byte(0) needs pos < s.size(); continuation bytes are read only after the length check below.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[pos + k]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t n;
  char32_t min;
  // Lead bytes 110xxxxx, 1110xxxx and 11110xxx start two-, three- and four-byte sequences. A lone
  // continuation byte or 0xF8 and above is rejected.
  if ((b0 & 0xe0) == 0xc0) {
    n = 2, min = 0x80, cp = b0 & 0x1f;
  } else if ((b0 & 0xf0) == 0xe0) {
    n = 3, min = 0x800, cp = b0 & 0x0f;
  } else if ((b0 & 0xf8) == 0xf0) {
    n = 4, min = 0x10000, cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (pos + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(k) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (byte(k) & 0x3f);
  }
  // `min` rejects overlong forms: C0 80 decodes to 0, below 0x80. Lead bytes F5 to F7 decode above
  // 0x10FFFF and fail too.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string to_utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

icu::UnicodeString from_utf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  char32_t cp;
  for (size_t i = 0; i < s.size();) {
    size_t n = decode(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

char32_t decode_at(std::string_view s, size_t pos, size_t& len) {
  char32_t cp = 0;
  // An offset at or past the end gives U+FFFD with len 0.
  len = pos < s.size() ? decode(s, pos, cp) : 0;
  if (len == 0) {
    len = pos < s.size() ? 1 : 0;
    return 0xfffd;
  }
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  // Unencodable values become U+FFFD before any byte is written.
  if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) cp = 0xfffd;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

// "\xe2\x82" counts 2: the truncated three-byte lead fails, then the lone continuation byte fails.
size_t char_count(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0, len = 0; i < s.size(); i += len) {
    decode_at(s, i, len);
    ++count;
  }
  return count;
}

std::string nfc(std::string_view s) {
  // ASCII text is already in NFC.
  if (is_ascii(s)) return std::string(s);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  // Any ICU failure returns the input unchanged.
  if (U_FAILURE(status)) return std::string(s);
  icu::UnicodeString out = n->normalize(from_utf8(s), status);
  if (U_FAILURE(status)) return std::string(s);
  return to_utf8(out);
}

bool is_nfc(std::string_view s) {
  if (is_ascii(s)) return true;
  // Checked first because converting through ICU would turn ill-formed bytes into U+FFFD.
  if (!is_valid_utf8(s)) return false;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return false;
  UBool ok = n->isNormalized(from_utf8(s), status);
  return U_SUCCESS(status) && ok;
}

namespace {

// ASCII text byte by byte (the common case, no ICU round trip); anything else
// through ICU's root-locale case mapping.
std::string change_case(std::string_view s, bool upper) {
  if (is_ascii(s)) {
    const char from = upper ? 'a' : 'A';
    const char to = upper ? 'A' : 'a';
    std::string out(s);
    for (char& c : out) {
      // Shifts only the 26 letters of the source case; other bytes stay as they are.
      if (c >= from && c <= from + 25) c = static_cast<char>(c - from + to);
    }
    return out;
  }
  icu::UnicodeString u = from_utf8(s);
  if (upper) {
    // The root locale applies no language-specific rules, such as Turkish dotted and dotless i.
    u.toUpper(icu::Locale::getRoot());
  } else {
    u.toLower(icu::Locale::getRoot());
  }
  return to_utf8(u);
}

}  // namespace

std::string to_lower(std::string_view s) { return change_case(s, false); }

std::string to_upper(std::string_view s) { return change_case(s, true); }

bool is_letter(char32_t cp) { return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_L_MASK) != 0; }

bool is_number(char32_t cp) { return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & U_GC_N_MASK) != 0; }

bool is_alphabetic(char32_t cp) { return u_isUAlphabetic(static_cast<UChar32>(cp)); }

bool is_uppercase(char32_t cp) { return u_isUUppercase(static_cast<UChar32>(cp)); }

bool is_alphanumeric(char32_t cp) { return is_alphabetic(cp) || is_number(cp); }

bool is_white_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

bool is_grapheme_extend(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND);
}

bool is_printable(char32_t cp) {
  // The ASCII space is printable even though the Zs category is hidden below.
  if (cp == U' ') return true;
  // Values above U+10FFFF are rejected before the ICU lookup.
  if (cp > 0x10ffff) return false;
  // Controls, format characters, surrogates, private use, unassigned code
  // points and every separator but the ASCII space would be invisible or
  // ambiguous when shown as themselves.
  constexpr uint32_t kHidden = U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK |
                               U_GC_CN_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK | U_GC_ZS_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(cp)) & kHidden) == 0;
}

bool is_blank(std::string_view s) {
  // The U+FFFD returned for an ill-formed byte is not White_Space, so such text is not blank.
  for (size_t i = 0, len = 0; i < s.size(); i += len)
    if (!is_white_space(decode_at(s, i, len))) return false;
  return true;
}

bool is_invisible(std::string_view s) {
  for (size_t i = 0, len = 0; i < s.size(); i += len) {
    const auto cp = static_cast<UChar32>(decode_at(s, i, len));
    // U+FFFD is none of these three, so an ill-formed byte makes the text visible.
    if (!u_isUWhiteSpace(cp) && u_charType(cp) != U_CONTROL_CHAR &&
        !u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
      return false;
  }
  return true;
}

}  // namespace mq::unicode
