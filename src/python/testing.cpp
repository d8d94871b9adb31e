// Test-only hooks. When MARROWQUILL_TEST_HOOKS=1 is set at import, a
// separate module `_marrowquill_testing` is placed in sys.modules (never as
// an attribute of marrowquill) with a small class and functions that drive
// every argument kind, result kind, borrow and failure path of the call
// protocol. Nothing here is part of the library.
#include "authority/types/config.h"
#include "authority/types/fact.h"
#include "authority/types/pack.h"
#include "authority/types/request.h"
#include "python/convert.h"
#include "python/entries.h"
#include "python/error_prefixes.h"
#include "python/enums.h"
#include "python/evaluation.h"
#include "python/graph.h"
#include "evaluation/evaluate_policy.h"
#include "evaluation/reference/evaluate.h"
#include "graph/name_work.h"
#include "policy/policy.h"
#include "support/keyed_hash.h"
#include "support/members_moved.h"
#include "support/table_probes.h"
#include "python/module.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace mq::py {

namespace {

// The record behind the Python class Probe. Its `name` covers str results, and its optional
// `space` covers a result that may be None; it is shown as the "namespace" property.
struct ProbeRecord {
  std::string name;
  std::optional<std::string> space;
};

}  // namespace

// Declared before the bodies below so that ProbeRecord arguments and results can be used as a
// bound record. The definition is near the end of the file.
template <>
struct BindingClass<ProbeRecord> {
  static const ClassDescription& description();
};

