// Typed records read from JSON, by one set of rules for every subsystem.
//
// A record declares its fields once, in declaration order; the kit reads it
// from JSON text (errors positioned " at line L column C") or from an
// already-held Value (errors without position), in object form or in
// positional-array form:
//
//   struct FactSource { std::string id; std::optional<std::string> owner;
//                       uint32_t weight = 1; std::vector<std::string> tags;
//                       Decision decision = Decision::Allow; };
//
//   // Enumerations: JSON names in ordinal order, declared next to the enum
//   // (found by argument-dependent lookup).
//   inline constexpr std::string_view kDecisionNames[] = {"allow", "deny"};
//   inline std::span<const std::string_view> json_enum_names(Decision) { return kDecisionNames; }
//
//   // Records: a field table, declared next to the struct (same lookup).
//   const json::Record<FactSource>& json_record(const FactSource*) {
//     static const json::Record<FactSource> r("FactSource", {
//         json::required("id", &FactSource::id),
//         json::optional("owner", &FactSource::owner),       // absent or null: empty
//         json::defaulted("weight", &FactSource::weight),    // absent: as FactSource{} has it
//         json::defaulted("tags", &FactSource::tags),
//         json::defaulted("decision", &FactSource::decision, Decision::Deny),
//     });
//     return r;
//   }
//
//   json::ReadResult<FactSource> s = json::from_text<FactSource>(text);  // or from_value<FactSource>(v)
//   if (!s) return "Invalid config: " + s.error().message();
//   std::string back = json::to_compact_text(*s);  // the same table writes it
//
// The writer puts members in declaration order (keys in byte order for the
// canonical form), leaves out an absent optional field, and writes every
// other field, lists included.
//
// Messages name the record "struct FactSource" ("struct FactSource with 5
// elements" for a short array); RecordOptions changes that text, refuses
// unknown members or the array form. Field types read out of the box:
// std::string, bool, uint32_t, uint64_t, int32_t, int64_t, double,
// json::Value, std::optional<T>, std::vector<T>, std::map<std::string, T>,
// declared records and enumerations. Any other type reads through a
// `json::ReadStatus json_read(json::Source&, T&)` found by the same lookup,
// built on the Source operations below; `json::custom` declares a field
// read by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/json_read.h"
#include "support/json_write.h"

namespace mq::json {

// A non-owning reference to a callable, for callbacks that do not outlive
// the call they are passed to.
template <class Sig>
class FunctionRef;
template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
  FunctionRef(F&& f)
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, A... a) -> R { return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<A>(a)...); }) {}
  R operator()(A... a) const { return call_(obj_, std::forward<A>(a)...); }

 private:
  void* obj_;
  R (*call_)(void*, A...);
};

// Where a value is read from: the text reader (at the value's place) or a
// held Value. Errors on the text path carry positions, on the value path
// none. The operations follow the reader's message rules; custom field
// readers use them too.
class Source {
 public:
  explicit Source(Reader& r) : reader_(&r) {}
  explicit Source(const Value& v) : value_(&v) {}

  bool is_text() const { return reader_ != nullptr; }
  Reader* reader() const { return reader_; }
  const Value* held() const { return value_; }

  enum class Next { End, Null, Bool, Number, String, Array, Object, Invalid };
  // What comes next (text path: skips whitespace, consumes nothing).
  Next peek();

  // Consumes a null if one comes next.
  ReadResult<bool> take_null();
  ReadResult<std::string> string(std::string_view expected = "a string");
  ReadResult<bool> boolean(std::string_view expected = "a boolean");
  ReadResult<uint64_t> u64();
  ReadResult<uint32_t> u32();
  ReadResult<int64_t> i64();
  ReadResult<int32_t> i32();
  ReadResult<double> f64();
  // Any JSON number with its kind kept; anything else is an invalid type.
  ReadResult<Value> number(std::string_view expected);
  ReadResult<Value> any();
  ReadStatus skip();

  // A JSON array, `each` called once per element.
  ReadStatus sequence(FunctionRef<ReadStatus(Source&)> each, std::string_view expected = "a sequence");
  // A JSON object with any keys; on the text path keys come in written
  // order, on the value path in byte order.
  ReadStatus map(FunctionRef<ReadStatus(std::string&&, Source&)> each, std::string_view expected = "a map");
  // An enumeration: its JSON name as a string, or an object whose single
  // key is the name with null as value. Returns the ordinal.
  ReadResult<size_t> variant(std::span<const std::string_view> names);

