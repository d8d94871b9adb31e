/*
 * Reads typed values and records from JSON, either from text through a Reader or from an already
 * parsed Value held by a Source. Each Source method branches on which of the two it holds. Scalar
 * readers check the next token's kind before consuming it, and sequence and map run a callback per
 * element. read_record fills an object through the callbacks of a RecordDesc, accepting an object
 * keyed by field name or, unless object_only, an array in field order. On the text path, errors
 * built without a position get the reader's position after it tries to close the enclosing
 * container.
 */
#include "support/json_record.h"

#include <algorithm>
#include <limits>

namespace mq::json {
namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Wraps a name in backticks for messages, so id becomes `id`.
std::string quoted(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q += '`';
  q += s;
  q += '`';
  return q;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  return unknown_variant_text(name, names.data(), names.size());
}

// A record with no fields gets a fixed message. Otherwise the field names are listed in
// declaration order through one_of.
std::string unknown_field(std::string_view name, const std::vector<FieldDesc>& fields) {
  if (fields.empty()) return "unknown field " + quoted(name) + ", there are no fields";
  std::vector<std::string_view> names;
  for (const auto& f : fields) names.push_back(f.name);
  return "unknown field " + quoted(name) + ", expected " + one_of(names.data(), names.size());
}

// Integer range checks shared by both paths: a double is the wrong type, an
// integer out of range the wrong value.
template <class I>
ReadResult<I> integer_from(const Value& n, std::string_view type, const Source& s) {
  using L = std::numeric_limits<I>;
  // Any F64 is a type error for an integer target, whatever its value.
  if (n.kind() == Kind::F64) return unexpected(s.error(invalid_type_text(describe(n), type)));
  if (n.kind() == Kind::U64) {
    // A U64 passes only up to the target's maximum, so 4294967296 read as u32 gives an invalid
    // value error.
    if (n.as_u64() <= static_cast<uint64_t>(L::max())) return static_cast<I>(n.as_u64());
  } else if (n.kind() == Kind::I64) {
    // An unsigned target never accepts an I64, so for u64 and u32 it falls through to the invalid
    // value error.
    if constexpr (L::is_signed) {
      if (n.as_i64() >= static_cast<int64_t>(L::min())) return static_cast<I>(n.as_i64());
    }
  }
  return unexpected(s.error(invalid_value_text(describe(n), type)));
}

}  // namespace

// ------------------------------------------------------------- Source

Source::Next Source::peek() {
  // A held value is already complete, so it never yields End or Invalid.
  if (value_) {
    switch (value_->kind()) {
      case Kind::Null: return Next::Null;
      case Kind::Bool: return Next::Bool;
      case Kind::U64:
      case Kind::I64:
      case Kind::F64: return Next::Number;
      case Kind::String: return Next::String;
      case Kind::Array: return Next::Array;
      case Kind::Object: return Next::Object;
    }
  }
  // Text is classified from its first character without consuming it. Only a minus or a digit
  // counts as a number.
  int c = reader_->peek();
  switch (c) {
    case Reader::kEnd: return Next::End;
    case 'n': return Next::Null;
    case 't':
    case 'f': return Next::Bool;
    case '"': return Next::String;
    case '[': return Next::Array;
    case '{': return Next::Object;
    case '-': return Next::Number;
    default: return is_digit(c) ? Next::Number : Next::Invalid;
  }
}

// Only the text path can attach a position. A held value's errors stay unpositioned until an
// enclosing reader fixes them.
ReadError Source::error(std::string message) const {
  if (reader_) return reader_->error(std::move(message));
  return unpositioned(std::move(message));
}

ReadError Source::invalid_type(std::string_view expected) {
  if (reader_) return reader_->invalid_type(expected);
  return unpositioned(invalid_type_text(describe(*value_), expected));
}

// The result is true only when a null was consumed. On text, any other first character returns
// false and consumes nothing. An 'n' not followed by "ull" is an error, not false.
ReadResult<bool> Source::take_null() {
  if (value_) return value_->is_null();
  if (reader_->peek() != 'n') return false;
  reader_->eat();
  if (auto s = reader_->ident("ull"); !s) return unexpected(std::move(s).error());
  return true;
}

// End of input gets its own message, separate from the type error that names expected.
ReadResult<std::string> Source::string(std::string_view expected) {
  if (value_) {
    if (value_->is_string()) return value_->as_string();
    return unexpected(invalid_type(expected));
  }
  int c = reader_->peek();
  if (c == Reader::kEnd) return unexpected(reader_->peek_error("EOF while parsing a value"));
  if (c != '"') return unexpected(invalid_type(expected));
  // The opening quote is eaten here because string_body reads from just after it.
  reader_->eat();
  return reader_->string_body();
}

