// The fast reader: a well-formed value read in one loop, building no
// message; it declines anything else, which the pull reader then reads.
#include "support/json_read.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/digits.h"
#include "support/json_read_inline.h"

namespace mq::json {

namespace {

// The index of the first byte from `i` on that ends an unescaped run ('"',
// '\\', below 0x20, or non-ASCII), or `n`.
__attribute__((always_inline)) inline size_t plain_run(const char* data, size_t i, size_t n) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (i + 16 <= n) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    // As signed bytes, those below 0x20 and the non-ASCII ones are less than 0x20.
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, slash)), _mm_cmplt_epi8(w, space));
    if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)))
      return i + static_cast<size_t>(__builtin_ctz(mask));
    i += 16;
  }
#endif
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, data + i, 8);
    if (uint64_t m = special_bytes(w)) return i + static_cast<size_t>(__builtin_ctzll(m)) / 8;
    i += 8;
  }
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
    ++i;
  }
  return i;
}

}  // namespace

// The common string: plain ASCII up to the closing quote, whose text is
// `out`. False, with nothing consumed, for anything else.
__attribute__((always_inline)) inline bool Reader::plain_string(size_t& pos, std::string_view& out) {
  const char* data = text_.data();
  const size_t i = plain_run(data, pos, text_.size());
  if (i == text_.size() || data[i] != '"') return false;
  out = std::string_view(data + pos, i - pos);
  pos = i + 1;
  return true;
}

namespace {

// What a one-character escape stands for, by the byte after the backslash;
// 0 for the others.
struct ShortEscapes {
  char of[256];
  constexpr ShortEscapes() : of() {
    of[static_cast<unsigned char>('"')] = '"';
    of[static_cast<unsigned char>('\\')] = '\\';
    of[static_cast<unsigned char>('/')] = '/';
    of[static_cast<unsigned char>('b')] = '\b';
    of[static_cast<unsigned char>('f')] = '\f';
    of[static_cast<unsigned char>('n')] = '\n';
    of[static_cast<unsigned char>('r')] = '\r';
    of[static_cast<unsigned char>('t')] = '\t';
  }
};
constexpr ShortEscapes kShortEscapes;

}  // namespace

// A string of plain ASCII and the escapes of one character (no \\u),
// decoded into the scratch text. False, with nothing consumed, for
// anything else.
bool Reader::plain_escaped_string() {
  const char* data = text_.data();
  const size_t n = text_.size();
  size_t i = pos_;
  scratch_.clear();
  for (;;) {
    const size_t j = plain_run(data, i, n);
    if (j + 1 >= n) return false;
    scratch_.append(data + i, j - i);
    if (data[j] == '"') {
      pos_ = j + 1;
      return true;
    }
    const char c = kShortEscapes.of[static_cast<unsigned char>(data[j + 1])];
    if (data[j] != '\\' || c == 0) return false;
    scratch_.push_back(c);
    i = j + 2;
  }
}

namespace {

inline bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

}  // namespace