  // "invalid type: <found>, expected <expected>"; on the text path a scalar
  // is consumed first, so the position follows it.
  ReadError invalid_type(std::string_view expected);
  // An error at the current place (after the bytes consumed).
  ReadError error(std::string message) const;
  // Gives an unpositioned error the current place (text path only).
  ReadError fix(ReadError e) const { return reader_ ? reader_->fix(std::move(e)) : std::move(e); }

 private:
  Reader* reader_ = nullptr;
  const Value* value_ = nullptr;
};

// ------------------------------------------------------------- records

enum class Presence : uint8_t {
  Required,           // must be present
  Optional,           // absent or null: empty; given (as null) in the array form
  Defaulted,          // absent: default; may be left off the array form
  OptionalDefaulted,  // absent or null: empty; may be left off the array form
  ObjectDefaulted,    // absent from an object: default; given in the array form
};

// How a record writes its members: in declaration order, or with keys in
// byte order at every depth (the canonical text of the written form).
enum class MemberOrder : uint8_t { Declared, Canonical };

struct FieldDesc {
  std::string name;
  Presence presence;
  std::function<ReadStatus(Source&, void*)> read;
  std::function<void(void*)> clear;        // a null optional: empty
  std::function<void(void*)> set_default;  // absent defaulted: its default (none: keep)
  // Writes the member (key and value); an absent optional writes nothing.
  // Fields without one (custom fields) are not written.
  std::function<void(Writer&, const void*, MemberOrder)> write;
};

struct RecordOptions {
  bool deny_unknown = false;  // unknown members fail with "unknown field"
  bool object_only = false;   // the positional-array form is refused
  // On the text path an array longer than the record fails "invalid length
  // N, expected fewer elements in array" (N counts every element), as on the
  // value path, instead of "trailing characters".
  bool count_long_arrays = false;
  std::string expected;       // expected-type text; "struct " + name if empty
  // When set, every unknown member is handed to it (key, its value, the
  // record) instead of being skipped: a record that keeps "all other keys".
  ReadStatus (*rest)(std::string&&, Source&, void*) = nullptr;
};

struct RecordDesc {
  std::string expected;  // "struct Name"
  std::string counted;   // "struct Name with N elements"
  std::vector<FieldDesc> fields;
  RecordOptions options;
  std::vector<size_t> canonical_order;  // field indexes by name in byte order
};

RecordDesc make_record_desc(std::string_view name, std::vector<FieldDesc> fields, RecordOptions options);
ReadStatus read_record(Source& s, const RecordDesc& desc, void* obj);
void write_record(Writer& w, const RecordDesc& desc, const void* obj, MemberOrder order);

template <class T>
struct Field {
  FieldDesc desc;
};

// RecordOptions::rest for a record T: `Keep` receives each unknown member.
template <class T, ReadStatus (*Keep)(std::string&&, Source&, T&)>
ReadStatus keep_rest(std::string&& key, Source& s, void* obj) {
  return Keep(std::move(key), s, *static_cast<T*>(obj));
}

template <class T>
class Record {
 public:
  Record(std::string_view name, std::initializer_list<Field<T>> fields, RecordOptions options = {})
      : desc_(make_record_desc(name, collect(fields), std::move(options))) {}
  const RecordDesc& desc() const { return desc_; }
  ReadStatus read(Source& s, T& out) const { return read_record(s, desc_, &out); }
  void write(Writer& w, const T& v, MemberOrder order) const { write_record(w, desc_, &v, order); }

 private:
  static std::vector<FieldDesc> collect(std::initializer_list<Field<T>> fields) {
    std::vector<FieldDesc> v;
    for (const auto& f : fields) v.push_back(f.desc);
    return v;
  }
  RecordDesc desc_;
};

template <class T>
ReadStatus read_into(Source& s, T& out);
template <class T>
void write_value(Writer& w, const T& v, MemberOrder order = MemberOrder::Declared);

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T, class C, class A>
struct is_string_map<std::map<std::string, T, C, A>> : std::true_type {};

