// An authority environment: the configuration built into indexed sources,
// registered transforms and checked packs; validated once, then deciding
// requests, each leaving its trace in the environment's evidence sink.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "authority/fact_resolver.h"
#include "authority/keyed_records.h"
#include "authority/resolver.h"
#include "authority/trace.h"
#include "authority/transform.h"
#include "authority/types/config.h"
#include "authority/types/error.h"
#include "authority/types/fact.h"
#include "authority/types/pack.h"
#include "authority/types/request.h"
#include "support/expected.h"

namespace mq::authority {

struct Evaluation {
  DecisionTrace trace;
  std::string trace_json;  // the trace as written once, and kept in the sink
  DecisionRecord record;
};

// Whether an evaluation writes its trace and keeps it in the sink. Only a
// caller that owns the environment and never shows its sink may discard.
enum class TraceKeeping : bool { Keep, Discard };

class AuthorityEnvironment : public SourceLookup, public TransformLookup {
 public:
  // Builds an unvalidated environment with an empty evidence sink.
  static Expected<AuthorityEnvironment, AuthorityError> create(AuthorityEnvironmentConfig config);

  // The checks that must pass before evaluation; the first failure is
  // returned and the validated flag is left as it was.
  Expected<void, AuthorityError> validate();
  bool validated() const { return validated_; }

  // Decides one request; safe to call from several threads at once. With
  // TraceKeeping::Discard the trace text is left empty, the sink untouched,
  // and the trace holds no pack hashes.
  Expected<Evaluation, AuthorityError> evaluate(const AuthorityRequest& request, std::vector<FactEnvelope> facts,
                                                TraceKeeping keeping = TraceKeeping::Keep) const;

  const AuthorityEnvironmentConfig& config() const { return config_; }
  const std::vector<AuthorityPack>& packs() const { return packs_; }
  EvidenceSink& sink() const { return *sink_; }

  const RegisteredSource* find_source(std::string_view id) const override;
  const FactTransform* find_transform(std::string_view key) const override;

 private:
  AuthorityEnvironment() = default;

  AuthorityEnvironmentConfig config_;
  // Indexed once, here, so that each fact and each transform finds its
  // record without a scan.
  KeyedRecords<RegisteredSource> sources_;  // by id
  KeyedRecords<FactTransform> transforms_;  // by "{id}@{version}"
  std::vector<AuthorityPack> packs_;
  PolicyCandidates candidates_;  // of packs_, which never change after create
  std::string compiler_semantics_version_;
  std::string compiler_compatibility_version_;
  std::string auditor_compatibility_version_;
  ResolverSettings resolver_;
  std::unique_ptr<EvidenceSink> sink_;
  bool validated_ = false;
};

}  // namespace mq::authority
