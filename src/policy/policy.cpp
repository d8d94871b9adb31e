/*
 * Builds policies and manages their lazily made normal form. The form lives in a heap box reached
 * through an atomic pointer. cache() installs the box on first need, normalized() fills it once
 * under call_once and then sets `filled`, and has_normalized() reads the pointer and flag without
 * making anything. A copy rebuilds the box only if the source's is filled, a move hands the
 * pointer over and leaves the source without one, and the destructor frees it.
 */
#include "policy/policy.h"

#include "identity/concept_id.h"

namespace mq {

// `id` is declared before `name` and `ns`, so concept_id reads the arguments before they are moved
// from.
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
    // has_normalized() was true, so the source's pointer is non-null and its value is visible
    // after the acquire load of `filled`.
    const NormalizedExpression& n = *o.cache_.load(std::memory_order_acquire)->value;
    Cache& c = cache();
    // The new policy's cache is fresh, so this fills at once; the tree and hash are copied rather
    // than normalised again.
    std::call_once(c.once, [&] {
      c.value = std::make_unique<NormalizedExpression>(NormalizedExpression{n.inner_expression, n.stable_hash});
      c.filled.store(true, std::memory_order_release);
    });
  }
}

// A policy that never asked for its normal form holds null here, and deleting null does nothing.
Policy::~Policy() { delete cache_.load(std::memory_order_acquire); }

Policy& Policy::operator=(const Policy& o) {
  // Builds a full copy and move-assigns it, so assignment follows the copy constructor's cache
  // rule: filled stays filled, empty stays empty.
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
      cache_(o.cache_.exchange(nullptr, std::memory_order_acq_rel)) {}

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
    // The inner exchange takes the source's box and leaves null there; the outer one installs it
    // here and returns this policy's old box, which is then freed.
    delete cache_.exchange(o.cache_.exchange(nullptr, std::memory_order_acq_rel), std::memory_order_acq_rel);
  }
  return *this;
}

Policy::Cache& Policy::cache() const {
  Cache* c = cache_.load(std::memory_order_acquire);
  if (c) return *c;
  // If another thread installs its box first, the compare-exchange fails, loads the winner into
  // `c`, and `fresh` is freed on return.
  auto fresh = std::make_unique<Cache>();
  // The first of several threads to get here installs its cache; the
  // others use that one.
  if (cache_.compare_exchange_strong(c, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return *fresh.release();
  return *c;
}

const NormalizedExpression& Policy::normalized() const {
  Cache& c = cache();
  std::call_once(c.once, [&] {
    c.value = std::make_unique<NormalizedExpression>(NormalizedExpression::make(expression));
    c.filled.store(true, std::memory_order_release);
  });
  // call_once returns only after some call has set `value`, so it is non-null here.
  return *c.value;
}

bool Policy::has_normalized() const {
  const Cache* c = cache_.load(std::memory_order_acquire);
  // False both when no box exists and while one exists but normalized() has not yet finished
  // filling it.
  return c && c->filled.load(std::memory_order_acquire);
}

}  // namespace mq
