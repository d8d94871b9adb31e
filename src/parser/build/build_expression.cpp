/*
 * Turns expression tokens of the parse tree into Expression values by recursive descent over the
 * grammar's precedence levels. build_at is the hub: it skips levels that hold a lone operand,
 * counts nesting depth against kMaxExpressionNesting, and hands the first node that needs building
 * to a builder for its level. Each such builder calls back into build_at for its operands.
 * literal_at builds literals and shares the same depth count for nested arrays. The exported
 * readers for collections, symbol references, qualified names and durations work on their own and
 * are also used by the aggregation and quantifier builders; every failure comes back as a
 * ParseError inside the Result.
 */
#include "parser/build/build_expression.h"

#include <cmath>

#include "parser/build/build_readers.h"
#include "policy/expression_collection.h"
#include "policy/expression_text.h"
#include "policy/operators.h"
#include "support/json_write.h"
#include "support/unicode.h"

namespace mq::ast {

namespace {

// Declared ahead because the level builders below call build_at for operands and build_primary
// calls literal_at before either is defined.
Result<Expression> build_at(const Token& t, int depth);
Result<Expression> literal_at(const Token& t, int depth);

// Shared by every depth check; the message quotes the limit, e.g. "nesting too deep: more than 256
// levels".
Unexpected<ParseError> too_deep() {
  return fail(invalid_expression("nesting too deep: more than " + std::to_string(kMaxExpressionNesting) +
                                 " levels"));
}

// Any binary operator but the connectives, by its grammar word in any case
// (symbols and lower-case words are found without folding).
std::optional<BinaryOp> comparison_op(std::string_view text) {
  // The text is tried as written first, so symbols and lower-case words match without a copy; only
  // on a miss is the ASCII-lowered form tried, so a word in upper or mixed case also matches.
  auto op = operator_for_word<BinaryOp>(text);
  if (!op) op = operator_for_word<BinaryOp>(ascii_lower(text));
  // AND and OR are built by chain at their own levels, so a connective found here is returned as
  // no operator; a text that both lookups miss is also returned empty.
  if (op == BinaryOp::And || op == BinaryOp::Or) return std::nullopt;
  return op;
}

// Left-associative chain of one operator over all children.
Result<Expression> chain(const Token& t, BinaryOp op, const char* missing, int depth) {
  // Every child is treated as an operand, so children [a, b, c] build Or(Or(a, b), c); a single
  // child returns that operand unwrapped.
  auto kids = t.children();
  if (kids.empty()) return fail_grammar(missing);
  MQ_TRY(acc, build_at(kids[0], depth));
  for (size_t i = 1; i < kids.size(); ++i) {
    MQ_TRY(right, build_at(kids[i], depth));
    acc = Expression::binary(op, std::move(acc), std::move(right));
  }
  return acc;
}

// Only the first three children are read (left, operator word, right), so comparisons do not
// chain.
Result<Expression> build_comparison(const Token& t, int depth) {
  auto kids = t.children();
  if (kids.empty()) return fail_grammar("Expected left expression in comparison");
  MQ_TRY(left, build_at(kids[0], depth));
  // With one child there is no comparison at this level and the left operand is returned as it is.
  if (kids.size() < 2) return left;
  // An unknown operator word, or a connective, is reported as an invalid expression rather than a
  // grammar error.
  auto op = comparison_op(kids[1].text());
  if (!op) return fail(invalid_expression("Unknown comparison operator: " + std::string(kids[1].text())));
  if (kids.size() < 3) return fail_grammar("Expected right expression in comparison");
  MQ_TRY(right, build_at(kids[2], depth));
  return Expression::binary(*op, std::move(left), std::move(right));
}

// Additive and multiplicative chains: operator and operand pairs.
Result<Expression> build_arithmetic(const Token& t, bool additive, int depth) {
  const char* level = additive ? "additive" : "multiplicative";
  auto kids = t.children();
  if (kids.empty()) return fail_grammar(std::string("Expected left expression in ") + level);
  MQ_TRY(acc, build_at(kids[0], depth));
  // Children alternate operand, operator, operand, so the loop steps by two: for a - b + c the
  // children are [a, -, b, +, c], giving Plus(Minus(a, b), c).
  for (size_t i = 1; i < kids.size(); i += 2) {
    std::string_view text = kids[i].text();
    auto op = operator_for_word<BinaryOp>(text);
    // A missing operator or one from the other level leaves fits false, because an empty optional
    // compares unequal to every value, so *op below is only reached with a matching operator.
    const bool fits = additive ? (op == BinaryOp::Plus || op == BinaryOp::Minus)
                               : (op == BinaryOp::Multiply || op == BinaryOp::Divide);
    if (!fits) return fail(invalid_expression(additive ? "Invalid additive operator" : "Invalid multiplicative operator"));
    // A trailing operator with no operand after it is a grammar error.
    if (i + 1 >= kids.size()) return fail_grammar(std::string("Expected right expression in ") + level);
    MQ_TRY(right, build_at(kids[i + 1], depth));
    acc = Expression::binary(*op, std::move(acc), std::move(right));
  }
  return acc;
}

// Children in order: variable, collection, then two or three expressions.
Result<Expression> build_group_by(const Token& t, int depth) {
  Cursor c(t);
  auto var = c.next();
  if (!var) return fail_grammar("Expected variable in group_by");
  auto coll = c.next();
  if (!coll) return fail_grammar("Expected collection in group_by");
  // The collection is normalised to a name and wrapped as a variable expression, as the quantifier
  // and aggregation builders also do.
  MQ_TRY(name, build_collection(*coll));
  std::vector<Token> exprs;
  while (auto e = c.next()) exprs.push_back(*e);
  if (exprs.empty()) return fail_grammar("Expected key or where clause in group_by");
  if (exprs.size() != 2 && exprs.size() != 3) {
    return fail_grammar("Unexpected number of expressions in group_by: " + std::to_string(exprs.size()));
  }
  std::optional<Expression> filter;
  size_t i = 0;
  // With three expressions the filter comes first and i moves past it; in both cases the last two
  // are the key and then the condition.
  if (exprs.size() == 3) {
    MQ_TRY(f, build_at(exprs[i++], depth));
    filter = std::move(f);
  }
  MQ_TRY(key, build_at(exprs[i++], depth));
  MQ_TRY(cond, build_at(exprs[i], depth));
  return Expression::group_by(std::string(var->text()), Expression::variable(std::move(name)), std::move(filter),
                              std::move(key), std::move(cond));
}

Result<Expression> build_quantified(const Token& t, int depth) {
  Cursor c(t);
  auto word = c.next();
  if (!word) return fail_grammar("Expected quantifier in quantified expression");
  // The quantifier word is lowered with Unicode folding before lookup, unlike comparison_op, which
  // uses ASCII lowering.
  auto q = operator_for_word<mq::Quantifier>(unicode::to_lower(word->text()));
  if (!q) return fail(invalid_expression("Unknown quantifier: " + std::string(word->text())));
  auto var = c.next();
  if (!var) return fail_grammar("Expected variable identifier in quantified expression");
  auto coll = c.next();
  if (!coll) return fail_grammar("Expected collection identifier in quantified expression");
  MQ_TRY(name, build_collection(*coll));
  auto cond_tok = c.next();
  if (!cond_tok) return fail_grammar("Expected quantified condition expression");
  MQ_TRY(cond, build_at(*cond_tok, depth));
  return Expression::quantifier(*q, var->text(), Expression::variable(std::move(name)), std::move(cond));
}

Result<Expression> build_simple_aggregation(AggregateFunction fn, const Token& t, int depth) {
  Cursor c(t);
  auto head = c.next();
  if (!head) return fail_grammar("Expected collection or identifier in aggregation_simple");
  std::string name;
  // The head is either a bare identifier, used as written, or a collection, which build_collection
  // normalises; any other rule fails.
  if (head->rule() == GrammarRule::identifier) {
    name = std::string(head->text());
  } else if (head->rule() == GrammarRule::collection) {
    MQ_TRY(n, build_collection(*head));
    name = std::move(n);
  } else {
    return fail_grammar("Expected collection or identifier, got " + std::string(head->rule_name()));
  }
  std::optional<std::string> field;
  std::optional<Expression> filter;
  // Later children are sorted by rule: an expression becomes the filter and an identifier the
  // field. When several of one kind appear the last one wins, and children of other rules are
  // ignored.
  while (auto k = c.next()) {
    if (k->rule() == GrammarRule::expression) {
      MQ_TRY(f, build_at(*k, depth));
      filter = std::move(f);
    } else if (k->rule() == GrammarRule::identifier) {
      field = std::string(k->text());
    }
  }
  return Expression::aggregation(fn, Expression::variable(std::move(name)), std::move(field), std::move(filter));
}

Result<WindowSpec> build_window(const Token& t) {
  std::optional<Token> number, unit;
  // All children are scanned, and the first number and the first string literal are kept, whatever
  // their order or whatever lies between them.
  for (const Token& k : t.children()) {
    if (k.rule() == GrammarRule::number && !number) number = k;
    else if (k.rule() == GrammarRule::string_literal && !unit) unit = k;
  }
  if (!number) return fail_grammar("Expected duration in window clause");
  MQ_TRY(count, parse_number(*number));
  // A negative count is rejected here, so the cast to uint64_t below only sees zero or more; zero
  // itself is accepted.
  if (count < 0) return fail(invalid_quantity("Window duration must be non-negative"));
  if (!unit) return fail_grammar("Expected unit in window clause");
  MQ_TRY(unit_text, unescape_string_literal(*unit));
  return WindowSpec{static_cast<uint64_t>(count), std::move(unit_text)};
}

// Children: variable, collection, an optional window clause, then one or two expressions,
// optionally followed by 'as' and a unit string.
Result<Expression> build_comprehension(AggregateFunction fn, const Token& t, int depth) {
  Cursor c(t);
  auto var = c.next();
  if (!var) return fail_grammar("Expected variable in aggregation comprehension");
  auto coll = c.next();
  if (!coll) return fail_grammar("Expected collection in aggregation comprehension");
  MQ_TRY(name, build_collection(*coll));
  if (c.done()) return fail_grammar("Expected predicate expression, projection, or window in aggregation comprehension");
  std::optional<WindowSpec> window;
  // done() was checked just above, so peek() holds a value here.
  if (c.peek()->rule() == GrammarRule::window_clause) {
    MQ_TRY(w, build_window(*c.next()));
    window = std::move(w);
    if (c.done()) return fail_grammar("Expected predicate or projection expression in aggregation comprehension");
  }
  std::vector<Token> exprs;
  std::optional<std::string> target_unit;
  while (auto k = c.next()) {
    if (k->rule() == GrammarRule::expression) {
      exprs.push_back(*k);
    } else if (k->rule() == GrammarRule::identifier && ascii_lower(k->text()) == "as") {
      continue;
    } else if (k->rule() == GrammarRule::string_literal) {
      MQ_TRY(u, unescape_string_literal(*k));
      target_unit = std::move(u);
    } else {
      return fail_grammar("Unexpected token " + std::string(k->rule_name()) + " in aggregation comprehension");
    }
  }
  if (exprs.size() != 1 && exprs.size() != 2) {
    return fail_grammar("Unexpected number of expressions in aggregation comprehension: " +
                        std::to_string(exprs.size()));
  }
  // With two expressions the first is the predicate; with one, the predicate is the literal true,
  // so every element is counted. The last expression is always the projection.
  std::optional<Expression> predicate;
  if (exprs.size() == 2) {
    MQ_TRY(p, build_at(exprs[0], depth));
    predicate = std::move(p);
  } else {
    predicate = Expression::literal(json::Value(true));
  }
  MQ_TRY(projection, build_at(exprs.back(), depth));
  return Expression::aggregation_comprehension(fn, std::string(var->text()), Expression::variable(std::move(name)),
                                               std::move(window), std::move(*predicate), std::move(projection),
                                               std::move(target_unit));
}

Result<Expression> build_aggregation(const Token& t, int depth) {
  Cursor c(t);
  auto fn_tok = c.next();
  if (!fn_tok) return fail_grammar("Expected aggregate function in aggregation expression");
  auto fn = operator_for_word<AggregateFunction>(unicode::to_lower(fn_tok->text()));
  if (!fn) return fail(invalid_expression("Unknown aggregate function: " + std::string(fn_tok->text())));
  auto body = c.next();
  if (!body) return fail_grammar("Expected collection in aggregation expression");
  // The body's rule picks the form: a comprehension that binds a variable, or otherwise a simple
  // aggregation over a collection or identifier.
  if (body->rule() == GrammarRule::aggregation_comprehension) return build_comprehension(*fn, *body, depth);
  return build_simple_aggregation(*fn, *body, depth);
}

Result<Expression> build_primary(const Token& t, int depth) {
  if (t.empty()) return fail_grammar("Expected inner expression in primary");
  // Only the first child is read; its rule selects the kind of primary.
  Token k = t.first();
  switch (k.rule()) {
    case GrammarRule::expression:
      return build_at(k, depth);
    case GrammarRule::application_role_ref: {
      if (k.empty()) return fail_grammar("Expected symbol in role<...>");
      // role<...> holds a symbol_ref; at most its first two identifiers are joined with a dot, so
      // role<a.b> gives "a.b".
      auto ids = k.first().children();
      if (ids.empty()) return fail_grammar("Expected identifier in role symbol_ref");
      std::string role(ids[0].text());
      if (ids.size() > 1) role += "." + std::string(ids[1].text());
      return Expression::role_reference(std::move(role));
    }
    case GrammarRule::group_by_expr:
      return build_group_by(k, depth);
    case GrammarRule::member_access: {
      auto ids = k.children();
      if (ids.empty()) return fail_grammar("Expected object identifier in member access");
      if (ids.size() < 2) return fail_grammar("Expected member identifier in member access");
      // Only the first two identifiers are used, as the object and the member.
      return Expression::member_access(std::string(ids[0].text()), std::string(ids[1].text()));
    }
    case GrammarRule::aggregation_expr:
      return build_aggregation(k, depth);
    case GrammarRule::quantified_expr:
      return build_quantified(k, depth);
    case GrammarRule::literal:
      return literal_at(k, depth);
    case GrammarRule::identifier:
      return Expression::variable(std::string(k.text()));
    default:
      return fail(invalid_expression("Unexpected primary expression: " + std::string(k.rule_name())));
  }
}

// Levels that hold a single operand pass it on unchanged; they are walked in
// a loop, so that each parenthesised level costs one frame rather than one
// per grammar level.
Result<Expression> build_at(const Token& node, int depth) {
  // This loop descends without recursion until it reaches a node that needs building. Each
  // expression node costs one depth unit, binary levels with one child are skipped, and a primary
  // that only wraps a parenthesised expression leads back into the expression case.
  Token t = node;
  while (true) {
    switch (t.rule()) {
      case GrammarRule::expression:
        // Depth is checked before it is raised, so 256 expression nodes in a row are accepted and
        // the 257th fails.
        if (depth >= kMaxExpressionNesting) return too_deep();
        if (t.empty()) return fail_grammar("Empty expression");
        t = t.first();
        ++depth;
        continue;
      case GrammarRule::or_expr:
      case GrammarRule::and_expr:
      case GrammarRule::comparison_expr:
      case GrammarRule::additive_expr:
      case GrammarRule::multiplicative_expr:
      case GrammarRule::cast_expr:
        if (t.child_count() == 1) {
          t = t.first();
          continue;
        }
        break;
      case GrammarRule::not_expr:
      case GrammarRule::unary_expr:
        // At these levels a first child with the same rule marks an applied NOT or minus. Any
        // other first child is the lone operand and is passed through.
        if (!t.empty() && t.first().rule() != t.rule()) {
          t = t.first();
          continue;
        }
        break;
      case GrammarRule::primary_expr:
        if (!t.empty() && t.first().rule() == GrammarRule::expression) {
          t = t.first();
          continue;
        }
        break;
      default:
        break;
    }
    break;
  }
  // Builds the node the loop stopped at; levels holding a single operand never reach this switch.
  switch (t.rule()) {
    case GrammarRule::or_expr:
      return chain(t, BinaryOp::Or, "Expected left expression in OR", depth);
    case GrammarRule::and_expr:
      return chain(t, BinaryOp::And, "Expected left expression in AND", depth);
    case GrammarRule::not_expr: {
      if (t.empty()) return fail_grammar("Expected expression in NOT");
      // NOT and minus recurse, costing one depth unit each like an expression node, so long chains
      // of them meet the same limit.
      if (depth >= kMaxExpressionNesting) return too_deep();
      MQ_TRY(inner, build_at(t.first(), depth + 1));
      return Expression::unary(UnaryOp::Not, std::move(inner));
    }
    case GrammarRule::comparison_expr:
      return build_comparison(t, depth);
    case GrammarRule::additive_expr:
      return build_arithmetic(t, true, depth);
    case GrammarRule::multiplicative_expr:
      return build_arithmetic(t, false, depth);
    case GrammarRule::unary_expr: {
      if (t.empty()) return fail_grammar("Expected expression in unary");
      Token k = t.first();
      // The inner token is the operand; an empty one is a grammar error raised before any
      // recursion.
      if (k.empty()) return fail_grammar("Expected expression after unary minus");
      if (depth >= kMaxExpressionNesting) return too_deep();
      MQ_TRY(inner, build_at(k, depth + 1));
      return Expression::unary(UnaryOp::Negate, std::move(inner));
    }
    case GrammarRule::cast_expr: {
      auto kids = t.children();
      if (kids.empty()) return fail_grammar("Expected primary expression in cast");
      // The first child is the operand and the second is read as the string literal naming the
      // target type.
      MQ_TRY(operand, build_at(kids[0], depth));
      MQ_TRY(target, unescape_string_literal(kids[1]));
      return Expression::cast(std::move(operand), std::move(target));
    }
    case GrammarRule::primary_expr:
      return build_primary(t, depth);
    default:
      return fail(invalid_expression("Unexpected expression rule: " + std::string(t.rule_name())));
  }
}

Result<Expression> literal_at(const Token& t, int depth) {
  if (t.empty()) return fail_grammar("Expected literal content");
  Token k = t.first();
  switch (k.rule()) {
    case GrammarRule::time_literal: {
      std::string_view s = k.text();
      // Only one quote is stripped from each end; no escape sequences are processed, unlike string
      // literals.
      if (!s.empty() && s.front() == '"') s.remove_prefix(1);
      if (!s.empty() && s.back() == '"') s.remove_suffix(1);
      return Expression::time(std::string(s));
    }
    case GrammarRule::multiline_string: {
      MQ_TRY(s, unescape_multiline_string(k));
      return Expression::literal(json::Value(std::move(s)));
    }
    case GrammarRule::string_literal: {
      MQ_TRY(s, unescape_string_literal(k));
      return Expression::literal(json::Value(std::move(s)));
    }
    case GrammarRule::interval_literal: {
      auto kids = k.children();
      if (kids.empty()) return fail_grammar("Expected start time in interval literal");
      MQ_TRY(start, unescape_string_literal(kids[0]));
      if (kids.size() < 2) return fail_grammar("Expected end time in interval literal");
      MQ_TRY(end, unescape_string_literal(kids[1]));
      return Expression::interval(std::move(start), std::move(end));
    }
    case GrammarRule::quantity_literal: {
      auto kids = k.children();
      if (kids.empty()) return fail_grammar("Expected number in quantity literal");
      MQ_TRY(value, parse_decimal(kids[0]));
      if (kids.size() < 2) return fail_grammar("Expected unit string in quantity literal");
      MQ_TRY(unit, unescape_string_literal(kids[1]));
      return Expression::quantity(value, std::move(unit));
    }
    case GrammarRule::array_literal: {
      // Each array level costs one depth unit, so nested arrays share the expression nesting
      // limit.
      if (depth >= kMaxExpressionNesting) return too_deep();
      json::Array items;
      for (const Token& item : k.children()) {
        // Children that are not literals are skipped.
        if (item.rule() != GrammarRule::literal) continue;
        MQ_TRY(e, literal_at(item, depth + 1));
        // Only elements that build to a plain Literal are kept, and their json values are copied
        // into the array; nested arrays qualify, since they build to a Literal holding a json
        // array.
        const auto* plain = e.template as<expr::Literal>();
        if (!plain) {
          return fail_grammar("Array literal elements must be plain literals, got " + to_debug_text(e));
        }
        items.push_back(plain->value);
      }
      return Expression::literal(json::Value(std::move(items)));
    }
    case GrammarRule::number: {
      // Numbers are read as decimals and stored as double; a value whose conversion is not finite
      // is rejected, and the message says NaN, inf or -inf.
      MQ_TRY(d, parse_decimal(k));
      double f = d.to_f64();
      if (!std::isfinite(f)) {
        return fail(invalid_quantity("Decimal value " + d.to_string() + " converts to non-finite f64: " +
                                     (std::isnan(f) ? std::string("NaN") : f > 0 ? "inf" : "-inf")));
      }
      return Expression::literal(json::Value(f));
    }
    case GrammarRule::boolean:
      // The text is compared after ASCII lowering, so "TRUE" gives true and every other text gives
      // false.
      return Expression::literal(json::Value(ascii_lower(k.text()) == "true"));
    default:
      return fail(invalid_expression("Unknown literal type: " + std::string(k.rule_name())));
  }
}

}  // namespace

// Both entry points start at depth zero, so each call gets the full nesting budget.
Result<Expression> build_expression(const Token& t) { return build_at(t, 0); }

Result<Expression> build_literal(const Token& t) { return literal_at(t, 0); }

Result<std::string> build_collection(const Token& t) {
  // The first string-literal child names an entity type and yields kEntityInstancesOfPrefix
  // followed by the unescaped type. Without one, the token's whole text is trimmed and
  // Unicode-lowered.
  for (const Token& k : t.children()) {
    if (k.rule() == GrammarRule::string_literal) {
      MQ_TRY(type, unescape_string_literal(k));
      return std::string(kEntityInstancesOfPrefix) + type;
    }
  }
  return unicode::to_lower(trimmed(t.text()));
}

Result<std::pair<std::string, std::optional<std::string>>> build_symbol_ref(const Token& t) {
  auto kids = t.children();
  if (kids.empty()) return fail_grammar("Expected identifier in symbol_ref");
  // Unlike build_qualified_name, at most two identifiers are kept, and further children are
  // ignored.
  std::pair<std::string, std::optional<std::string>> out{std::string(kids[0].text()), std::nullopt};
  if (kids.size() > 1) out.second = std::string(kids[1].text());
  return out;
}

Result<std::string> build_qualified_name(const Token& t) {
  if (t.rule() == GrammarRule::identifier) return std::string(t.text());
  if (t.rule() != GrammarRule::symbol_ref) {
    return fail_grammar("Unexpected symbol_ref rule: " + std::string(t.rule_name()));
  }
  std::string out;
  // Every identifier child is joined with dots, so a symbol_ref over a, b and c gives "a.b.c";
  // children of other rules are skipped.
  for (const Token& k : t.children()) {
    if (k.rule() != GrammarRule::identifier) continue;
    if (!out.empty()) out += ".";
    out += k.text();
  }
  return out;
}

Result<int64_t> parse_duration_unit(int64_t count, std::string_view unit, const Token& at) {
  // Units are matched after ASCII lowering, so "Minutes" and "M" are accepted; 5 minutes gives 5 *
  // 60 = 300 seconds. An unknown unit leaves the factor at zero.
  std::string lower = ascii_lower(unit);
  int64_t factor = 0;
  if (lower == "second" || lower == "seconds" || lower == "s") factor = 1;
  else if (lower == "minute" || lower == "minutes" || lower == "m") factor = 60;
  else if (lower == "hour" || lower == "hours" || lower == "h") factor = 3600;
  else if (lower == "day" || lower == "days" || lower == "d") factor = 86400;
  // The position text is built before the checks because both failures quote it.
  std::string where = " at " + std::to_string(at.line()) + ":" + std::to_string(at.column());
  if (factor == 0) {
    return fail_grammar("Invalid duration unit '" + std::string(unit) + "'" + where +
                        " (allowed: second(s)/s, minute(s)/m, hour(s)/h, day(s)/d)");
  }
  // The duration type holds at most a thousandth of the signed 64-bit range
  // in seconds.
  constexpr int64_t kMaxSeconds = INT64_MAX / 1000;
  int64_t seconds = 0;
  // The product is first checked for 64-bit overflow and then against ±INT64_MAX / 1000
  // (9223372036854775 seconds). For example, 10^17 days overflows the multiplication, while 10^12
  // days gives 8.64e16 seconds and fails the bound. Negative counts within the bound are returned.
  if (__builtin_mul_overflow(count, factor, &seconds) || seconds > kMaxSeconds || seconds < -kMaxSeconds) {
    return fail_grammar("Duration overflow for value " + std::to_string(count) + " " + std::string(unit) + where);
  }
  return seconds;
}

}  // namespace mq::ast
