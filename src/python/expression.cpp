/*
 * Defines the Python classes for policy expressions, their normalized forms and aggregation
 * windows. Static builders on Expression convert or validate their Python arguments and return new
 * Expression records. Any Expression argument is copied out of its wrapping object, so the new
 * tree holds its own children. Normalization and equivalence both go through
 * NormalizedExpression::make. Both comparable classes use one richcmp template, which borrows the
 * other object's record before reading it. The CallableDescription constants give each callable
 * its class, name, parameter names and count of required parameters, and the method and property
 * tables feed the static class descriptions at the end.
 */
#include "python/expression.h"

#include <cinttypes>
#include <cstdio>

#include "python/convert.h"
#include "python/entries.h"
#include "python/error_prefixes.h"
#include "python/enums.h"
#include "policy/expression_text.h"
#include "support/decimal.h"
#include "support/time.h"

namespace mq::py {
namespace {

using mq::Expression;
using mq::NormalizedExpression;
using mq::WindowSpec;
using Expr = Shared<Expression>;

// Copies the record behind a Shared handle so the built expression owns the value rather than
// referring to the Python object.
Expression copy(const Expr& e) { return *e; }
std::optional<Expression> copy(const std::optional<Expr>& e) {
  // An absent optional stays absent; a present one is copied the same way.
  if (!e) return std::nullopt;
  return **e;
}

// ------------------------------------------------------------- builders

Result<Expression> build_literal(PyObject* value) {
  // A failed conversion is returned as it is, keeping the Failure kind that python_to_json_value
  // chose.
  auto v = python_to_json_value(value);
  if (!v) return mq::unexpected(std::move(v).error());
  return Expression::literal(std::move(*v));
}

Expression build_variable(std::string name) { return Expression::variable(std::move(name)); }

Result<Expression> build_quantity(std::string_view value, std::string unit) {
  // The text must parse as a Decimal; a parse error becomes a ValueError whose message starts with
  // the invalid-decimal prefix.
  auto d = Decimal::parse(value);
  if (!d) return mq::unexpected(Failure::value(prefixed(ErrorPrefix::InvalidDecimalValue, d.error().message())));
  return Expression::quantity(*d, std::move(unit));
}

Result<Expression> build_time(std::string timestamp) {
  // This step only validates; the parsed time is discarded, and the expression stores the original
  // string.
  auto t = parse_rfc3339(timestamp);
  if (!t) return mq::unexpected(Failure::value(prefixed(ErrorPrefix::InvalidTimestamp, t.error().message())));
  return Expression::time(std::move(timestamp));
}

Result<Expression> build_interval(std::string start, std::string end) {
  // Start and end are checked together by checked_interval, and its message is raised as a
  // ValueError with no prefix.
  auto interval = Expression::checked_interval(std::move(start), std::move(end));
  if (!interval) return mq::unexpected(Failure::value(interval.error().message()));
  return std::move(*interval);
}

Expression build_binary(BinaryOp op, Expr left, Expr right) { return Expression::binary(op, copy(left), copy(right)); }

Expression build_unary(UnaryOp op, Expr operand) { return Expression::unary(op, copy(operand)); }

Expression build_cast(Expr operand, std::string target_type) {
  return Expression::cast(copy(operand), std::move(target_type));
}

Expression build_quantifier(mq::Quantifier q, std::string variable, Expr collection, Expr condition) {
  return Expression::quantifier(q, variable, copy(collection), copy(condition));
}

Expression build_member_access(std::string object, std::string member) {
  return Expression::member_access(std::move(object), std::move(member));
}

Expression build_aggregation(AggregateFunction function, Expr collection, std::optional<std::string> field,
                             std::optional<Expr> filter) {
  return Expression::aggregation(function, copy(collection), std::move(field), copy(filter));
}

Expression build_aggregation_comprehension(AggregateFunction function, std::string variable, Expr collection,
                                           Expr predicate, Expr projection, std::optional<Shared<WindowSpec>> window,
                                           std::optional<std::string> target_unit) {
  std::optional<WindowSpec> w;
  // A window record is copied out only when one was given; None leaves w empty.
  if (window) w = **window;
  return Expression::aggregation_comprehension(function, std::move(variable), copy(collection), std::move(w),
                                               copy(predicate), copy(projection), std::move(target_unit));
}

Expression build_group_by(std::string variable, Expr collection, Expr key, Expr condition, std::optional<Expr> filter) {
  // The factory takes filter third, before key and condition, so the arguments are reordered from
  // the Python signature.
  return Expression::group_by(std::move(variable), copy(collection), copy(filter), copy(key), copy(condition));
}

// ------------------------------------------------- Expression instances

NormalizedExpression expression_normalize(const Expression& e) { return NormalizedExpression::make(e); }

bool expression_is_equivalent(const Expression& e, Expr other) {
  // Both sides are normalized afresh on every call, and the answer is whatever
  // NormalizedExpression::eq decides for the two normalized forms.
  return NormalizedExpression::eq(NormalizedExpression::make(e), NormalizedExpression::make(*other));
}

std::string expression_str(const Expression& e) { return to_text(e); }
std::string expression_repr(const Expression& e) { return "Expression(" + to_text(e) + ")"; }

// `==` compares with `eq` when the other object is of the same class;
// `!=` negates the interpreter's own evaluation of `==`; the orderings are
// not defined.
template <class R, bool (*Eq)(const R&, const R&)>
Result<PyRef> compare(const R& record, PyObject* self, PyObject* other, int op) {
  // For != the interpreter's own == is evaluated on the pair and its truth inverted, so != agrees
  // with whatever == yields, including a reflected result from the other operand.
  if (op == Py_NE) {
    PyRef equal = PyRef::steal(PyObject_RichCompare(self, other, Py_EQ));
    if (!equal) return mq::unexpected(Failure::raised());
    int truth = PyObject_IsTrue(equal.get());
    // If converting the == result to bool raises, that error stays pending and is reported as
    // Raised.
    if (truth < 0) return mq::unexpected(Failure::raised());
    return PyRef::borrow(truth ? Py_False : Py_True);
  }
  // Orderings, and == against any other class, return NotImplemented so the interpreter can try
  // the reflected operation or fall back to identity.
  if (op != Py_EQ || !is_instance<R>(other)) return PyRef::borrow(Py_NotImplemented);
  // The other object's record is borrowed before it is read; if the borrow is refused, its failure
  // is returned and no comparison happens.
  auto borrowed = SharedBorrow::take(as_object<R>(other)->borrow);
  if (!borrowed) return mq::unexpected(std::move(borrowed).error());
  // borrowed is still alive at this point, so the borrow is held while Eq reads the other record.
  return PyRef::borrow(Eq(record, as_object<R>(other)->record) ? Py_True : Py_False);
}

bool expression_eq(const Expression& a, const Expression& b) { return Expression::eq(a, b); }

// ------------------------------------------ NormalizedExpression instances

uint64_t normalized_stable_hash(const NormalizedExpression& n) { return n.stable_hash; }
// Returns a copy of the inner expression, which the caller receives as a new Expression object.
Expression normalized_inner(const NormalizedExpression& n) { return n.inner_expression; }
std::string normalized_str(const NormalizedExpression& n) { return to_text(n.inner_expression); }
std::string normalized_repr(const NormalizedExpression& n) {
  char hash[32];
  // The hash is always printed as 16 zero-padded hex digits; for example, 255 prints as
  // 0x00000000000000ff, and 32 bytes leaves room for those 18 characters and the terminator.
  std::snprintf(hash, sizeof hash, "0x%016" PRIx64, n.stable_hash);
  return "NormalizedExpression(" + to_text(n.inner_expression) + ", hash=" + hash + ")";
}
// The stable hash as a signed 64-bit value (the entry turns -1 into -2).
int64_t normalized_hash(const NormalizedExpression& n) { return static_cast<int64_t>(n.stable_hash); }
bool normalized_eq(const NormalizedExpression& a, const NormalizedExpression& b) {
  return NormalizedExpression::eq(a, b);
}

// ------------------------------------------------------------ WindowSpec

WindowSpec window_new(uint64_t duration, std::string unit) { return WindowSpec{duration, std::move(unit)}; }
uint64_t window_duration(const WindowSpec& w) { return w.duration; }
std::string window_unit(const WindowSpec& w) { return w.unit; }
std::string window_repr(const WindowSpec& w) {
  // The unit goes between single quotes without escaping; for example, WindowSpec(duration=5,
  // unit='minutes').
  return "WindowSpec(duration=" + std::to_string(w.duration) + ", unit='" + w.unit + "')";
}

// ---------------------------------------------------------------- tables

constexpr CallableDescription kLiteral{"Expression", "literal", {"value"}, 1};
// The final number is how many leading parameters are required; the rest may be omitted.
constexpr CallableDescription kVariable{"Expression", "variable", {"name"}, 1};
constexpr CallableDescription kQuantity{"Expression", "quantity", {"value", "unit"}, 2};
constexpr CallableDescription kTime{"Expression", "time", {"timestamp"}, 1};
constexpr CallableDescription kInterval{"Expression", "interval", {"start", "end"}, 2};
constexpr CallableDescription kBinary{"Expression", "binary", {"op", "left", "right"}, 3};
constexpr CallableDescription kUnary{"Expression", "unary", {"op", "operand"}, 2};
constexpr CallableDescription kCast{"Expression", "cast", {"operand", "target_type"}, 2};
constexpr CallableDescription kQuantifier{"Expression", "quantifier", {"q", "variable", "collection", "condition"}, 4};
constexpr CallableDescription kMemberAccess{"Expression", "member_access", {"object", "member"}, 2};
// Only function and collection are required here; field and filter may be left out, matching the
// defaults of None in the docstring.
constexpr CallableDescription kAggregation{"Expression", "aggregation", {"function", "collection", "field", "filter"}, 2};
// Five parameters are required, function through projection; window and target_unit may be
// omitted.
constexpr CallableDescription kAggregationComprehension{
    "Expression",
    "aggregation_comprehension",
    {"function", "variable", "collection", "predicate", "projection", "window", "target_unit"},
    5};
// Four parameters are required; only filter may be omitted.
constexpr CallableDescription kGroupBy{
    "Expression", "group_by", {"variable", "collection", "key", "condition", "filter"}, 4};
constexpr CallableDescription kIsEquivalent{"Expression", "is_equivalent", {"other"}, 1};
// Describes the WindowSpec constructor, which requires both duration and unit.
constexpr CallableDescription kWindowNew{"WindowSpec", "__new__", {"duration", "unit"}, 2};

// The builders are static methods returning new Expression objects, while normalize and
// is_equivalent act on the instance; the null entry ends the table.
PyMethodDef expression_methods[] = {
    static_method<kLiteral, &build_literal>(
        "literal(value)\n--\n\nCreate a literal expression from a JSON-compatible value."),
    static_method<kVariable, &build_variable>("variable(name)\n--\n\nCreate a variable expression."),
    static_method<kQuantity, &build_quantity>(
        "quantity(value, unit)\n--\n\nCreate a quantity literal expression (e.g., \"100 USD\")."),
    static_method<kTime, &build_time>("time(timestamp)\n--\n\nCreate a time literal expression (ISO 8601 timestamp)."),
    static_method<kInterval, &build_interval>("interval(start, end)\n--\n\nCreate an interval literal expression."),
    static_method<kBinary, &build_binary>(
        "binary(op, left, right)\n--\n\nCreate a binary expression (e.g., left AND right)."),
    static_method<kUnary, &build_unary>("unary(op, operand)\n--\n\nCreate a unary expression (e.g., NOT x)."),
    static_method<kCast, &build_cast>(
        "cast(operand, target_type)\n--\n\nCreate a cast expression (e.g., x as \"Money\")."),
    static_method<kQuantifier, &build_quantifier>(
        "quantifier(q, variable, collection, condition)\n--\n\n"
        "Create a quantifier expression (ForAll, Exists, ExistsUnique)."),
    static_method<kMemberAccess, &build_member_access>(
        "member_access(object, member)\n--\n\nCreate a member access expression (e.g., user.name)."),
    static_method<kAggregation, &build_aggregation>(
        "aggregation(function, collection, field=None, filter=None)\n--\n\n"
        "Create an aggregation expression (e.g., COUNT(items))."),
    static_method<kAggregationComprehension, &build_aggregation_comprehension>(
        "aggregation_comprehension(function, variable, collection, predicate, projection, window=None, "
        "target_unit=None)\n--\n\nCreate an aggregation comprehension expression."),
    static_method<kGroupBy, &build_group_by>(
        "group_by(variable, collection, key, condition, filter=None)\n--\n\nCreate a group-by expression."),
    method_noargs<&expression_normalize>("normalize",
                                         "normalize($self)\n--\n\nNormalize this expression to canonical form."),
    method<kIsEquivalent, &expression_is_equivalent>(
        "is_equivalent($self, other)\n--\n\nCheck if this expression is semantically equivalent to another."),
    {nullptr, nullptr, 0, nullptr},
};

// stable_hash and inner_expression are methods, not properties, so Python callers must call them.
PyMethodDef normalized_methods[] = {
    method_noargs<&normalized_stable_hash>(
        "stable_hash", "stable_hash($self)\n--\n\nGet the stable hash value for this normalized expression."),
    method_noargs<&normalized_inner>("inner_expression", "inner_expression($self)\n--\n\nGet the inner expression."),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef window_properties[] = {
    property<&window_duration>("duration"),
    property<&window_unit>("unit"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

TypeObjectCell expression_cell, normalized_cell, window_cell;

}  // namespace

const ClassDescription& BindingClass<Expression>::description() {
  // Built once on the first call; the designated initializers set only the slots this class uses.
  static const ClassDescription d = binding_class<Expression>({
      .name = "Expression",
      .doc = "A policy expression that can be normalized and compared for equivalence.",
      .repr = &unary_entry<&expression_repr>,
      .str = &unary_entry<&expression_str>,
      .richcmp = &richcmp_entry<&compare<Expression, &expression_eq>>,
      .methods = expression_methods,
      .cell = &expression_cell,
  });
  return d;
}

const ClassDescription& BindingClass<NormalizedExpression>::description() {
  // This is the only class here given a hash slot, taken from stable_hash, alongside ==.
  static const ClassDescription d = binding_class<NormalizedExpression>({
      .name = "NormalizedExpression",
      .doc = "A normalized expression with a stable hash for caching and equivalence checks.",
      .repr = &unary_entry<&normalized_repr>,
      .str = &unary_entry<&normalized_str>,
      .hash = &hash_entry<&normalized_hash>,
      .richcmp = &richcmp_entry<&compare<NormalizedExpression, &normalized_eq>>,
      .methods = normalized_methods,
      .cell = &normalized_cell,
  });
  return d;
}

const ClassDescription& BindingClass<WindowSpec>::description() {
  // WindowSpec is the only class here with a constructor, so it can be called directly; Expression
  // and NormalizedExpression objects come only from the builders and methods.
  static const ClassDescription d = binding_class<WindowSpec>({
      .name = "WindowSpec",
      .doc = "WindowSpec(duration, unit)\n--\n\n",
      .constructor = &constructor_entry<kWindowNew, &window_new>,
      .repr = &unary_entry<&window_repr>,
      .properties = window_properties,
      .cell = &window_cell,
  });
  return d;
}

}  // namespace mq::py
