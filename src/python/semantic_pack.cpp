/*
 * Exposes the semantic pack engine to Python through two classes and nine module functions.
 * `SemanticPack` and `SemanticValidationResult` are each built from JSON by a static `from_json`
 * and then read through no-argument methods. Every body forwards to one `mq::pack` entry point. A
 * failure becomes a ValueError whose message starts with a prefix chosen from the kind of the
 * engine's argument error, so the caller can tell which input was bad. The method tables and
 * descriptions feed the class objects, and the accessors at the end hand the function tables to
 * `registration.cpp`.
 */
#include "python/semantic_pack.h"

#include "python/entries.h"
#include "python/error_prefixes.h"
#include "python/enums.h"
#include "semantic_pack/build.h"
#include "semantic_pack/diff.h"
#include "semantic_pack/entry_points.h"
#include "semantic_pack/graph_validation.h"
#include "semantic_pack/lookup_key.h"
#include "semantic_pack/resolution.h"
#include "semantic_pack/signing.h"

namespace mq::py {

namespace {

using mq::pack::SemanticPack;
using mq::pack::SemanticValidationResult;

// The prefix names the input that failed. A function taking two packs can then report the old one
// and the new one separately, through their distinct kinds.
ErrorPrefix prefix_of(mq::pack::PackArgumentError::Kind kind) {
  using Kind = mq::pack::PackArgumentError::Kind;
  switch (kind) {
    case Kind::InvalidPack: return ErrorPrefix::InvalidPackJson;
    case Kind::InvalidOldPack: return ErrorPrefix::InvalidOldPackJson;
    case Kind::InvalidNewPack: return ErrorPrefix::InvalidNewPackJson;
    case Kind::InvalidBuildInput: return ErrorPrefix::InvalidBuildInputJson;
    case Kind::InvalidOptions: return ErrorPrefix::InvalidOptionsJson;
    case Kind::SigningKey: return ErrorPrefix::Signing;
  }
  // This line is reached only when a kind holds a value outside the six handled enumerators. The
  // switch itself returns for every named kind.
  return ErrorPrefix::InvalidPackJson;
}

// This wrapper is shared by every pack body below. Success moves the value out unchanged, and
// failure becomes `Failure::value` with the kind's prefix placed before the engine's message.
template <class T>
Result<T> value_or_failure(mq::Expected<T, mq::pack::PackArgumentError> r) {
  if (!r) return mq::unexpected(Failure::value(prefixed(prefix_of(r.error().kind), r.error().message())));
  return std::move(*r);
}

// ------------------------------------------------------------ SemanticPack

Result<SemanticPack> pack_from_json(std::string_view json) {
  // A pack's JSON goes through the same argument reader as the module functions. A bad document
  // therefore gets the `InvalidPackJson` prefix.
  return value_or_failure(mq::pack::read_pack_argument(json));
}

std::string pack_to_json(const SemanticPack& p) { return p.to_json(); }
std::string pack_id(const SemanticPack& p) { return p.pack_id; }
std::string pack_schema_version(const SemanticPack& p) { return p.schema_version; }
// An engine enum result becomes the cached member of its Python enum class, not a bare int.
mq::pack::ApprovalState pack_approval_state(const SemanticPack& p) { return p.trust.approval_state; }
mq::pack::SignatureState pack_signature_state(const SemanticPack& p) { return p.trust.signature_state; }
// The concept and alias counts are container sizes returned as `uint64_t`, which arrive as Python
// ints.
uint64_t pack_concept_count(const SemanticPack& p) { return p.concepts.size(); }
uint64_t pack_alias_count(const SemanticPack& p) { return p.aliases.size(); }
std::string pack_meaning_version(const SemanticPack& p) { return p.meaning_version; }
std::string pack_meaning_fingerprint(const SemanticPack& p) { return p.meaning_fingerprint; }
std::string pack_content_hash(const SemanticPack& p) { return p.content_hash(); }
// The id is placed verbatim inside the quotes. For example, a pack_id "core" gives
// "<SemanticPack('core')>".
std::string pack_repr(const SemanticPack& p) { return "<SemanticPack('" + p.pack_id + "')>"; }

constexpr CallableDescription kPackFromJson{"SemanticPack", "from_json", {"json"}, 1};

// Every accessor is a method, not a property, so Python code calls `p.pack_id()` with parentheses.
PyMethodDef pack_methods[] = {
    static_method<kPackFromJson, &pack_from_json>("from_json(json)\n--\n\n"),
    method_noargs<&pack_to_json>("to_json", "to_json($self)\n--\n\n"),
    method_noargs<&pack_id>("pack_id", "pack_id($self)\n--\n\n"),
    method_noargs<&pack_schema_version>("schema_version", "schema_version($self)\n--\n\n"),
    method_noargs<&pack_approval_state>("approval_state", "approval_state($self)\n--\n\n"),
    method_noargs<&pack_signature_state>("signature_state", "signature_state($self)\n--\n\n"),
    method_noargs<&pack_concept_count>("concept_count", "concept_count($self)\n--\n\n"),
    method_noargs<&pack_alias_count>("alias_count", "alias_count($self)\n--\n\n"),
    method_noargs<&pack_meaning_version>("meaning_version", "meaning_version($self)\n--\n\n"),
    method_noargs<&pack_meaning_fingerprint>("meaning_fingerprint", "meaning_fingerprint($self)\n--\n\n"),
    method_noargs<&pack_content_hash>("pack_content_hash", "pack_content_hash($self)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

TypeObjectCell pack_cell;

// ------------------------------------------------ SemanticValidationResult

Result<SemanticValidationResult> result_from_json(std::string_view json) {
  // This path does not use `value_or_failure`, because `read_json` reports a different error type.
  // Its failures always carry the `InvalidResultJson` prefix.
  auto r = SemanticValidationResult::read_json(json);
  if (!r) return mq::unexpected(Failure::value(prefixed(ErrorPrefix::InvalidResultJson, r.error().message())));
  return std::move(*r);
}

// The status comes back as a member of the bound enum class.
mq::pack::SemanticValidationStatus result_status(const SemanticValidationResult& r) { return r.status; }
// The writer cannot fail, so there is no fallback text.
std::string result_diagnostics_json(const SemanticValidationResult& r) { return mq::pack::diagnostics_json(r.diagnostics); }
bool result_fixture_bypass(const SemanticValidationResult& r) { return r.unsigned_fixture_bypass_used; }
bool result_first_version_bypass(const SemanticValidationResult& r) { return r.first_approved_version_bypass_used; }
// The status is shown by its `display_name`, for example "<SemanticValidationResult(status=…)>"
// with that name filled in.
std::string result_repr(const SemanticValidationResult& r) {
  return "<SemanticValidationResult(status=" + std::string(mq::pack::display_name(r.status)) + ")>";
}

constexpr CallableDescription kResultFromJson{"SemanticValidationResult", "from_json", {"json"}, 1};

// The two bypass flags come back as True or False, each read from its own field of the result.
PyMethodDef result_methods[] = {
    static_method<kResultFromJson, &result_from_json>("from_json(json)\n--\n\n"),
    method_noargs<&result_status>("status", "status($self)\n--\n\n"),
    method_noargs<&result_diagnostics_json>("diagnostics_json", "diagnostics_json($self)\n--\n\n"),
    method_noargs<&result_fixture_bypass>("unsigned_fixture_bypass_used",
                                          "unsigned_fixture_bypass_used($self)\n--\n\n"),
    method_noargs<&result_first_version_bypass>("first_approved_version_bypass_used",
                                                "first_approved_version_bypass_used($self)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

TypeObjectCell result_cell;

// -------------------------------------------------------- module functions

Result<std::pair<std::string, std::vector<std::string>>> build_semantic_pack(std::string_view input_json) {
  return value_or_failure(mq::pack::build_semantic_pack(input_json));
}
Result<std::string> validate_graph_with_pack(std::string_view pack_json, std::string_view source,
                                             std::string_view options_json) {
  return value_or_failure(mq::pack::validate_graph_with_pack(pack_json, source, options_json));
}
// A failure of kind `SigningKey` here gets the `Signing` prefix rather than a JSON one.
Result<std::string> sign_pack(std::string_view pack_json, std::string_view private_key_pem) {
  return value_or_failure(mq::pack::sign_pack(pack_json, private_key_pem));
}
// A verdict of false comes back as False. Only an argument error raises.
Result<bool> verify_pack_signature(std::string_view pack_json, std::string_view public_key_pem) {
  return value_or_failure(mq::pack::verify_pack_signature(pack_json, public_key_pem));
}
Result<std::string> diff_packs(std::string_view old_json, std::string_view new_json) {
  return value_or_failure(mq::pack::diff_packs_json(old_json, new_json));
}
// The messages come back as a Python list of str; an empty vector gives an empty list.
Result<std::vector<std::string>> validate_semantic_pack(std::string_view pack_json) {
  return value_or_failure(mq::pack::validate_semantic_pack(pack_json));
}
Result<std::string> compute_pack_hash(std::string_view pack_json) {
  return value_or_failure(mq::pack::compute_pack_hash(pack_json));
}
// This body cannot fail, so it returns the string directly with no Result around it.
std::string normalize_lookup_key(std::string_view text) { return mq::pack::normalize_lookup_key(text); }
Result<std::string> resolve_concept(std::string_view raw_text, std::string_view pack_json,
                                    std::string_view options_json) {
  return value_or_failure(mq::pack::resolve_concept_json(raw_text, pack_json, options_json));
}

// The null class name marks these as module functions. Each count equals its number of parameters,
// so every argument of every function here is required.
constexpr CallableDescription kBuildSemanticPack{nullptr, "build_semantic_pack", {"input_json"}, 1};
constexpr CallableDescription kValidateGraphWithPack{
    nullptr, "validate_graph_with_pack", {"pack_json", "source", "options_json"}, 3};
constexpr CallableDescription kSignPack{nullptr, "sign_pack", {"pack_json", "private_key_pem"}, 2};
constexpr CallableDescription kVerifyPackSignature{nullptr, "verify_pack_signature", {"pack_json", "public_key_pem"}, 2};
constexpr CallableDescription kDiffPacks{nullptr, "diff_packs", {"old_json", "new_json"}, 2};
constexpr CallableDescription kValidateSemanticPack{nullptr, "validate_semantic_pack", {"pack_json"}, 1};
constexpr CallableDescription kComputePackHash{nullptr, "compute_pack_hash", {"pack_json"}, 1};
constexpr CallableDescription kNormalizeLookupKey{nullptr, "normalize_lookup_key", {"text"}, 1};
constexpr CallableDescription kResolveConcept{
    nullptr, "resolve_concept", {"raw_text", "pack_json", "options_json"}, 3};

// Each function sits in its own array, ended by a null sentinel like the method tables.
// `registration.cpp` uses only the first entry, through the accessors below.
PyMethodDef build_semantic_pack_def[] = {
    module_function<kBuildSemanticPack, &build_semantic_pack>("build_semantic_pack(input_json)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef validate_graph_with_pack_def[] = {
    module_function<kValidateGraphWithPack, &validate_graph_with_pack>(
        "validate_graph_with_pack(pack_json, source, options_json)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef sign_pack_def[] = {
    module_function<kSignPack, &sign_pack>("sign_pack(pack_json, private_key_pem)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef verify_pack_signature_def[] = {
    module_function<kVerifyPackSignature, &verify_pack_signature>(
        "verify_pack_signature(pack_json, public_key_pem)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef diff_packs_def[] = {
    module_function<kDiffPacks, &diff_packs>("diff_packs(old_json, new_json)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef validate_semantic_pack_def[] = {
    module_function<kValidateSemanticPack, &validate_semantic_pack>("validate_semantic_pack(pack_json)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef compute_pack_hash_def[] = {
    module_function<kComputePackHash, &compute_pack_hash>("compute_pack_hash(pack_json)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef normalize_lookup_key_def[] = {
    module_function<kNormalizeLookupKey, &normalize_lookup_key>("normalize_lookup_key(text)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef resolve_concept_def[] = {
    module_function<kResolveConcept, &resolve_concept>("resolve_concept(raw_text, pack_json, options_json)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The description is built once on first use. `repr` and the method table are wired in here, and
// the class has no constructor entry, so new packs come only from `from_json`.
const ClassDescription& BindingClass<SemanticPack>::description() {
  static const ClassDescription d = binding_class<SemanticPack>({
      .name = "SemanticPack",
      .doc = "",
      .repr = &unary_entry<&pack_repr>,
      .methods = pack_methods,
      .cell = &pack_cell,
  });
  return d;
}

const ClassDescription& BindingClass<SemanticValidationResult>::description() {
  static const ClassDescription d = binding_class<SemanticValidationResult>({
      .name = "SemanticValidationResult",
      .doc = "",
      .repr = &unary_entry<&result_repr>,
      .methods = result_methods,
      .cell = &result_cell,
  });
  return d;
}

// These accessors let `registration.cpp` reach the arrays, which are otherwise hidden in the
// anonymous namespace.
PyMethodDef* build_semantic_pack_function() { return build_semantic_pack_def; }
PyMethodDef* validate_semantic_pack_function() { return validate_semantic_pack_def; }
PyMethodDef* validate_graph_with_pack_function() { return validate_graph_with_pack_def; }
PyMethodDef* sign_pack_function() { return sign_pack_def; }
PyMethodDef* verify_pack_signature_function() { return verify_pack_signature_def; }
PyMethodDef* diff_packs_function() { return diff_packs_def; }
PyMethodDef* compute_pack_hash_function() { return compute_pack_hash_def; }
PyMethodDef* normalize_lookup_key_function() { return normalize_lookup_key_def; }
PyMethodDef* resolve_concept_function() { return resolve_concept_def; }

}  // namespace mq::py