namespace {

// How many of the eight bytes at `p` are decimal digits before the first
// other byte (8 when all are), and in `value` what those digits read as
// when there are fewer than eight.
__attribute__((always_inline)) inline size_t digit_run(const char* p, uint64_t& value) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  // Digits become 0..9; a byte is another one when it is 10 or more, which
  // adding 0x76 or its own high bit shows. A carry out of a flagged byte
  // only reaches bytes after it.
  const uint64_t x = w ^ 0x3030303030303030ULL;
  const uint64_t other = ((x + 0x7676767676767676ULL) | x) & 0x8080808080808080ULL;
  if (other == 0) return 8;
  const size_t len = static_cast<size_t>(__builtin_ctzll(other)) / 8;
  if (len == 0) {
    value = 0;
    return 0;
  }
  // The first digit is the lowest byte: shifted up, the digits are eight
  // with leading zeros, then paired, paired again and summed.
  uint64_t v = x << (8 * (8 - len));
  v = v * 10 + (v >> 8);
  v = ((v & 0x000000FF000000FFULL) * 0x000F424000000064ULL + ((v >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL) >> 32;
  value = v;
  return len;
}

}  // namespace

// The common numbers: an integer of at most 19 digits, or a decimal
// without exponent of at most 15 digits, read into `out` (which holds null)
// as number_into reads them. False, with nothing consumed, for anything
// else.
__attribute__((always_inline)) inline bool Reader::plain_number(size_t& pos, bool positive, Value& out) {
  const char* data = text_.data();
  const size_t n = text_.size();
  size_t i = pos;
  uint64_t digits = 0;
  uint64_t run;
  size_t int_digits;
  // A run of fewer than eight digits (most numbers) is read in one step.
  if (n - i >= 8 && (int_digits = digit_run(data + i, run)) < 8) {
    digits = run;
    i += int_digits;
  } else {
    while (i < n && is_digit(data[i]) && i - pos < 20) digits = digits * 10 + static_cast<uint64_t>(data[i++] - '0');
    int_digits = i - pos;
  }
  if (int_digits == 0 || int_digits > 19 || (data[pos] == '0' && int_digits > 1)) return false;
  if (i < n && (data[i] == 'e' || data[i] == 'E')) return false;
  if (i == n || data[i] != '.') {
    if (positive) {
      out.set_scalar(Kind::U64, digits);
    } else if (digits == 0) {
      out.set_scalar(Kind::F64, std::bit_cast<uint64_t>(-0.0));
    } else if (digits <= static_cast<uint64_t>(INT64_MAX)) {
      out.set_scalar(Kind::I64, static_cast<uint64_t>(-static_cast<int64_t>(digits)));
    } else {
      return false;
    }
    pos = i;
    return true;
  }
  const size_t frac_begin = ++i;
  size_t frac_digits;
  if (n - i >= 8 && (frac_digits = digit_run(data + i, run)) < 8) {
    // Beyond 15 digits in all `digits` may wrap; it is not used then.
    digits = digits * kPow10U64[frac_digits] + run;
    i += frac_digits;
  } else {
    while (i < n && is_digit(data[i]) && i - pos < 17) digits = digits * 10 + static_cast<uint64_t>(data[i++] - '0');
    frac_digits = i - frac_begin;
  }
  // At most 15 digits in all: `digits` and the power of ten are exact
  // doubles, so one division rounds correctly.
  if (frac_digits == 0 || int_digits + frac_digits > 15) return false;
  if (i < n && (is_digit(data[i]) || data[i] == 'e' || data[i] == 'E')) return false;
  const double d = static_cast<double>(digits) / kExactPow10[frac_digits];
  out.set_scalar(Kind::F64, std::bit_cast<uint64_t>(positive ? d : -d));
  pos = i;
  return true;
}

namespace {

// Whether the first and the last `Word` of two texts of length `n` agree;
// for sizeof(Word) <= n <= 2 * sizeof(Word) that covers every byte.
template <class Word>
__attribute__((always_inline)) inline bool same_ends(const char* x, const char* y, size_t n) {
  Word x0, x1, y0, y1;
  std::memcpy(&x0, x, sizeof(Word));
  std::memcpy(&y0, y, sizeof(Word));
  std::memcpy(&x1, x + n - sizeof(Word), sizeof(Word));
  std::memcpy(&y1, y + n - sizeof(Word), sizeof(Word));
  return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}

// Whether two texts are equal; inline for the short texts keys are, where
// a call to memcmp would cost more than the comparison.
__attribute__((always_inline)) inline bool same_text(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n > 16) return a == b;
  const char* x = a.data();
  const char* y = b.data();
  if (n >= 8) return same_ends<uint64_t>(x, y, n);
  if (n >= 4) return same_ends<uint32_t>(x, y, n);
  for (size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

}  // namespace

namespace {

// libstdc++ keeps a string as its data pointer, its length, then a 16-byte
// buffer that holds a text of up to 15 bytes, the data pointer then
// pointing to it. The reader builds such short strings (most keys and many
// values) by writing those words itself: a few stores instead of a call.
// Checked once on a real string before the reader relies on it.
bool inline_strings_hold() {
  const std::string probe("abc");
  const char* base = reinterpret_cast<const char*>(&probe);
  const char* data;
  size_t size;
  std::memcpy(&data, base, sizeof data);
  std::memcpy(&size, base + sizeof data, sizeof size);
  return sizeof(std::string) == 32 && data == base + 16 && probe.data() == data && size == 3;
}
const bool kInlineStrings = inline_strings_hold();

// Builds at `at`, which is raw storage or an empty inline string (neither
// owns anything), the string of `s`, when it fits the inline buffer and 16
// bytes may be read from its start (up to `readable_end`). False, with
// nothing built, otherwise.
__attribute__((always_inline)) inline bool build_inline(void* at, std::string_view s, const char* readable_end) {
  const size_t n = s.size();
  if (n > 15 || readable_end - s.data() < 16 || !kInlineStrings) return false;
  char* base = static_cast<char*>(at);
  char* buffer = base + 16;
  std::memcpy(buffer, s.data(), 16);
  buffer[n] = '\0';
  std::memcpy(base, &buffer, sizeof buffer);
  std::memcpy(base + 8, &n, sizeof n);
  return true;
}

// The key of a new member (an empty string) made `s`.
inline void set_key(std::string& key, std::string_view s, const char* readable_end) {
  if (!build_inline(&key, s, readable_end)) key.assign(s);
}

// The key of a new member (an empty string, in its own buffer) made a copy
// of `from`. A key held in its own buffer is copied as its length and that
// buffer, the new key's data pointer already pointing to its own.
inline void copy_key(std::string& key, const std::string& from) {
  const char* base = reinterpret_cast<const char*>(&from);
  if (kInlineStrings && from.data() == base + 16) {
    std::memcpy(reinterpret_cast<char*>(&key) + 8, base + 8, 24);
    return;
  }
  if (!build_inline(&key, from, from.data() + from.capacity() + 1)) key = from;
}

// Whether `key` is written as its own bytes between quotes: printable
// ASCII with no quote or backslash. The text of such a key is found by
// comparing bytes; any other text of it (escaped) is read the usual way.
bool is_plain_key(std::string_view key) {
  for (unsigned char c : key)
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') return false;
  return true;
}

}  // namespace

// The text of a plain key from its opening quote to the colon after it
// (`"key":`), as compact text writes it, for checking sixteen bytes of
// input against it in one step. `size` is 0 for a key too long for that.
struct KeyText {
  char bytes[16];
  uint32_t mask;  // bit i: bytes[i] is part of the text
  uint32_t size;
};

KeyText key_text_of(const std::string& key) {
  KeyText t{};
  if (key.size() + 3 > sizeof t.bytes) return t;
  t.bytes[0] = '"';
  std::memcpy(t.bytes + 1, key.data(), key.size());
  t.bytes[key.size() + 1] = '"';
  t.bytes[key.size() + 2] = ':';
  t.size = static_cast<uint32_t>(key.size() + 3);
  t.mask = (uint32_t{1} << t.size) - 1;
  return t;
}

// Whether the sixteen bytes at `p` start with `t`'s text.
__attribute__((always_inline)) inline bool starts_with_key_text(const char* p, const KeyText& t) {
#if defined(__SSE2__)
  const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.bytes));
  return (static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, x))) & t.mask) == t.mask;
