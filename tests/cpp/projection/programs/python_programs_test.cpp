/*
 * Checks the DSPy and ZenML helpers that derive fixed identifiers, the module class for a
 * strategy, the pipeline's step graph and model version, and which signature and pipeline names
 * each generator refuses. The identifier values are pinned, so any change in how they are derived
 * shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "projection/dspy/capability.h"
#include "projection/zenml/pipeline.h"

namespace mq {
namespace {

namespace dspy = projection::dspy;
namespace zenml = projection::zenml;

TEST(DspyIds, CapabilityIdAndModuleClass) {
  // The strategy names map to the dspy module classes, with chain_of_thought becoming
  // ChainOfThought.
  EXPECT_EQ(dspy::dspy_capability_id("AuthorityDecision"), "ae48e2483500849e");
  EXPECT_EQ(dspy::dspy_module_class("chain_of_thought"), "dspy.ChainOfThought");
  EXPECT_EQ(dspy::dspy_module_class("predict"), "dspy.Predict");
}

TEST(ZenmlIds, PipelineAndStepArtifacts) {
  const std::string name = "authority_learning_pipeline";
  EXPECT_EQ(zenml::zenml_pipeline_id(name), "5fcfb0beb8dd6d2f");
  auto steps = zenml::zenml_steps(name);
  // Step artifact ids depend on the pipeline name, as the renamed pipeline shows, and an unknown
  // step name yields an empty string.
  EXPECT_EQ(zenml::zenml_step_artifact_id(steps, "load_dataset"), "c85f77b2751be25c");
  EXPECT_EQ(zenml::zenml_step_artifact_id(steps, "train_model"), "5a8f945f60e0ed21");
  EXPECT_EQ(zenml::zenml_step_artifact_id(steps, "evaluate_model"), "5365d8073d07a14f");
  EXPECT_EQ(zenml::zenml_step_artifact_id(steps, "register_model"), "67804d005a5f8a07");
  EXPECT_EQ(zenml::zenml_step_artifact_id(steps, "missing"), "");
  auto renamed = zenml::zenml_steps("other");
  EXPECT_NE(zenml::zenml_step_artifact_id(renamed, "load_dataset"), "c85f77b2751be25c");

  // load_dataset feeds both training and evaluation, and register_model depends on both
  // train_model and evaluate_model.
  std::set<std::pair<std::string, std::string>> edges = {{"evaluate_model", "register_model"},
                                                         {"load_dataset", "evaluate_model"},
                                                         {"load_dataset", "train_model"},
                                                         {"train_model", "evaluate_model"},
                                                         {"train_model", "register_model"}};
  EXPECT_EQ(zenml::zenml_dag_edges(steps), edges);
}

TEST(ZenmlIds, ModelVersionFollowsTheLastColon) {
  // The version is "v-" plus the text after the last colon, or the whole string when there is no
  // colon.
  EXPECT_EQ(zenml::zenml_model_version("sha256:abc"), "v-abc");
  EXPECT_EQ(zenml::zenml_model_version("a:b:c"), "v-c");
  EXPECT_EQ(zenml::zenml_model_version("plain"), "v-plain");
}

TEST(ReservedNames, SignatureAndPipelineNames) {
  struct Case {
    std::string name;
    bool dspy_refused, zenml_refused;
  };
  // Python keywords are refused by both generators. dspy also refuses "dspy" and "super", and
  // zenml refuses its four step names and names its script uses, such as main, parser, args and
  // __name__. "pipeline" passes both.
  const Case cases[] = {
      {"class", true, true},         {"__debug__", true, true},     {"dspy", true, false},
      {"super", true, false},        {"load_dataset", false, true}, {"train_model", false, true},
      {"evaluate_model", false, true}, {"register_model", false, true}, {"argparse", false, true},
      {"main", false, true},         {"print", false, true},        {"pipeline_def", false, true},
      {"parser", false, true},       {"args", false, true},         {"__name__", false, true},
      {"AuthorityDecision", false, false}, {"pipeline", false, false}, {"match", false, false},
  };
  for (const auto& c : cases) {
    auto d = dspy::check_dspy_signature_name(c.name);
    EXPECT_EQ(!d, c.dspy_refused) << c.name;
    // A refusal always carries the generator-specific message naming the rejected value.
    if (!d)
      EXPECT_EQ(d.error().message(), "dspy signature_name '" + c.name +
                               "' is a reserved Python name (keyword or a name the generated program uses)");
    auto z = zenml::check_zenml_pipeline_name(c.name);
    EXPECT_EQ(!z, c.zenml_refused) << c.name;
    if (!z)
      EXPECT_EQ(z.error().message(), "zenml pipeline_name '" + c.name +
                               "' is a reserved Python name (keyword or a name the generated pipeline uses)");
  }
}

}  // namespace
}  // namespace mq
