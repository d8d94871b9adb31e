// What a unit measures: seven named dimensions or a custom one by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mq {

class Dimension {
 public:
  enum class Kind : uint8_t { Mass, Length, Volume, Currency, Time, Temperature, Count, Custom };

  Dimension() = default;
  Dimension(Kind k) : kind_(k) {}
  static Dimension custom(std::string name) { return Dimension(Kind::Custom, std::move(name)); }

  // ASCII-lower-cases the text; the seven words give their dimension, any
  // other text a custom one holding the lower-cased text. Never fails.
  static Dimension parse(std::string_view text);

  Kind kind() const { return kind_; }
  // The custom name; empty for the named dimensions.
  const std::string& custom_name() const { return name_; }

  // "Mass", ... "Count", or the custom name alone.
  std::string display() const;
  // As display, but a custom dimension shows Custom("name").
  std::string debug() const;

  bool operator==(const Dimension& o) const { return kind_ == o.kind_ && name_ == o.name_; }

 private:
  Dimension(Kind k, std::string name) : kind_(k), name_(std::move(name)) {}
  Kind kind_ = Kind::Mass;
  std::string name_;
};

}  // namespace mq
