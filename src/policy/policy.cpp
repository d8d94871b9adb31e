#include "policy/policy.h"

#include "concept_id.h"

namespace mq {

Policy::Policy(std::string name_, std::string ns_, Expression expression_)
    : id(concept_id(ns_, name_)), name(std::move(name_)), ns(std::move(ns_)), expression(std::move(expression_)) {}

Policy::Policy(Uuid id_, std::string name_, std::string ns_, Expression expression_)
    : id(id_), name(std::move(name_)), ns(std::move(ns_)), expression(std::move(expression_)) {}

Policy::Policy(const Policy& o)
    : id(o.id),
      name(o.name),
      ns(o.ns),
      version(o.version),
      expression(o.expression),
      modality(o.modality),
      kind(o.kind),
      priority(o.priority),
      rationale(o.rationale),
      tags(o.tags) {
  // A filled cache is carried over; an empty one stays empty.
  if (o.has_normalized()) {
    const NormalizedExpression& n = *o.cache_->value;
    std::call_once(cache_->once, [&] {
      cache_->value = std::make_unique<NormalizedExpression>(NormalizedExpression{n.inner_expression, n.stable_hash});
      cache_->filled.store(true, std::memory_order_release);
    });
  }
}

Policy& Policy::operator=(const Policy& o) {
  if (this != &o) *this = Policy(o);
  return *this;
}

Policy::Policy(Policy&& o) noexcept
    : id(o.id),
      name(std::move(o.name)),
      ns(std::move(o.ns)),
      version(o.version),
      expression(std::move(o.expression)),
      modality(o.modality),
      kind(o.kind),
      priority(o.priority),
      rationale(std::move(o.rationale)),
      tags(std::move(o.tags)),
      cache_(std::exchange(o.cache_, std::make_unique<Cache>())) {}

Policy& Policy::operator=(Policy&& o) noexcept {
  if (this != &o) {
    id = o.id;
    name = std::move(o.name);
    ns = std::move(o.ns);
    version = o.version;
    expression = std::move(o.expression);
    modality = o.modality;
    kind = o.kind;
    priority = o.priority;
    rationale = std::move(o.rationale);
    tags = std::move(o.tags);
    cache_ = std::exchange(o.cache_, std::make_unique<Cache>());
  }
  return *this;
}

const NormalizedExpression& Policy::normalized() const {
  std::call_once(cache_->once, [this] {
    cache_->value = std::make_unique<NormalizedExpression>(NormalizedExpression::make(expression));
    cache_->filled.store(true, std::memory_order_release);
  });
  return *cache_->value;
}

bool Policy::has_normalized() const {
  return cache_->filled.load(std::memory_order_acquire);
}

}  // namespace mq
