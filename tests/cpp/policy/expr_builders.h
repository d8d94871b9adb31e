// Short builders for expression tests.
#pragma once

#include "policy/expression.h"
#include "support/decimal.h"

namespace mq::test {

inline Expression v(const char* name) { return Expression::variable(name); }
inline Expression lit(json::Value value) { return Expression::literal(std::move(value)); }
inline Expression bin(BinaryOp op, Expression l, Expression r) { return Expression::binary(op, std::move(l), std::move(r)); }
// AND, OR, NOT and NEG are shorthands that fix the operator passed to the binary or unary
// constructor.
inline Expression AND(Expression l, Expression r) { return bin(BinaryOp::And, std::move(l), std::move(r)); }
inline Expression OR(Expression l, Expression r) { return bin(BinaryOp::Or, std::move(l), std::move(r)); }
inline Expression NOT(Expression e) { return Expression::unary(UnaryOp::Not, std::move(e)); }
inline Expression NEG(Expression e) { return Expression::unary(UnaryOp::Negate, std::move(e)); }
// Builds a quantity literal from a decimal and a unit. The parse result is dereferenced without
// checking, so the text must be a valid decimal.
inline Expression dec(const char* text, const char* unit) {
  return Expression::quantity(*Decimal::parse(text), unit);
}
// Takes the object and member names as plain strings.
inline Expression mem(const char* o, const char* m) { return Expression::member_access(o, m); }

}  // namespace mq::test