namespace {

// ---------------------------------------------------------- Probe bodies

ProbeRecord probe_new(std::string name, std::optional<std::string> space) { return {std::move(name), std::move(space)}; }

std::string probe_name(const ProbeRecord& r) { return r.name; }
std::optional<std::string> probe_space(const ProbeRecord& r) { return r.space; }
std::string probe_repr(const ProbeRecord& r) { return "Probe('" + r.name + "')"; }
// The length is counted in bytes, not characters. For example, a name "é" gives 2, because UTF-8
// stores it in two bytes.
unsigned long probe_length(const ProbeRecord& r) { return r.name.size(); }

// `a`, `b` and `c` are borrowed: the "O" format adds a reference to each. The "N" format takes
// over `shown_d`, so the string made here is not leaked. For example, `match(1, 2, 3)` gives `(1,
// 2, 3, None)`.
PyRef probe_match(const ProbeRecord&, PyObject* a, PyObject* b, PyObject* c, std::optional<std::string> d) {
  // `Py_NewRef` gives a new reference to None, so the steal by "N" stays balanced when d is
  // absent.
  PyObject* shown_d = d ? PyUnicode_FromString(d->c_str()) : Py_NewRef(Py_None);
  return PyRef::steal(Py_BuildValue("(OOON)", a, b, c, shown_d));
}

// Calls back into Python while the instance is held.
Result<PyRef> probe_hold(ProbeRecord& r, PyObject* callback) {
  // The name is changed before the callback runs, through a mutable reference. This exercises a
  // mutable hold on the instance that lasts while Python code runs.
  r.name += "!";
  PyRef out = PyRef::steal(PyObject_CallNoArgs(callback));
  // `Failure::raised` passes on the exception the callback left set. It does not make a new one.
  if (!out) return mq::unexpected(Failure::raised());
  return out;
}
// This is the read-only twin of `hold`: the callback runs while only a const reference is held.
Result<PyRef> probe_peek(const ProbeRecord&, PyObject* callback) {
  PyRef out = PyRef::steal(PyObject_CallNoArgs(callback));
  if (!out) return mq::unexpected(Failure::raised());
  return out;
}
// The other probe's name is appended. For example, names "x" and "y" give "xy".
void probe_absorb(ProbeRecord& r, Shared<ProbeRecord> other) { r.name += other->name; }

// Each value of `how` selects one failure path: standard, non-standard and out-of-memory C++
// exceptions, a panic, a value error and a key error. Any unmatched text is returned unchanged.
Result<std::string> probe_fail(const ProbeRecord&, std::string_view how) {
  if (how == "throw") throw std::runtime_error("boom");
  if (how == "throw-other") throw 42;
  if (how == "out-of-memory") throw std::bad_alloc();
  if (how == "panic") return mq::unexpected(Failure::panic("invariant broken"));
  if (how == "value") return mq::unexpected(Failure::value("Bad value: x"));
  if (how == "key") return mq::unexpected(Failure::key("Attribute 'x' not found"));
  // `substr(6)` drops the six characters of "value:". For example, "value:abc" raises with the
  // message "abc".
  if (how.starts_with("value:")) return mq::unexpected(Failure::value(std::string(how.substr(6))));
  // The message contains a byte that UTF-8 never uses, to test how a non-decodable message becomes
  // a Python exception.
  if (how == "not-utf8") return mq::unexpected(Failure::value("byte \xff here"));
  return std::string(how);
}

ProbeRecord probe_make(std::string name) { return {std::move(name), std::nullopt}; }
// The names are "p" followed by the index. For example, `many(3)` gives probes p0, p1 and p2, and
// `many(0)` gives an empty list.
std::vector<ProbeRecord> probe_many(uint64_t n) {
  std::vector<ProbeRecord> out;
  for (uint64_t i = 0; i < n; ++i) {
    std::string name("p");
    name.append(std::to_string(i));
    out.push_back({std::move(name), std::nullopt});
  }
  return out;
}
// An absent namespace shows as "default". For example, `Probe("a").pair()` gives `("a",
// "default")`.
std::pair<std::string, std::string> probe_pair(const ProbeRecord& r) { return {r.name, r.space.value_or("default")}; }
// The modulo maps any position onto 0, 1 or 2 before the cast, so position 4 gives the member at
// 1.
mq::Severity probe_severity(uint64_t position) { return static_cast<mq::Severity>(position % 3); }
// `borrow` adds a reference to None, so the returned PyRef owns what it hands to Python.
PyRef probe_nothing(const ProbeRecord&) { return PyRef::borrow(Py_None); }
// `b` is required but unused; the same object passed as `a` is returned.
PyRef probe_two(const ProbeRecord&, PyObject* a, PyObject*) { return PyRef::borrow(a); }

// Only name is required; namespace may be left out.
constexpr CallableDescription kProbeNew{"Probe", "__new__", {"name", "namespace"}, 1};
// Three of the four parameters are required, which is why `d` shows as "d=None" in the docstring.
constexpr CallableDescription kProbeMatch{"Probe", "match", {"a", "b", "c", "d"}, 3};
constexpr CallableDescription kProbeHold{"Probe", "hold", {"callback"}, 1};
constexpr CallableDescription kProbePeek{"Probe", "peek", {"callback"}, 1};
constexpr CallableDescription kProbeAbsorb{"Probe", "absorb", {"other"}, 1};
constexpr CallableDescription kProbeFail{"Probe", "fail", {"how"}, 1};
constexpr CallableDescription kProbeMake{"Probe", "make", {"name"}, 1};
constexpr CallableDescription kProbeMany{"Probe", "many", {"n"}, 1};
constexpr CallableDescription kProbeSeverity{"Probe", "severity", {"position"}, 1};
constexpr CallableDescription kProbeTwo{"Probe", "two", {"a", "b"}, 2};

// The table mixes methods that take arguments, methods that take none, and static methods. One
// class thus drives every entry shape.
PyMethodDef probe_methods[] = {
    method<kProbeMatch, &probe_match>("match($self, a, b, c, d=None)\n--\n\nEchoes its arguments."),
    method<kProbeHold, &probe_hold>("hold($self, callback)\n--\n\n"),
    method<kProbePeek, &probe_peek>("peek($self, callback)\n--\n\n"),
    method<kProbeAbsorb, &probe_absorb>("absorb($self, other)\n--\n\n"),
    method<kProbeFail, &probe_fail>("fail($self, how)\n--\n\n"),
    method<kProbeTwo, &probe_two>("two($self, a, b)\n--\n\n"),
    method_noargs<&probe_length>("length", "length($self)\n--\n\n"),
    method_noargs<&probe_pair>("pair", "pair($self)\n--\n\n"),
    method_noargs<&probe_nothing>("nothing", "nothing($self)\n--\n\n"),
    static_method<kProbeMake, &probe_make>("make(name)\n--\n\n"),
    static_method<kProbeMany, &probe_many>("many(n)\n--\n\n"),
    static_method<kProbeSeverity, &probe_severity>("severity(position)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

// The "namespace" property gives None when the probe was made without one.
PyGetSetDef probe_properties[] = {
    property<&probe_name>("name"),
    property<&probe_space>("namespace"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

TypeObjectCell probe_cell;

// ------------------------------------------------ argument kinds, one each

std::string kind_text(std::string_view v) { return std::string(v); }
std::optional<std::string> kind_optional_text(std::optional<std::string> v) { return v; }
uint64_t kind_unsigned(uint64_t v) { return v; }
int64_t kind_signed(int64_t v) { return v; }
std::optional<uint64_t> kind_optional_unsigned(std::optional<uint64_t> v) { return v; }
double kind_number(double v) { return v; }
bool kind_flag(bool v) { return v; }
std::optional<bool> kind_optional_flag(std::optional<bool> v) { return v; }
// A `Shared<ProbeRecord>` argument takes a Probe object; the function returns that probe's name.
std::string kind_object(Shared<ProbeRecord> v) { return v->name; }
std::optional<std::string> kind_optional_object(std::optional<Shared<ProbeRecord>> v) {
  if (!v) return std::nullopt;
  return (*v)->name;
}
// This returns the enumerator's underlying number, so a test can see which engine value a Python
// member became.
unsigned long kind_enum(mq::BinaryOp v) { return static_cast<unsigned long>(v); }
// The argument is returned as the very same object, with one reference added.
PyRef kind_any(PyObject* v) { return PyRef::borrow(v); }
// When the argument is left out the value is 4, so `defaulted()` gives 4 and `defaulted(7)` gives
// 7.
uint64_t kind_defaulted(Omittable<uint64_t> width) { return width.value_or(4); }
std::string kind_two_text(std::string_view a, std::string_view b) { return std::string(a) + std::string(b); }

// The Python value is converted to JSON and back through the json result kind. This gives a round
// trip that tests can compare.
Result<json::Value> literal(PyObject* v) { return python_to_json_value(v); }

// Reads one authority document by the record readers; the number of records
// read, or ValueError with the bare reading message.
Result<uint64_t> read_authority(std::string_view kind, std::string_view text) {
  using namespace mq::authority;
  auto fail = [](const json::ReadError& e) { return mq::unexpected(Failure::value(e.message())); };
  // "config" and "request" read one record each and return 1. An unknown kind raises "unknown
  // kind".
  if (kind == "config") {
    auto c = AuthorityEnvironmentConfig::from_json(text);
    if (!c) return fail(c.error());
    return 1;
  }
  if (kind == "request") {
    auto r = AuthorityRequest::from_json(text);
    if (!r) return fail(r.error());
    return 1;
  }
  if (kind == "facts") {
    auto f = FactEnvelope::list_from_json(text);
    if (!f) return fail(f.error());
    // For facts the result is the number of envelopes in the list, so "[]" read as facts gives 0.
    return f->size();
  }
  if (kind == "pack") {
    // A pack is read in two steps, parsing and then building from the value. Syntax errors and
    // structure errors both reach the same `fail`.
    auto v = json::parse(text);
    if (!v) return fail(v.error());
    auto p = AuthorityPack::from_value(*v);
    if (!p) return fail(p.error());
    return 1;
  }
  return mq::unexpected(Failure::value("unknown kind"));
}
Result<json::Value> attribute(PyObject* v) { return python_to_attribute_value(v); }

// Graph.evaluate_policy the reference way: the whole expansion first, then
// its evaluation; tests compare it with the item-by-item evaluator.
Result<mq::PolicyEvaluation> evaluate_by_expansion(Shared<mq::Graph> graph, std::string_view policy_json) {
  auto policy = mq::Policy::from_json(policy_json);
  if (!policy)
    return mq::unexpected(Failure::value(prefixed(ErrorPrefix::InvalidPolicyJson, policy.error().message())));
  auto outcome = mq::evaluate_policy_by_expansion(*policy, *graph);
  if (!outcome)
    return mq::unexpected(Failure::value(prefixed(ErrorPrefix::PolicyEvaluation, outcome.error().message())));
  return std::move(*outcome);
}

// Graph.evaluate_policy with what it did: the outcome ("true", "false",
// "unknown" or the error's text), each way the plan chose and the work
// counted, so that a test can tell which way answered and how much it read.
Result<json::Value> evaluation_trace(Shared<mq::Graph> graph, std::string_view policy_json) {
  auto policy = mq::Policy::from_json(policy_json);
  if (!policy)
    return mq::unexpected(Failure::value(prefixed(ErrorPrefix::InvalidPolicyJson, policy.error().message())));
  mq::EvaluationTrace trace;
  // Unlike `evaluate_by_expansion`, an evaluation error does not raise here. Only unreadable
  // policy JSON raises, and the trace is still returned with the error as its outcome.
  auto outcome = mq::evaluate_policy_traced(*policy, *graph, trace);
  json::Object out;
  // An error becomes "error: " followed by its message. An absent tristate becomes "unknown", and
  // otherwise the outcome is "true" or "false".
  if (!outcome) out.insert_or_assign("outcome", json::Value("error: " + outcome.error().message()));
  else if (!outcome->is_satisfied_tristate) out.insert_or_assign("outcome", json::Value("unknown"));
  else out.insert_or_assign("outcome", json::Value(*outcome->is_satisfied_tristate ? "true" : "false"));
  json::Array routes;
  // Each route is written as a two-item array, [node, way], in the order the trace holds them.
  for (const auto& [node, way] : trace.routes) {
    json::Array route;
    route.push_back(json::Value(node));
    route.push_back(json::Value(way));
    routes.push_back(json::Value(std::move(route)));
  }
  out.insert_or_assign("routes", json::Value(std::move(routes)));
  // The five work counters are copied under fixed keys, so tests can read each one by name.
  json::Object work;
  work.insert_or_assign("indexed", json::Value(trace.work.indexed));
  work.insert_or_assign("looked_up", json::Value(trace.work.looked_up));
  work.insert_or_assign("compared", json::Value(trace.work.compared));
  work.insert_or_assign("walked", json::Value(trace.work.walked));
  work.insert_or_assign("probes", json::Value(trace.work.probes));
  out.insert_or_assign("work", json::Value(std::move(work)));
  return json::Value(std::move(out));
}

// `count` of the tally `Work` kept while `callback` ran: growth tests
// count work this way where a timing would depend on the machine.
template <class Work, class Count>
Result<uint64_t> tallied(PyObject* callback, Count count) {
  // A fresh `Work` is made on every call, so the count covers only this callback.
  Work work;
  PyRef out;
  {
    // The tally lives only inside this block. Counting stops as soon as the callback returns or
    // raises, before the result is checked.
    typename Work::Tally tally(work);
    out = PyRef::steal(PyObject_CallNoArgs(callback));
  }
  // A raising callback yields no count; its exception is passed on instead.
  if (!out) return mq::unexpected(Failure::raised());
  return count(work);
}

// The probes the engine's hash tables keyed by input made.
Result<uint64_t> table_probes(PyObject* callback) {
  // The count is the probes field of the tally, taken after the callback has finished.
  return tallied<mq::TableProbes>(callback, [](const mq::TableProbes& w) { return w.probes; });
}

// The lookups by name and the names they compared (graph/name_work.h), summed.
Result<uint64_t> name_work(PyObject* callback) {
  // The result is the sum of two counters. For example, 3 lookups that compared 5 names give 8.
  return tallied<mq::NameWork>(callback, [](const mq::NameWork& w) { return w.lookups + w.compared; });
}

// The candidates lookups compared with the key they wanted: a lookup that
// walked every record would count them all.
Result<uint64_t> candidates_compared(PyObject* callback) {
  // This uses the same tally as `table_probes` but reports its candidates field.
  return tallied<mq::TableProbes>(callback, [](const mq::TableProbes& w) { return w.candidates; });
}

// The members JSON objects had written into place: building objects from
// input is held to a bound with it.
Result<uint64_t> members_moved(PyObject* callback) {
  // The count is the moved field of the JSON members tally.
  return tallied<mq::json::MembersMoved>(callback, [](const mq::json::MembersMoved& w) { return w.moved; });
}

// The keyed hash of a text under the process's key: two processes agree on
// it exactly when they drew the same key.
uint64_t keyed_text_hash(std::string_view text) { return mq::keyed_hash(text); }

// The entries and cells the graph's filed columns have put in place or
// moved so far, over every collection: growth tests count this work
// instead of timing it.
uint64_t cells_moved(Shared<mq::Graph> graph) {
  // The sum covers five collections. Each collection's pointer is checked first.
  uint64_t total = 0;
  for (const mq::MemberCells* cells : {graph->entity_cells(), graph->resource_cells(), graph->flow_cells(),
                                       graph->instance_cells(), graph->entity_instance_cells()})
    if (cells) total += cells->moved();
  return total;
}

// The columns kept beside the graph, the bytes they take as the store's
// bound counts them, and that bound: growth tests hold the first two to
// the third however many members policies name.
uint64_t kept_column_count(Shared<mq::Graph> graph) { return graph->attribute_columns().count(); }
// The bytes are as the column store counts them, not as the process allocates them.
uint64_t kept_column_bytes(Shared<mq::Graph> graph) { return graph->attribute_columns().bytes(); }
uint64_t kept_column_bound(Shared<mq::Graph> graph) {
  // The bound is `kOwnerMultiple` times the bytes of a `GraphColumns` built from the graph. For
  // example, a multiple of 2 over 1000 bytes gives 2000.
  return mq::ColumnStore::kOwnerMultiple * mq::GraphColumns(*graph).bytes();
}

// The macro declares `k_<name>` with one required parameter. Its Python name is the stringised
// suffix, so `MQ_KIND(text, "value")` names the function "text".
#define MQ_KIND(name, ...) constexpr CallableDescription k_##name{nullptr, #name, {__VA_ARGS__}, 1};
MQ_KIND(text, "value")
MQ_KIND(unsigned_integer, "value")
MQ_KIND(signed_integer, "value")
MQ_KIND(number, "value")
MQ_KIND(flag, "value")
MQ_KIND(optional_flag, "value")
MQ_KIND(probe, "value")
MQ_KIND(binary_op, "value")
MQ_KIND(any_value, "value")
MQ_KIND(literal, "value")
MQ_KIND(attribute, "value")
#undef MQ_KIND
constexpr CallableDescription k_optional_text{nullptr, "optional_text", {"value"}, 0};
// A required count of 0 makes the single parameter optional; it shows as "value=None".
constexpr CallableDescription k_optional_unsigned{nullptr, "optional_unsigned", {"value"}, 0};
constexpr CallableDescription k_optional_probe{nullptr, "optional_probe", {"value"}, 0};
// The required count is 0, so `width` may be left out; the body then applies 4.
constexpr CallableDescription k_defaulted{nullptr, "defaulted", {"width"}, 0};
constexpr CallableDescription k_concat{nullptr, "concat", {"a", "b"}, 2};
constexpr CallableDescription k_read_authority{nullptr, "read_authority", {"kind", "text"}, 2};
constexpr CallableDescription k_cells_moved{nullptr, "cells_moved", {"graph"}, 1};
constexpr CallableDescription k_kept_column_count{nullptr, "kept_column_count", {"graph"}, 1};
constexpr CallableDescription k_kept_column_bytes{nullptr, "kept_column_bytes", {"graph"}, 1};
constexpr CallableDescription k_kept_column_bound{nullptr, "kept_column_bound", {"graph"}, 1};
constexpr CallableDescription k_table_probes{nullptr, "table_probes", {"callback"}, 1};
constexpr CallableDescription k_name_work{nullptr, "name_work", {"callback"}, 1};
constexpr CallableDescription k_candidates_compared{nullptr, "candidates_compared", {"callback"}, 1};
constexpr CallableDescription k_members_moved{nullptr, "members_moved", {"callback"}, 1};
constexpr CallableDescription k_keyed_text_hash{nullptr, "keyed_text_hash", {"text"}, 1};
// The Python name differs from the C++ body's name, `evaluate_by_expansion`.
constexpr CallableDescription k_evaluate_by_expansion{nullptr, "evaluate_policy_by_expansion", {"graph", "policy_json"}, 2};
constexpr CallableDescription k_evaluation_trace{nullptr, "evaluation_trace", {"graph", "policy_json"}, 2};

// The null entry at the end stops the loop in `install_test_hooks`.
PyMethodDef functions[] = {
    module_function<k_text, &kind_text>("text(value)\n--\n\n"),
    module_function<k_optional_text, &kind_optional_text>("optional_text(value=None)\n--\n\n"),
    module_function<k_unsigned_integer, &kind_unsigned>("unsigned_integer(value)\n--\n\n"),
    module_function<k_signed_integer, &kind_signed>("signed_integer(value)\n--\n\n"),
    module_function<k_optional_unsigned, &kind_optional_unsigned>("optional_unsigned(value=None)\n--\n\n"),
    module_function<k_number, &kind_number>("number(value)\n--\n\n"),
    module_function<k_flag, &kind_flag>("flag(value)\n--\n\n"),
    module_function<k_optional_flag, &kind_optional_flag>("optional_flag(value)\n--\n\n"),
    module_function<k_probe, &kind_object>("probe(value)\n--\n\n"),
    module_function<k_optional_probe, &kind_optional_object>("optional_probe(value=None)\n--\n\n"),
    module_function<k_binary_op, &kind_enum>("binary_op(value)\n--\n\n"),
    module_function<k_any_value, &kind_any>("any_value(value)\n--\n\n"),
    module_function<k_defaulted, &kind_defaulted>("defaulted(width=4)\n--\n\n"),
    module_function<k_concat, &kind_two_text>("concat(a, b)\n--\n\n"),
    module_function<k_literal, &literal>("literal(value)\n--\n\n"),
    module_function<k_attribute, &attribute>("attribute(value)\n--\n\n"),
    module_function<k_read_authority, &read_authority>("read_authority(kind, text)\n--\n\n"),
    module_function<k_evaluate_by_expansion, &evaluate_by_expansion>(
        "evaluate_policy_by_expansion(graph, policy_json)\n--\n\n"),
    module_function<k_evaluation_trace, &evaluation_trace>("evaluation_trace(graph, policy_json)\n--\n\n"),
    module_function<k_cells_moved, &cells_moved>("cells_moved(graph)\n--\n\n"),
    module_function<k_kept_column_count, &kept_column_count>("kept_column_count(graph)\n--\n\n"),
    module_function<k_kept_column_bytes, &kept_column_bytes>("kept_column_bytes(graph)\n--\n\n"),
    module_function<k_kept_column_bound, &kept_column_bound>("kept_column_bound(graph)\n--\n\n"),
    module_function<k_table_probes, &table_probes>("table_probes(callback)\n--\n\n"),
    module_function<k_name_work, &name_work>("name_work(callback)\n--\n\n"),
    module_function<k_candidates_compared, &candidates_compared>("candidates_compared(callback)\n--\n\n"),
    module_function<k_members_moved, &members_moved>("members_moved(callback)\n--\n\n"),
    module_function<k_keyed_text_hash, &keyed_text_hash>("keyed_text_hash(text)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// `str` of a Probe gives its name and `repr` wraps it. For example, for `Probe("a")` they give "a"
// and "Probe('a')".
const ClassDescription& BindingClass<ProbeRecord>::description() {
  static const ClassDescription d = binding_class<ProbeRecord>({
      .name = "Probe",
      .doc = "Probe(name, namespace=None)\n--\n\n",
      .constructor = &constructor_entry<kProbeNew, &probe_new>,
      .repr = &unary_entry<&probe_repr>,
      .str = &unary_entry<&probe_name>,
      .methods = probe_methods,
      .properties = probe_properties,
      .cell = &probe_cell,
  });
  return d;
}

int install_test_hooks() {
  const char* flag = std::getenv("MARROWQUILL_TEST_HOOKS");
  // Only the exact text "1" turns the hooks on. An unset variable, "true" or "01" leaves them off
  // and returns success.
  if (!flag || std::strcmp(flag, "1") != 0) return 0;
  PyRef module = PyRef::steal(PyModule_New("_marrowquill_testing"));
  // Each failure returns -1 with the Python error set. On any early return the PyRef drops the
  // half-built module.
  if (!module) return -1;
  PyTypeObject* probe = type_object(BindingClass<ProbeRecord>::description());
  // `PyModule_AddObjectRef` adds its own reference and does not steal ours.
  if (!probe || PyModule_AddObjectRef(module.get(), "Probe", reinterpret_cast<PyObject*>(probe)) < 0) return -1;
  // Each function goes through `module_add_function`, so it also appears in the test module's
  // `__all__`.
  for (PyMethodDef* def = functions; def->ml_name; ++def)
    if (module_add_function(module.get(), def) < 0) return -1;
  PyObject* panic = panic_exception_type();
  // `PanicException` is exposed so tests can catch the exception that panic failures raise.
  if (!panic || PyModule_AddObjectRef(module.get(), "PanicException", panic) < 0) return -1;
  // `PyImport_GetModuleDict` returns a borrowed dict. `sys.modules` takes its own reference to the
  // module, and the PyRef drops ours on return, so the module stays alive through that entry
  // alone.
  PyObject* modules = PyImport_GetModuleDict();
  return PyDict_SetItemString(modules, "_marrowquill_testing", module.get());
}

}  // namespace mq::py