ReadResult<bool> Source::boolean(std::string_view expected) {
  if (value_) {
    if (value_->is_bool()) return value_->as_bool();
    return unexpected(invalid_type(expected));
  }
  int c = reader_->peek();
  if (c == Reader::kEnd) return unexpected(reader_->peek_error("EOF while parsing a value"));
  if (c != 't' && c != 'f') return unexpected(invalid_type(expected));
  reader_->eat();
  // The first letter has already been eaten, so only the rest of the literal is matched.
  if (auto s = reader_->ident(c == 't' ? "rue" : "alse"); !s) return unexpected(std::move(s).error());
  return c == 't';
}

ReadResult<Value> Source::number(std::string_view expected) {
  if (value_) {
    // A held number is returned with the kind it was parsed with, so integer_from can range check
    // it.
    if (value_->is_number()) return *value_;
    return unexpected(invalid_type(expected));
  }
  int c = reader_->peek();
  if (c == Reader::kEnd) return unexpected(reader_->peek_error("EOF while parsing a value"));
  // A leading minus is consumed here, and reader_->number gets false. A leading digit is left in
  // place and gets true.
  if (c == '-') {
    reader_->eat();
    return reader_->number(false);
  }
  if (is_digit(c)) return reader_->number(true);
  return unexpected(invalid_type(expected));
}

ReadResult<uint64_t> Source::u64() {
  // The type name is used for both the type error and the range error.
  auto n = number("u64");
  if (!n) return unexpected(std::move(n).error());
  return integer_from<uint64_t>(*n, "u64", *this);
}

ReadResult<uint32_t> Source::u32() {
  auto n = number("u32");
  if (!n) return unexpected(std::move(n).error());
  return integer_from<uint32_t>(*n, "u32", *this);
}

ReadResult<int64_t> Source::i64() {
  auto n = number("i64");
  if (!n) return unexpected(std::move(n).error());
  return integer_from<int64_t>(*n, "i64", *this);
}

ReadResult<int32_t> Source::i32() {
  auto n = number("i32");
  if (!n) return unexpected(std::move(n).error());
  return integer_from<int32_t>(*n, "i32", *this);
}

ReadResult<double> Source::f64() {
  auto n = number("f64");
  if (!n) return unexpected(std::move(n).error());
  // Any numeric kind converts, so integers are also accepted as f64.
  return n->to_f64();
}

ReadResult<Value> Source::any() {
  if (value_) return *value_;
  return reader_->value();
}

ReadStatus Source::skip() {
  // A held value has no text to consume.
  if (value_) return {};
  return reader_->skip();
}

// On text the callback receives this same Source and must consume exactly one element before the
// loop looks for the next separator. A held array gets a fresh Source per element instead.
ReadStatus Source::sequence(FunctionRef<ReadStatus(Source&)> each, std::string_view expected) {
  if (value_) {
    if (!value_->is_array()) return unexpected(invalid_type(expected));
    for (const Value& e : value_->as_array()) {
      Source es(e);
      if (auto st = each(es); !st) return st;
    }
    return {};
  }
  Reader& r = *reader_;
  int c = r.peek();
  if (c == Reader::kEnd) return unexpected(r.peek_error("EOF while parsing a value"));
  if (c != '[') return unexpected(invalid_type(expected));
  // enter can fail before anything is consumed. Every later exit that reaches leave pairs with it.
  if (auto st = r.enter(); !st) return st;
  r.eat();
  bool first = true;
  for (;;) {
    auto more = r.next_element(first);
    if (!more) return unexpected(std::move(more).error());
    if (!*more) break;
    if (auto st = each(*this); !st) {
      ReadError e = std::move(st).error();
      // Positioned errors are returned as they are. Unpositioned ones come from the callback's own
      // checks, so the reader tries to close the array (ignoring that result) and then places the
      // error where it stopped.
      if (!e.has_position) {
        r.leave();
        (void)r.end_array();
        e = r.fix(std::move(e));
      }
      return unexpected(std::move(e));
    }
  }
  r.leave();
  return r.end_array();
}