#else
  uint64_t w0, w1, x0, x1;
  std::memcpy(&w0, p, 8);
  std::memcpy(&w1, p + 8, 8);
  std::memcpy(&x0, t.bytes, 8);
  std::memcpy(&x1, t.bytes + 8, 8);
  const uint64_t m0 = t.size >= 8 ? ~0ULL : (1ULL << (8 * t.size)) - 1;
  const uint64_t m1 = t.size <= 8 ? 0 : t.size >= 16 ? ~0ULL : (1ULL << (8 * (t.size - 8))) - 1;
  return (((w0 ^ x0) & m0) | ((w1 ^ x1) & m1)) == 0;
#endif
}

// A string value of plain ASCII and a few one-character escapes, built in
// `out` (which holds null) at its final size: the escapes are found first,
// then the runs between them are copied once. False, with nothing
// consumed, for anything else.
bool Reader::plain_escaped_value(Value& out) {
  constexpr size_t kMaxEscapes = 8;
  const char* data = text_.data();
  const size_t n = text_.size();
  size_t escapes[kMaxEscapes];
  size_t count = 0;
  size_t size = 0;
  size_t i = pos_;
  size_t close;
  for (;;) {
    const size_t j = plain_run(data, i, n);
    if (j + 1 >= n) return false;
    size += j - i;
    if (data[j] == '"') {
      close = j;
      break;
    }
    if (data[j] != '\\' || count == kMaxEscapes || !kShortEscapes.of[static_cast<unsigned char>(data[j + 1])])
      return false;
    escapes[count++] = j;
    ++size;
    i = j + 2;
  }
  auto decode = [&](char* to) {
    size_t from = pos_;
    for (size_t k = 0; k < count; ++k) {
      std::memcpy(to, data + from, escapes[k] - from);
      to += escapes[k] - from;
      *to++ = kShortEscapes.of[static_cast<unsigned char>(data[escapes[k] + 1])];
      from = escapes[k] + 2;
    }
    std::memcpy(to, data + from, close - from);
  };
  if (size <= 15) {
    char small[32] = {};
    decode(small);
    const std::string_view text(small, size);
    if (!build_inline(out.raw_, text, small + sizeof small)) out.emplace_string(text);
  } else {
    try {
      new (out.raw_) std::string(size, '\0');
    } catch (...) {
      out.set_scalar(Kind::Null, 0);
      throw;
    }
    decode(out.str().data());
  }
  pos_ = close + 1;
  return true;
}

