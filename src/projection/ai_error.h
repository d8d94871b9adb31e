// The errors of the AI-learning exports: reading and checking the recipe,
// setting up the authority environment and deciding the cases. Each kind's
// message is built in one place, `message()`.
#pragma once

#include <cstdint>
#include <string>

namespace mq::ai {

struct AiError {
  enum class Kind : uint8_t {
    InvalidRecipe,             // detail: the reader's failure
    SplitSum,                  // value: the sum
    SplitRange,                // value: the ratio
    UnknownValue,              // what, value, detail: the supported names
    InvalidIdentifier,         // what, value, detail: the language
    ThresholdRange,            // what, value
    InvalidAuthorityConfig,    // detail
    AuthorityCreate,           // detail
    AuthorityValidation,       // detail
    AuthorityEvaluation,       // what: role/action/resource, detail
    RequiresAuthority,         // what: the export needing it
    NoDecisiveCase,            // what: the generator
    NoPolicyAction,
    ReservedPythonName,        // what: the setting, value, detail: what the generated code is
    BamlFunctionCase,          // what: the setting, value
    ReservedBamlName,          // what: the setting, value
    BamlClientName,            // what: the setting, value
    BamlScalarName,            // what: the setting, value
    BamlCliReservedName,       // what: the setting, value
  };
  Kind kind = Kind::InvalidRecipe;
  std::string what;
  std::string value;
  std::string detail;

  static AiError of(Kind kind, std::string what = {}, std::string value = {}, std::string detail = {}) {
    AiError e;
    e.kind = kind;
    e.what = std::move(what);
    e.value = std::move(value);
    e.detail = std::move(detail);
    return e;
  }

  std::string message() const;
};

}  // namespace mq::ai
