/*
 * Gives the JSON record tables for a fact transform and its parts: inputs, output and purity
 * flags. The transform table nests the other three through its members, and every entry in all
 * four tables is required.
 */
#include "authority/types/transform.h"

namespace mq::authority {

const json::Record<TransformInput>& json_record(const TransformInput*) {
  static const json::Record<TransformInput> r("TransformInput", {
      json::required("fact_path", &TransformInput::fact_path),
      json::required("source_classes", &TransformInput::source_classes),
  });
  return r;
}

const json::Record<TransformOutput>& json_record(const TransformOutput*) {
  static const json::Record<TransformOutput> r("TransformOutput", {
      json::required("fact_path", &TransformOutput::fact_path),
  });
  return r;
}

const json::Record<PurityFlags>& json_record(const PurityFlags*) {
  // All six flags must be given; pure() is true only when every one of them is false.
  static const json::Record<PurityFlags> r("PurityFlags", {
      json::required("network_access", &PurityFlags::network_access),
      json::required("filesystem_access", &PurityFlags::filesystem_access),
      json::required("clock_access", &PurityFlags::clock_access),
      json::required("random_access", &PurityFlags::random_access),
      json::required("side_effects", &PurityFlags::side_effects),
      json::required("global_state_access", &PurityFlags::global_state_access),
  });
  return r;
}

const json::Record<FactTransform>& json_record(const FactTransform*) {
  // determinism_tests is read as a list of strings and kept as given.
  static const json::Record<FactTransform> r("FactTransform", {
      json::required("id", &FactTransform::id),
      json::required("version", &FactTransform::version),
      json::required("hash", &FactTransform::hash),
      json::required("inputs", &FactTransform::inputs),
      json::required("output", &FactTransform::output),
      json::required("purity", &FactTransform::purity),
      json::required("determinism_tests", &FactTransform::determinism_tests),
  });
  return r;
}

}  // namespace mq::authority