// The common case, a well-formed value, read in one loop with an explicit
// stack. Any fault only returns false: reading again from the same place
// with value_into then reports it exactly. A value is written straight into
// its place, which holds null. Each open array builds its elements in the
// vector it will own, reserved with the size of the last array closed at
// the same depth. Objects of one shape (the same keys in the same order as
// the last object closed at the same depth, the usual document of like
// records) put each member straight at its sorted place; any other object
// collects its members in input order and is sorted when it closes.
bool Reader::plain_value_into(Value& out) {
  using Member = Object::value_type;
  struct Level {
    Array elements;
    // Input order, or the sorted places while `predicted`.
    Object::Items members;
    Value* place = nullptr;  // where the container goes when it closes
    bool object = false;
    bool predicted = false;
    uint32_t count = 0;  // members read while predicted
    // The sorted members of the last object closed at this depth, when its
    // keys were distinct, and for each of its keys in input order its place
    // among them. That object is complete and its members never move.
    const Member* shape = nullptr;
    std::vector<uint32_t> place_of;
    // Whether the shape's keys are all plain (see is_plain_key), so that
    // the text of each is its bytes between quotes.
    bool plain_shape = false;
    // Of a plain shape, each key's compact text (see KeyText), in input
    // order. Carved with the document's containers, not taken from the
    // heap: a heap piece made while a large document is read lies among
    // its blocks and changes how much of the heap goes back to the system
    // once the document is freed, which the next read then pays for in
    // page faults (2.7 times as many in the hashing benchmark).
    std::vector<KeyText, ContainerAllocator<KeyText>> key_texts;
    // The collecting vector's room while `members` holds a predicted object.
    Object::Items room;
  };
  std::vector<Level> levels;
  size_t depth = 0;
  std::string key_text;
  const char* data = text_.data();
  const size_t n = text_.size();
  // The cursor, kept in a local while this loop runs: as the reader's
  // member it would be stored and read back around every byte written
  // into a value. The reads that are not inlined take it through pos_.
  size_t pos = pos_;
  ReadError err;
  auto skip_space = [&]() __attribute__((always_inline)) {
    if (pos < n && static_cast<unsigned char>(data[pos]) > ' ') return data[pos];
    while (pos < n && is_space(data[pos])) ++pos;
    return pos < n ? data[pos] : '\0';
  };
  auto literal = [&](std::string_view word) __attribute__((always_inline)) {
    if (n - pos < word.size() || std::memcmp(data + pos, word.data(), word.size()) != 0) return false;
    pos += word.size();
    return true;
  };
  // A vector reserved from a misleading hint gives back what it did not use.
  auto trim = [](auto& items) {
    if (items.capacity() > 2 * items.size() + 8) items.shrink_to_fit();
  };
  // Moves the value `from` into `to` (null) as its bytes, leaving `from`
  // null: what it owns changes hands as it is, and only a string held in
  // its own buffer (see build_inline) is pointed at the copy's. Cheaper
  // than a move, which copies a short string through a call.
  auto relocate = [](Value& to, Value& from) __attribute__((always_inline)) {
    std::memcpy(to.raw_, from.raw_, sizeof to.raw_);
    if (from.tag() == reinterpret_cast<uintptr_t>(from.raw_ + 16)) {
      const unsigned char* own = to.raw_ + 16;
      std::memcpy(to.raw_, &own, sizeof own);
    }
    from.set_scalar(Kind::Null, 0);
  };
  // An object that left its predicted shape: the members read so far go
  // back to input order.
  auto unpredict = [](Level& level) {
    Object::Items in_order;
    in_order.reserve(level.members.size() + 1);
    for (uint32_t i = 0; i < level.count; ++i) in_order.push_back(std::move(level.members[level.place_of[i]]));
    level.members = std::move(in_order);
    level.predicted = false;
  };
  // An object whose first key is its neighbour's takes its shape: it is
  // built in a vector of its exact size, its members made at once with the
  // shape's keys. The collecting vector's room waits for the next unlike
  // object.
  auto predict = [](Level& level) {
    if (level.members.capacity() != 0) level.room.swap(level.members);
    const size_t count = level.place_of.size();
    level.members.resize(count);
    Member* members = level.members.data();
    const Member* shape = level.shape;
    for (size_t i = 0; i < count; ++i) copy_key(members[i].first, shape[i].first);
    level.predicted = true;
    level.count = 0;
  };
  auto close_object = [&](Level& level) {
    Value& place = *level.place;
    if (level.predicted && level.count < level.place_of.size()) unpredict(level);
    Object::Items& members = level.members;
    const size_t count = members.size();
    if (level.predicted) {
      // The shape's keys: distinct, and placed in order.
      level.predicted = false;
      trim(members);
      new (place.raw_ + 8) Object();
      place.set_tag(Kind::Object);
      place.obj().items_ = std::move(members);
      level.shape = place.obj().items_.data();
      return;
    }
    // Each object gets a vector of its own size, so the reader frees
    // nothing while it builds, and the members lie in one run of memory.
    new (place.raw_ + 8) Object();
    place.set_tag(Kind::Object);
    Object::Items& items = place.obj().items_;
    level.place_of.resize(count);
    if (move_in_key_order(members.data(), count, items, order_, level.place_of.data())) {
      level.shape = items.data();
      level.plain_shape = std::all_of(items.begin(), items.end(), [](const Member& m) { return is_plain_key(m.first); });
      level.key_texts.clear();
      if (level.plain_shape)
        for (size_t i = 0; i < count; ++i) level.key_texts.push_back(key_text_of(items[level.place_of[i]].first));
    } else {
      // The dropped members may hold the shape of a deeper level.
      for (Level* deeper = &level; deeper != levels.data() + levels.size(); ++deeper) {
        deeper->shape = nullptr;
        deeper->plain_shape = false;
        deeper->place_of.clear();
      }
    }
    // The collecting vector keeps its room for the next object here.
    members.clear();
  };
  out = Value();
  Value* slot = &out;
  for (;;) {
    // One value, at `slot`.
    char c = skip_space();
    switch (c) {
      case '"':
        ++pos;
        {
          std::string_view text;
          if (plain_string(pos, text)) {
            if (!build_inline(slot->raw_, text, data + n)) slot->emplace_string(text);
          } else {
            pos_ = pos;
            if (!plain_escaped_value(*slot)) {
              if (plain_escaped_string()) {
                if (!build_inline(slot->raw_, scratch_, scratch_.data() + 16)) slot->emplace_string(scratch_);
              } else {
                *slot = Value(std::string());
                if (!string_into(slot->as_string(), err)) return false;
              }
            }
            pos = pos_;
          }
        }
        break;
      case 'n':
        if (!literal("null")) return false;
        break;
      case 't':
        if (!literal("true")) return false;
        slot->set_scalar(Kind::Bool, 1);
        break;
      case 'f':
        if (!literal("false")) return false;
        slot->set_scalar(Kind::Bool, 0);
        break;
      case '-':
        ++pos;
        if (!plain_number(pos, false, *slot)) {
          pos_ = pos;
          if (!number_into(false, *slot, err)) return false;
          pos = pos_;
        }
        break;
      case '[':
      case '{': {
        if (remaining_depth_ == 1) return false;
        ++pos;
        const bool object = c == '{';
        if (skip_space() == (object ? '}' : ']')) {
          ++pos;
          *slot = object ? Value(Object()) : Value(Array());
          break;
        }
        --remaining_depth_;
        if (depth == levels.size()) levels.emplace_back();
        Level& level = levels[depth++];
        level.place = slot;
        level.object = object;
        if (object) goto key;
        slot = &level.elements.emplace_back();
        continue;
      }
      default:
        if (!is_digit(c)) return false;
        if (!plain_number(pos, true, *slot)) {
          pos_ = pos;
          if (!number_into(true, *slot, err)) return false;
          pos = pos_;
        }
    }
    // After a value: the next element or member, or closing brackets.
    for (;;) {
      if (depth == 0) {
        pos_ = pos;
        return true;
      }
      {
        Level& level = levels[depth - 1];
        char d = skip_space();
        if (d == ',') {
          ++pos;
          if (level.object) goto key;
          slot = &level.elements.emplace_back();
          break;
        }
        if (d != (level.object ? '}' : ']')) return false;
        ++pos;
        ++remaining_depth_;
        --depth;
        if (level.object) {
          close_object(level);
        } else {
          Value& place = *level.place;
          // Collected in the level's vector, which keeps its room; the
          // array itself is made at its exact size.
          if (kInlineStrings) {
            const size_t count = level.elements.size();
            new (place.raw_ + 8) Array(count);
            place.set_tag(Kind::Array);
            Value* to = place.arr().data();
            Value* from = level.elements.data();
            for (size_t i = 0; i < count; ++i) relocate(to[i], from[i]);
          } else {
            new (place.raw_ + 8) Array(std::make_move_iterator(level.elements.begin()),
                                       std::make_move_iterator(level.elements.end()));
            place.set_tag(Kind::Array);
          }
          level.elements.clear();
        }
        continue;
      }
    key : {
      Level& level = levels[depth - 1];
      // Of a like object, the place in input order of the key its shape
      // expects next, if any: that key is first checked in place, its end
      // known before its bytes are read.
      constexpr size_t kNoTurn = SIZE_MAX;
      size_t turn = kNoTurn;
      if (level.plain_shape) {
        if (level.predicted) {
          if (level.count < level.place_of.size()) turn = level.count;
        } else if (level.members.empty()) {
          turn = 0;
        }
      }
      auto take_expected = [&]() __attribute__((always_inline)) {
        if (!level.predicted) predict(level);
        slot = &level.members[level.place_of[level.count++]].second;
      };
      // Written compactly, it is checked with its quotes and colon in one
      // step.
      if (turn != kNoTurn && n - pos >= 16) {
        const KeyText& expected = level.key_texts[turn];
        if (expected.size && starts_with_key_text(data + pos, expected)) {
          pos += expected.size;
          take_expected();
          break;
        }
      }
      if (skip_space() != '"') return false;
      ++pos;
      if (turn != kNoTurn) {
        const std::string& expected =
            level.predicted ? level.members[level.place_of[turn]].first : level.shape[level.place_of[0]].first;
        if (n - pos > expected.size() && data[pos + expected.size()] == '"' &&
            same_text(std::string_view(data + pos, expected.size()), expected)) {
          pos += expected.size() + 1;
          take_expected();
          goto colon;
        }
      }
      {
        std::string_view key;
        if (!plain_string(pos, key)) {
          key_text.clear();
          pos_ = pos;
          if (plain_escaped_string()) {
            key_text = scratch_;
          } else if (!string_into(key_text, err)) {
            return false;
          }
          pos = pos_;
          key = key_text;
        }
        // An object whose first key is its neighbour's takes its shape.
        if (level.members.empty() && level.shape && same_text(key, level.shape[level.place_of[0]].first))
          predict(level);
        if (!level.predicted && level.members.empty() && level.members.capacity() == 0)
          level.members.swap(level.room);
        if (level.predicted) {
          if (level.count < level.place_of.size() &&
              (level.count == 0 || same_text(key, level.members[level.place_of[level.count]].first))) {
            slot = &level.members[level.place_of[level.count++]].second;
          } else {
            unpredict(level);
          }
        }
        if (!level.predicted) {
          Member& member = level.members.emplace_back();
          set_key(member.first, key, key.data() == key_text.data() ? key.data() + 16 : data + n);
          slot = &member.second;
        }
      }
    colon:
      if (skip_space() != ':') return false;
      ++pos;
      break;
    }
    }
  }
}

}  // namespace mq::json
