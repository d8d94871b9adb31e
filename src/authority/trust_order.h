// The strength of source classes as evidence, strongest first:
// SystemOfRecord > Attested > ManualApproval > RuntimeObserved > Derived >
// CallerSupplied > UnknownSource. (Declaration order is not this order.)
#pragma once

#include "authority/enums.h"
#include "authority/types/fact.h"

namespace mq::authority {

// 0 for the strongest class, 6 for the weakest.
inline int trust_rank(SourceClass c) {
  switch (c) {
    case SourceClass::SystemOfRecord: return 0;
    case SourceClass::Attested: return 1;
    case SourceClass::ManualApproval: return 2;
    case SourceClass::RuntimeObserved: return 3;
    case SourceClass::Derived: return 4;
    case SourceClass::CallerSupplied: return 5;
    case SourceClass::UnknownSource: return 6;
  }
  return 6;
}

// The class a fact counts as: its lineage's trust (the weakest input's),
// but only for facts this environment derived; a caller cannot raise its own.
inline SourceClass effective_class(const FactEnvelope& f) {
  if (f.environment_derived && f.lineage) return f.lineage->effective_trust;
  return f.source_class;
}

}  // namespace mq::authority