template <class T, class M>
std::function<ReadStatus(Source&, void*)> member_reader(M T::*member) {
  return [member](Source& s, void* obj) { return read_into(s, static_cast<T*>(obj)->*member); };
}
// Whether write_value knows the type (types read by a hand-written
// json_read write through a json_write found by the same lookup, if any).
template <class T>
constexpr bool writable() {
  if constexpr (requires(Writer& w, const T& v) { json_write(w, v); }) {
    return true;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, uint64_t> ||
                       std::is_same_v<T, uint32_t> || std::is_same_v<T, int64_t> || std::is_same_v<T, int32_t> ||
                       std::is_same_v<T, double> || std::is_same_v<T, Value>) {
    return true;
  } else if constexpr (is_optional<T>::value || is_vector<T>::value) {
    return writable<typename T::value_type>();
  } else if constexpr (is_string_map<T>::value) {
    return writable<typename T::mapped_type>();
  } else if constexpr (requires { json_record(static_cast<const T*>(nullptr)); }) {
    return true;
  } else if constexpr (std::is_enum_v<T> && requires { json_enum_names(T{}); }) {
    return true;
  } else {
    return false;
  }
}

template <class T, class M>
std::function<void(Writer&, const void*, MemberOrder)> member_writer(std::string_view name, M T::*member) {
  if constexpr (!writable<M>()) {
    return nullptr;
  } else {
    return [member, name = std::string(name)](Writer& w, const void* obj, MemberOrder order) {
      const M& v = static_cast<const T*>(obj)->*member;
      if constexpr (is_optional<M>::value) {
        if (!v) return;
      }
      w.key(name);
      write_value(w, v, order);
    };
  }
}
template <class T, class M>
std::function<void(void*)> member_clear(M T::*member) {
  return [member](void* obj) { static_cast<T*>(obj)->*member = M{}; };
}

template <class R>
ReadStatus take(R&& r, auto& out) {
  if (!r) return unexpected(std::forward<R>(r).error());
  out = std::move(*r);
  return {};
}
}  // namespace detail

template <class T, class M>
Field<T> required(std::string_view name, M T::*member) {
  return {{std::string(name), Presence::Required, detail::member_reader(member), nullptr, nullptr,
           detail::member_writer(name, member)}};
}
template <class T, class M>
Field<T> optional(std::string_view name, M T::*member) {
  return {{std::string(name), Presence::Optional, detail::member_reader(member), detail::member_clear(member), nullptr,
           detail::member_writer(name, member)}};
}
// Absent: the member keeps the value a default-constructed record gives it.
template <class T, class M>
Field<T> defaulted(std::string_view name, M T::*member) {
  return {{std::string(name), Presence::Defaulted, detail::member_reader(member), nullptr, nullptr,
           detail::member_writer(name, member)}};
}
template <class T, class M, class D>
Field<T> defaulted(std::string_view name, M T::*member, D def) {
  return {{std::string(name), Presence::Defaulted, detail::member_reader(member), nullptr,
           [member, def = M(std::move(def))](void* obj) { static_cast<T*>(obj)->*member = def; },
           detail::member_writer(name, member)}};
}
// As `defaulted` in the object form; the array form must still give it.
template <class T, class M>
Field<T> object_defaulted(std::string_view name, M T::*member) {
  return {{std::string(name), Presence::ObjectDefaulted, detail::member_reader(member), nullptr, nullptr,
           detail::member_writer(name, member)}};
}
template <class T, class M>
Field<T> optional_defaulted(std::string_view name, M T::*member) {
  return {{std::string(name), Presence::OptionalDefaulted, detail::member_reader(member), detail::member_clear(member),
           nullptr, detail::member_writer(name, member)}};
}
// A field read by hand: `read` is called with the value's Source (never for
// an optional field's null).
template <class T>
Field<T> custom(std::string_view name, Presence presence, std::function<ReadStatus(Source&, T&)> read,
                std::function<void(T&)> clear = nullptr, std::function<void(T&)> set_default = nullptr) {
  FieldDesc d{std::string(name), presence,
              [read = std::move(read)](Source& s, void* obj) { return read(s, *static_cast<T*>(obj)); }, nullptr,
              nullptr};
  if (clear) d.clear = [clear = std::move(clear)](void* obj) { clear(*static_cast<T*>(obj)); };
  if (set_default) d.set_default = [f = std::move(set_default)](void* obj) { f(*static_cast<T*>(obj)); };
  return {std::move(d)};
}

// The JSON name of an enumeration value (its ordinal indexes the names).
template <class E>
std::string_view enum_name(E e) {
  return json_enum_names(e)[static_cast<size_t>(e)];
}