ReadStatus Source::map(FunctionRef<ReadStatus(std::string&&, Source&)> each, std::string_view expected) {
  if (value_) {
    if (!value_->is_object()) return unexpected(invalid_type(expected));
    for (const auto& [k, v] : value_->as_object()) {
      Source es(v);
      // The key is copied so the callback can take it by rvalue, as on the text path.
      if (auto st = each(std::string(k), es); !st) return st;
    }
    return {};
  }
  Reader& r = *reader_;
  int c = r.peek();
  if (c == Reader::kEnd) return unexpected(r.peek_error("EOF while parsing a value"));
  if (c != '{') return unexpected(invalid_type(expected));
  if (auto st = r.enter(); !st) return st;
  r.eat();
  bool first = true;
  for (;;) {
    auto more = r.next_key(first);
    if (!more) return unexpected(std::move(more).error());
    if (!*more) break;
    // The key is read before the colon, and then the callback reads the member value from this
    // Source.
    auto k = r.key();
    if (!k) return unexpected(std::move(k).error());
    if (auto st = r.colon(); !st) return st;
    if (auto st = each(std::move(*k), *this); !st) {
      ReadError e = std::move(st).error();
      if (!e.has_position) {
        r.leave();
        (void)r.end_object();
        e = r.fix(std::move(e));
      }
      return unexpected(std::move(e));
    }
  }
  r.leave();
  return r.end_object();
}

// Accepts either "Name" or {"Name": null}. The index returned is the first position in names that
// matches.
ReadResult<size_t> Source::variant(std::span<const std::string_view> names) {
  auto lookup = [&](std::string_view name) -> std::optional<size_t> {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    return std::nullopt;
  };
  if (value_) {
    if (value_->is_string()) {
      if (auto i = lookup(value_->as_string())) return *i;
      return unexpected(unpositioned(unknown_variant(value_->as_string(), names)));
    }
    if (!value_->is_object()) return unexpected(invalid_type("string or map"));
    const Object& o = value_->as_object();
    // A held object must have exactly one key, so an empty object also fails.
    if (o.size() != 1) return unexpected(unpositioned("invalid value: map, expected map with a single key"));
    const auto& [name, unit] = *o.begin();
    auto i = lookup(name);
    if (!i) return unexpected(unpositioned(unknown_variant(name, names)));
    // The variant carries no data, so its value must be null.
    if (!unit.is_null()) return unexpected(unpositioned(invalid_type_text(describe(unit), "unit")));
    return *i;
  }
  Reader& r = *reader_;
  int c = r.peek();
  if (c == Reader::kEnd) return unexpected(r.peek_error("EOF while parsing a value"));
  if (c == '"') {
    r.eat();
    auto name = r.string_body();
    if (!name) return unexpected(std::move(name).error());
    if (auto i = lookup(*name)) return *i;
    return unexpected(r.error(unknown_variant(*name, names)));
  }
  // Anything that is neither a string nor an object is reported as expected value, not as a type
  // error.
  if (c != '{') return unexpected(r.peek_error("expected value"));
  if (auto st = r.enter(); !st) return unexpected(std::move(st).error());
  r.eat();
  // The variant name.
  int k = r.peek();
  if (k == Reader::kEnd) return unexpected(r.peek_error("EOF while parsing a value"));
  if (k != '"') return unexpected(r.invalid_type("variant identifier"));
  r.eat();
  auto name = r.string_body();
  if (!name) return unexpected(std::move(name).error());
  auto i = lookup(*name);
  if (!i) return unexpected(r.error(unknown_variant(*name, names)));
  if (auto st = r.colon(); !st) return unexpected(std::move(st).error());
  // Its unit value.
  int u = r.peek();
  if (u == Reader::kEnd) return unexpected(r.peek_error("EOF while parsing a value"));
  if (u != 'n') return unexpected(r.invalid_type("unit"));
  r.eat();
  if (auto st = r.ident("ull"); !st) return unexpected(std::move(st).error());
  // Only one key is allowed, so a comma after the null gives "expected value" instead of another
  // entry.
  r.leave();
  int e = r.peek();
  if (e == '}') {
    r.eat();
    return *i;
  }
  if (e == Reader::kEnd) return unexpected(r.error("EOF while parsing an object"));
  return unexpected(r.error("expected value"));
}

// ------------------------------------------------------------- records

RecordDesc make_record_desc(std::string_view name, std::vector<FieldDesc> fields, RecordOptions options) {
  RecordDesc d;
  // Without a custom expected text, a record named Point is described as "struct Point".
  d.expected = options.expected.empty() ? "struct " + std::string(name) : options.expected;
  // With two fields this gives "struct Point with 2 elements", which short arrays use in their
  // length error.
  d.counted = d.expected + " with " + std::to_string(fields.size()) + (fields.size() == 1 ? " element" : " elements");
  d.fields = std::move(fields);
  d.options = std::move(options);
  for (size_t i = 0; i < d.fields.size(); ++i) d.canonical_order.push_back(i);
  // Sorts by byte-wise name. The sort is stable, so fields with equal names keep declaration
  // order. For fields y and x this gives [1, 0].
  std::stable_sort(d.canonical_order.begin(), d.canonical_order.end(), [&](size_t a, size_t b) {
    return std::string_view(d.fields[a].name) < std::string_view(d.fields[b].name);
  });
  return d;
}

