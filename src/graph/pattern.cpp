/*
 * Validates a pattern's expression on creation and compiles it again lazily on first match. The
 * compiled form is shared by shared_ptr among copies and handed over by moves.
 */
#include "graph/pattern.h"

#include <re2/re2.h>

#include "identity/concept_id.h"

namespace mq {
namespace {

// Errors are not logged: callers read them through ok() and error().
std::unique_ptr<re2::RE2> compile(const std::string& regex) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  return std::make_unique<re2::RE2>(regex, options);
}

}  // namespace

Pattern::Pattern(std::string name, std::string ns, std::string regex)
    : id_(concept_id(ns, name)), name_(std::move(name)), ns_(std::move(ns)), regex_(std::move(regex)) {}

std::string PatternError::message() const { return "Invalid regex for pattern '" + name + "': " + detail; }

// This compile only proves the expression valid and is dropped.
Expected<Pattern, PatternError> Pattern::create(std::string name, std::string ns, std::string regex) {
  auto re = compile(regex);
  if (!re->ok()) return unexpected(PatternError{std::move(name), re->error()});
  return Pattern(std::move(name), std::move(ns), std::move(regex));
}

// The source's lock keeps owner_ from being read while another thread fills it; an unfilled source
// leaves the copy's compiled_ null.
Pattern::Pattern(const Pattern& o) : id_(o.id_), name_(o.name_), ns_(o.ns_), regex_(o.regex_) {
  std::lock_guard lock(o.fill_mutex_);
  owner_ = o.owner_;
  compiled_.store(owner_.get(), std::memory_order_release);
}

// Goes through a copy and a move because the mutex and atomic members cannot be copied.
Pattern& Pattern::operator=(const Pattern& o) {
  if (this != &o) {
    Pattern copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Pattern::Pattern(Pattern&& o) noexcept
    : id_(o.id_), name_(std::move(o.name_)), ns_(std::move(o.ns_)), regex_(std::move(o.regex_)) {
  owner_ = std::move(o.owner_);
  compiled_.store(owner_.get(), std::memory_order_release);
  // The source no longer owns the form, so it must not point at it.
  o.compiled_.store(nullptr, std::memory_order_release);
}

Pattern& Pattern::operator=(Pattern&& o) noexcept {
  if (this != &o) {
    id_ = o.id_;
    name_ = std::move(o.name_);
    ns_ = std::move(o.ns_);
    regex_ = std::move(o.regex_);
    owner_ = std::move(o.owner_);
    compiled_.store(owner_.get(), std::memory_order_release);
    o.compiled_.store(nullptr, std::memory_order_release);
  }
  return *this;
}

Pattern::~Pattern() = default;

Expected<bool> Pattern::is_match(std::string_view text) const {
  // Double-checked fill: the second load under the lock sees a form another thread stored while
  // this one waited.
  const re2::RE2* re = compiled_.load(std::memory_order_acquire);
  if (!re) {
    std::lock_guard lock(fill_mutex_);
    re = compiled_.load(std::memory_order_acquire);
    if (!re) {
      std::shared_ptr<const re2::RE2> fresh(compile(regex_));
      // A failure is not cached, so a later call compiles again.
      if (!fresh->ok()) return unexpected(fresh->error());
      owner_ = std::move(fresh);
      re = owner_.get();
      compiled_.store(re, std::memory_order_release);
    }
  }
  return re2::RE2::PartialMatch(text, *re);
}

}  // namespace mq
