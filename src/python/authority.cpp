/*
 * Binds the authority environment to Python in two ways. One is a class built from config JSON,
 * with validate and evaluate methods. The other is the module function evaluate_authority, which
 * parses, creates, validates and evaluates in one call. Both paths end in decide, which parses the
 * request and then the facts and returns the pair (trace JSON, decision JSON). Every failure
 * becomes a value failure whose prefix tells which stage failed, and the class and the function
 * use different prefixes for the same stages.
 */
#include "python/authority.h"

#include "python/entries.h"
#include "python/error_prefixes.h"

#include <string>
#include <utility>

namespace mq::py {

namespace {

using mq::authority::AuthorityEnvironment;
using mq::authority::AuthorityEnvironmentConfig;
using mq::authority::AuthorityError;
using mq::authority::AuthorityRequest;
using mq::authority::FactEnvelope;

// All failures in this file pass through here, so the prefix and the engine message are always
// joined the same way.
Failure failed(ErrorPrefix prefix, const std::string& message) { return Failure::value(prefixed(prefix, message)); }

// The pair (trace, decision) of one evaluation, or its failure, each with the
// prefixes of the calling entry.
struct Prefixes {
  // The prefix used when the request JSON does not parse.
  ErrorPrefix request;
  // The prefix used when the facts JSON does not parse.
  ErrorPrefix facts;
};

Result<std::pair<std::string, std::string>> decide(const AuthorityEnvironment& env, std::string_view request_json,
                                                   std::string_view facts_json, const Prefixes& p) {
  // The request is parsed first, so when both texts are malformed only the request error is
  // reported.
  auto request = AuthorityRequest::from_json(request_json);
  if (!request) return mq::unexpected(failed(p.request, request.error().message()));
  auto facts = FactEnvelope::list_from_json(facts_json);
  if (!facts) return mq::unexpected(failed(p.facts, facts.error().message()));
  // The facts are moved into the evaluation. An evaluation error uses the Evaluation prefix
  // whichever entry called.
  auto evaluated = env.evaluate(*request, std::move(*facts));
  if (!evaluated) return mq::unexpected(failed(ErrorPrefix::Evaluation, evaluated.error().message()));
  // trace_json is moved out of the result, while the decision record is serialised to JSON here.
  return std::pair{std::move(evaluated->trace_json), evaluated->record.to_json()};
}

// The constructor body creates the environment but does not validate it, unlike
// evaluate_authority, so validation is a separate call on the object.
Result<AuthorityEnvironment> environment_new(std::string_view config_json) {
  auto config = AuthorityEnvironmentConfig::from_json(config_json);
  if (!config) return mq::unexpected(failed(ErrorPrefix::InvalidConfigJson, config.error().message()));
  auto env = AuthorityEnvironment::create(std::move(*config));
  if (!env) return mq::unexpected(failed(ErrorPrefix::Authority, env.error().message()));
  return std::move(*env);
}

Result<void> environment_validate(AuthorityEnvironment& env) {
  if (auto st = env.validate(); !st) return mq::unexpected(failed(ErrorPrefix::Validation, st.error().message()));
  return {};
}

// facts_json is Omittable, so only leaving it out gives "[]". An explicit None reaches the str
// converter and raises a type error.
Result<std::pair<std::string, std::string>> environment_evaluate(const AuthorityEnvironment& env,
                                                                 std::string_view request_json,
                                                                 Omittable<std::string> facts_json) {
  return decide(env, request_json, facts_json.value_or("[]"), {ErrorPrefix::InvalidRequestJson, ErrorPrefix::InvalidFactsJson});
}

// The repr shows a fixed text with none of the configuration.
std::string environment_repr(const AuthorityEnvironment&) { return "<Py AuthorityEnvironment>"; }

Result<std::pair<std::string, std::string>> evaluate_authority(std::string_view config_json,
                                                               std::string_view request_json,
                                                               Omittable<std::string> facts_json) {
  // These are the same stages as the class path but with the InvalidConfig and Environment
  // prefixes. Here validation always runs before evaluation.
  auto config = AuthorityEnvironmentConfig::from_json(config_json);
  if (!config) return mq::unexpected(failed(ErrorPrefix::InvalidConfig, config.error().message()));
  auto env = AuthorityEnvironment::create(std::move(*config));
  if (!env) return mq::unexpected(failed(ErrorPrefix::Environment, env.error().message()));
  if (auto st = env->validate(); !st) return mq::unexpected(failed(ErrorPrefix::Validation, st.error().message()));
  return decide(*env, request_json, facts_json.value_or("[]"), {ErrorPrefix::InvalidRequest, ErrorPrefix::InvalidFacts});
}

// With one required parameter, config_json must be given.
constexpr CallableDescription kEnvironmentNew{"AuthorityEnvironment", "__new__", {"config_json"}, 1};
// Only request_json is required, so facts_json may be left out, matching the default shown in the
// signature text.
constexpr CallableDescription kEnvironmentEvaluate{
    "AuthorityEnvironment", "evaluate", {"request_json", "facts_json"}, 1};
// A null class name makes full_name print just "evaluate_authority()". The first two parameters
// are required.
constexpr CallableDescription kEvaluateAuthority{
    nullptr, "evaluate_authority", {"config_json", "request_json", "facts_json"}, 2};

// The all-null entry ends the table, as CPython requires.
PyMethodDef environment_methods[] = {
    method_noargs<&environment_validate>("validate", "validate($self)\n--\n\n"),
    method<kEnvironmentEvaluate, &environment_evaluate>(
        "evaluate($self, request_json, facts_json=\"[]\")\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef evaluate_authority_def[] = {
    module_function<kEvaluateAuthority, &evaluate_authority>(
        "evaluate_authority(config_json, request_json, facts_json=\"[]\")\n--\n\n"
        "Evaluate an authority request against a policy environment configuration.\n"
        "\n"
        "Args:\n"
        "    config_json: JSON string of AuthorityEnvironmentConfig\n"
        "    request_json: JSON string of AuthorityRequest\n"
        "    facts_json: JSON array of FactEnvelope objects (optional)\n"
        "\n"
        "Returns:\n"
        "    Tuple of (trace_json, decision_json)"),
    {nullptr, nullptr, 0, nullptr},
};

// Holds the created type object, which is_instance reads through the description's cell.
TypeObjectCell environment_cell;

}  // namespace

const ClassDescription& BindingClass<AuthorityEnvironment>::description() {
  // Built once on first use as a function-local static. binding_class adds the object size and
  // dealloc for AuthorityEnvironment.
  static const ClassDescription d = binding_class<AuthorityEnvironment>({
      .name = "AuthorityEnvironment",
      .doc = "AuthorityEnvironment(config_json)\n--\n\n",
      .constructor = &constructor_entry<kEnvironmentNew, &environment_new>,
      .repr = &unary_entry<&environment_repr>,
      .methods = environment_methods,
      .cell = &environment_cell,
  });
  return d;
}

// Returns the function table with its sentinel for module registration.
PyMethodDef* evaluate_authority_function() { return evaluate_authority_def; }

}  // namespace mq::py
