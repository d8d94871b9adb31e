// The names bound around an expression, as substitution gives each use to
// a binding: bindings are tried outermost first, skipping one that an inner
// binding of the same name hides; a member access `a.m` belongs to a
// binding `a`, a variable `a` or `a.b.c` (dotted) to a binding `a`, reading
// its member `b.c`. The plan, the recognisers of key tests and joins, the
// item-read walks, the condition compiler, the group folds and the bound
// walk all resolve uses here, so that one rule decides every one of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "policy/expression.h"
#include "support/dotted_name.h"

namespace mq {

// A use of a bound variable as substitution reads it: the item of binding
// `binding` (outermost first) or one of its members.
struct BoundUse {
  size_t binding = 0;
  std::optional<std::string> member;
};

// Whether a use of `name` (a variable's whole name, or a member access's
// object) names `binding`: the name itself or a dotted name under it.
inline bool names_binding(std::string_view name, std::string_view binding) {
  return name == binding || is_under_dotted(name, binding);
}

// Whether an inner binding of the same name hides binding `i` of `count`
// whose names `name_at(i)` gives (outermost first).
template <class NameAt>
bool hidden_at(size_t i, size_t count, NameAt&& name_at) {
  for (size_t j = i + 1; j < count; ++j)
    if (name_at(j) == name_at(i)) return true;
  return false;
}

// A use resolved: the binding and the member it reads, a view of the use.
struct UseAt {
  size_t binding = 0;
  std::optional<std::string_view> member;
};

// The binding a use names among `count` bindings whose names `name_at(i)`
// gives (outermost first): `object` is a member access's object (with
// `member_access`) or a variable's name.
template <class NameAt>
std::optional<UseAt> resolve_use(std::string_view object, bool member_access, size_t count, NameAt&& name_at) {
  for (size_t i = 0; i < count; ++i) {
    if (hidden_at(i, count, name_at)) continue;
    const std::string_view name = name_at(i);
    if (object == name) return UseAt{i, std::nullopt};
    if (!member_access && is_under_dotted(object, name)) return UseAt{i, object.substr(name.size() + 1)};
  }
  return std::nullopt;
}

// The binding a Variable or MemberAccess names, with the member it reads
// (a member access's member, or a dotted variable's tail); none for any
// other expression or a use no binding takes.
template <class NameAt>
std::optional<UseAt> resolve_use(const Expression& e, size_t count, NameAt&& name_at) {
  if (const auto* m = e.as<expr::MemberAccess>()) {
    auto use = resolve_use(m->object, true, count, name_at);
    if (use) use->member = m->member;
    return use;
  }
  if (const auto* v = e.as<expr::Variable>()) return resolve_use(v->name, false, count, name_at);
  return std::nullopt;
}

// A use of a name as written: a variable's whole name, or a member
// access's object and member. Resolving a use reads nothing else, so under
// one set of bindings two uses written alike read one value: what repeats
// a use reads it (and keeps it) once.
struct WrittenUse {
  bool member_access = false;
  std::string_view name;
  std::string_view member;
  auto operator<=>(const WrittenUse&) const = default;
};

// The use `e` writes, or none when it is no Variable or MemberAccess.
inline std::optional<WrittenUse> written_use(const Expression& e) {
  if (const auto* m = e.as<expr::MemberAccess>()) return WrittenUse{true, m->object, m->member};
  if (const auto* v = e.as<expr::Variable>()) return WrittenUse{false, v->name, {}};
  return std::nullopt;
}

inline std::optional<BoundUse> bound_use(const Expression& e, const std::vector<std::string_view>& names) {
  auto use = resolve_use(e, names.size(), [&](size_t i) { return names[i]; });
  if (!use) return std::nullopt;
  return BoundUse{use->binding, use->member ? std::optional<std::string>(*use->member) : std::nullopt};
}

// Whether a use of `name` as a collection names one of `names`, which
// substitution would put in its place.
inline bool captured(std::string_view name, const std::vector<std::string_view>& names) {
  for (std::string_view b : names)
    if (names_binding(name, b)) return true;
  return false;
}

// Whether `e` uses `name` anywhere (the variable, a dotted name under it or
// a member access of either, in any part, shadowed or not): a part that
// does not cannot depend on its binding.
bool mentions(const Expression& e, std::string_view name);

}  // namespace mq