// Fields without a write callback are skipped in both orders. The order is passed down so nested
// writes can follow it.
void write_record(Writer& w, const RecordDesc& desc, const void* obj, MemberOrder order) {
  w.begin_object();
  if (order == MemberOrder::Canonical) {
    for (size_t i : desc.canonical_order)
      if (desc.fields[i].write) desc.fields[i].write(w, obj, order);
  } else {
    for (const FieldDesc& f : desc.fields)
      if (f.write) f.write(w, obj, order);
  }
  w.end_object();
}

namespace {

// OptionalDefaulted is both nullable and allowed to be left off. Optional is only nullable, and
// Defaulted is only allowed to be left off.
bool nullable(Presence p) { return p == Presence::Optional || p == Presence::OptionalDefaulted; }
bool may_be_left_off(Presence p) { return p == Presence::Defaulted || p == Presence::OptionalDefaulted; }

// Reads one field's value: an optional field's null leaves it empty.
ReadStatus read_field(Source& s, const FieldDesc& f, void* obj) {
  // A null for a field that is not nullable is passed to f.read, which decides whether to accept
  // it.
  if (nullable(f.presence)) {
    auto null = s.take_null();
    if (!null) return unexpected(std::move(null).error());
    if (*null) {
      if (f.clear) f.clear(obj);
      return {};
    }
  }
  return f.read(s, obj);
}

// After the members: the first absent required field fails; absent
// defaulted fields take their defaults.
ReadStatus finish_object(const RecordDesc& desc, const std::vector<bool>& seen, void* obj) {
  // Fields are checked in declaration order, so the error names the first missing Required field.
  for (size_t i = 0; i < desc.fields.size(); ++i) {
    if (seen[i]) continue;
    const FieldDesc& f = desc.fields[i];
    if (f.presence == Presence::Required) return unexpected(unpositioned("missing field `" + f.name + "`"));
    if (f.set_default) f.set_default(obj);
  }
  return {};
}

// Array form: fields in order; a short array leaves off only defaulted fields.
ReadStatus short_array_field(const RecordDesc& desc, size_t i, void* obj) {
  // With three fields and a one-element array, a Required field 1 fails with "invalid length 1,
  // expected struct P with 3 elements".
  const FieldDesc& f = desc.fields[i];
  if (!may_be_left_off(f.presence))
    return unexpected(unpositioned("invalid length " + std::to_string(i) + ", expected " + desc.counted));
  if (f.set_default) f.set_default(obj);
  return {};
}

// Linear search by exact name, returning the first match.
std::optional<size_t> field_index(const RecordDesc& desc, std::string_view key) {
  for (size_t i = 0; i < desc.fields.size(); ++i)
    if (desc.fields[i].name == key) return i;
  return std::nullopt;
}

ReadStatus read_record_value(const Value& v, const RecordDesc& desc, void* obj) {
  if (v.is_object()) {
    std::vector<bool> seen(desc.fields.size());
    // An unknown key fails under deny_unknown. Otherwise it goes to rest when set, and is ignored
    // when not.
    for (const auto& [key, member] : v.as_object()) {
      auto i = field_index(desc, key);
      if (!i) {
        if (desc.options.deny_unknown) return unexpected(unpositioned(unknown_field(key, desc.fields)));
        if (desc.options.rest) {
          Source ms(member);
          if (auto st = desc.options.rest(std::string(key), ms, obj); !st) return st;
        }
        continue;
      }
      seen[*i] = true;
      Source ms(member);
      if (auto st = read_field(ms, desc.fields[*i], obj); !st) return st;
    }
    return finish_object(desc, seen, obj);
  }
  // Every field is handled first, either read or left off. An over-long array is reported only
  // after that, so field errors come first.
  if (v.is_array() && !desc.options.object_only) {
    const Array& a = v.as_array();
    for (size_t i = 0; i < desc.fields.size(); ++i) {
      if (i >= a.size()) {
        if (auto st = short_array_field(desc, i, obj); !st) return st;
        continue;
      }
      Source es(a[i]);
      if (auto st = read_field(es, desc.fields[i], obj); !st) return st;
    }
    // With two fields, a three-element array fails with "invalid length 3, expected fewer elements
    // in array".
    if (a.size() > desc.fields.size())
      return unexpected(
          unpositioned("invalid length " + std::to_string(a.size()) + ", expected fewer elements in array"));
    return {};
  }
  return unexpected(unpositioned(invalid_type_text(describe(v), desc.expected)));
}

ReadStatus read_record_object(Reader& r, const RecordDesc& desc, void* obj) {
  // The Source shares the reader, so field and rest callbacks consume each member value directly
  // from the text.
  Source s(r);
  std::vector<bool> seen(desc.fields.size());
  bool first = true;
  ReadStatus result;
  for (;;) {
    auto more = r.next_key(first);
    if (!more) return unexpected(std::move(more).error());
    if (!*more) {
      result = finish_object(desc, seen, obj);
      break;
    }
    auto key = r.key();
    if (!key) return unexpected(std::move(key).error());
    auto i = field_index(desc, *key);
    // deny_unknown is checked before duplicates and before the colon, so these errors are raised
    // while the reader is still at the key.
    if (!i && desc.options.deny_unknown) {
      result = unexpected(unpositioned(unknown_field(*key, desc.fields)));
      break;
    }
    if (i && seen[*i]) {
      result = unexpected(unpositioned("duplicate field `" + desc.fields[*i].name + "`"));
      break;
    }
    if (auto st = r.colon(); !st) return st;
    if (!i && desc.options.rest) {
      if (auto st = desc.options.rest(std::move(*key), s, obj); !st) {
        result = std::move(st);
        break;
      }
      continue;
    }
    // An unknown key with no rest callback has its value skipped so the loop stays aligned on the
    // next key.
    if (!i) {
      if (auto st = r.skip(); !st) return st;
      continue;
    }
    seen[*i] = true;
    // Reader errors return at once, but record errors break out so they can be positioned at the
    // close.
    if (auto st = read_field(s, desc.fields[*i], obj); !st) {
      result = std::move(st);
      break;
    }
  }
  // leave must come before end_object. The error path also leaves first, then tries to close.
  r.leave();
  if (!result) {
    // Errors raised by the record itself are placed where the reader
    // stops after trying to close the object.
    ReadError e = std::move(result).error();
    if (!e.has_position) {
      (void)r.end_object();
      e = r.fix(std::move(e));
    }
    return unexpected(std::move(e));
  }
  return r.end_object();
}

ReadStatus read_record_array(Reader& r, const RecordDesc& desc, void* obj) {
  Source s(r);
  bool first = true;
  ReadStatus result;
  // The loop runs once per field. When the array ends early, each remaining field must be allowed
  // to be left off.
  for (size_t i = 0; i < desc.fields.size(); ++i) {
    auto more = r.next_element(first);
    if (!more) return unexpected(std::move(more).error());
    if (!*more) {
      result = short_array_field(desc, i, obj);
      if (!result) break;
      continue;
    }
    result = read_field(s, desc.fields[i], obj);
    if (!result) break;
  }
  // When count_long_arrays is set, the extra elements are skipped and counted: two fields and four
  // elements gives "invalid length 4".
  if (result && desc.options.count_long_arrays) {
    size_t count = desc.fields.size();
    for (;;) {
      auto more = r.next_element(first);
      if (!more) return unexpected(std::move(more).error());
      if (!*more) break;
      if (auto st = r.skip(); !st) return st;
      ++count;
    }
    if (count > desc.fields.size())
      result = unexpected(unpositioned("invalid length " + std::to_string(count) + ", expected fewer elements in array"));
  }
  r.leave();
  if (!result) {
    ReadError e = std::move(result).error();
    if (!e.has_position) {
      (void)r.end_array();
      e = r.fix(std::move(e));
    }
    return unexpected(std::move(e));
  }
  // An element beyond the last field is "trailing characters".
  return r.end_array();
}

}  // namespace

ReadStatus read_record(Source& s, const RecordDesc& desc, void* obj) {
  // A held value takes the value path, where no reader exists to position errors.
  if (!s.is_text()) return read_record_value(*s.held(), desc, obj);
  Reader& r = *s.reader();
  int c = r.peek();
  if (c == Reader::kEnd) return unexpected(r.peek_error("EOF while parsing a value"));
  // The opening bracket is eaten after enter succeeds. The object and array readers start at the
  // first key or element.
  if (c == '{' || (c == '[' && !desc.options.object_only)) {
    if (auto st = r.enter(); !st) return st;
    r.eat();
    return c == '{' ? read_record_object(r, desc, obj) : read_record_array(r, desc, obj);
  }
  // Any other token is a type error naming the record's expected text.
  return unexpected(r.invalid_type(desc.expected));
}

}  // namespace mq::json
