// A named regular expression of a model. The expression is validated at
// construction and compiled again, once, on first match; the compiled form
// is then shared by every later match, from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "support/expected.h"
#include "support/uuid.h"

namespace re2 { class RE2; }

namespace mq {

// A pattern whose expression does not compile: its name and the regex
// engine's own message.
struct PatternError {
  std::string name;
  std::string detail;

  // "Invalid regex for pattern '<name>': <detail>"
  std::string message() const;
};

class Pattern {
 public:
  static Expected<Pattern, PatternError> create(std::string name, std::string ns, std::string regex);

  Pattern(const Pattern& o);
  Pattern& operator=(const Pattern& o);
  Pattern(Pattern&& o) noexcept;
  Pattern& operator=(Pattern&& o) noexcept;
  ~Pattern();

  const Uuid& id() const { return id_; }
  const std::string& name() const { return name_; }
  const std::string& ns() const { return ns_; }
  const std::string& regex() const { return regex_; }

  // Whether the expression matches somewhere in the text (a search). The
  // error is the engine's message when the expression does not compile.
  Expected<bool> is_match(std::string_view text) const;
  // Whether the compiled form has been cached.
  bool is_compiled() const { return compiled_.load(std::memory_order_acquire) != nullptr; }

 private:
  Pattern(std::string name, std::string ns, std::string regex);

  Uuid id_;
  std::string name_;
  std::string ns_;
  std::string regex_;
  // Filled once under fill_mutex_, then only read. Owned by shared_ptr so a
  // copy of a filled pattern shares the compiled form.
  mutable std::shared_ptr<const re2::RE2> owner_;
  mutable std::atomic<const re2::RE2*> compiled_{nullptr};
  mutable std::mutex fill_mutex_;
};

}  // namespace mq