template <class T>
ReadStatus read_into(Source& s, T& out) {
  if constexpr (requires { json_read(s, out); }) {
    return json_read(s, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return detail::take(s.string(), out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return detail::take(s.boolean(), out);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return detail::take(s.u64(), out);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return detail::take(s.u32(), out);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return detail::take(s.i64(), out);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return detail::take(s.i32(), out);
  } else if constexpr (std::is_same_v<T, double>) {
    return detail::take(s.f64(), out);
  } else if constexpr (std::is_same_v<T, Value>) {
    return detail::take(s.any(), out);
  } else if constexpr (detail::is_optional<T>::value) {
    auto null = s.take_null();
    if (!null) return unexpected(std::move(null).error());
    if (*null) {
      out.reset();
      return {};
    }
    return read_into(s, out.emplace());
  } else if constexpr (detail::is_vector<T>::value) {
    out.clear();
    return s.sequence([&](Source& e) { return read_into(e, out.emplace_back()); });
  } else if constexpr (detail::is_string_map<T>::value) {
    out.clear();
    return s.map([&](std::string&& k, Source& e) {
      typename T::mapped_type v{};
      auto st = read_into(e, v);
      if (st) out.insert_or_assign(std::move(k), std::move(v));
      return st;
    });
  } else if constexpr (requires { json_record(static_cast<const T*>(nullptr)); }) {
    return json_record(static_cast<const T*>(nullptr)).read(s, out);
  } else if constexpr (std::is_enum_v<T> && requires { json_enum_names(T{}); }) {
    auto names = json_enum_names(T{});
    auto i = s.variant(std::span<const std::string_view>(names.data(), names.size()));
    if (!i) return unexpected(std::move(i).error());
    out = static_cast<T>(*i);
    return {};
  } else {
    static_assert(sizeof(T) == 0, "no JSON reader for this type");
  }
}

// Writes one value by the same types the reader knows: records by their
// table, enumerations by their JSON names, an empty optional as null.
template <class T>
void write_value(Writer& w, const T& v, MemberOrder order) {
  if constexpr (requires { json_write(w, v); }) {
    json_write(w, v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_same_v<T, uint64_t> || std::is_same_v<T, uint32_t>) {
    w.u64(v);
  } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, int32_t>) {
    w.i64(v);
  } else if constexpr (std::is_same_v<T, double>) {
    w.f64(v);
  } else if constexpr (std::is_same_v<T, Value>) {
    w.value(v);
  } else if constexpr (detail::is_optional<T>::value) {
    if (v) {
      write_value(w, *v, order);
    } else {
      w.null();
    }
  } else if constexpr (detail::is_vector<T>::value) {
    w.begin_array();
    for (const auto& e : v) write_value(w, e, order);
    w.end_array();
  } else if constexpr (detail::is_string_map<T>::value) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      write_value(w, e, order);
    }
    w.end_object();
  } else if constexpr (requires { json_record(static_cast<const T*>(nullptr)); }) {
    json_record(static_cast<const T*>(nullptr)).write(w, v, order);
  } else if constexpr (std::is_enum_v<T> && requires { json_enum_names(T{}); }) {
    w.string(enum_name(v));
  } else {
    static_assert(sizeof(T) == 0, "no JSON writer for this type");
  }
}

// The compact JSON text of one value, members in declaration order.
template <class T>
std::string to_compact_text(const T& v) {
  Writer w;
  write_value(w, v, MemberOrder::Declared);
  return w.take();
}

// The canonical text of the value's written form (keys in byte order at
// every depth, no whitespace).
template <class T>
std::string to_canonical_text(const T& v) {
  Writer w;
  write_value(w, v, MemberOrder::Canonical);
  return w.take();
}

// Reads one T from text holding exactly one JSON value.
template <class T>
ReadResult<T> from_text(std::string_view text) {
  Reader r(text);
  Source s(r);
  T out{};
  if (auto st = read_into(s, out); !st) return unexpected(r.fix(std::move(st).error()));
  if (auto st = r.end(); !st) return unexpected(std::move(st).error());
  return out;
}

// Reads one T from a held value; errors carry no position.
template <class T>
ReadResult<T> from_value(const Value& v) {
  Source s(v);
  T out{};
  if (auto st = read_into(s, out); !st) return unexpected(std::move(st).error());
  return out;
}

}  // namespace mq::json
