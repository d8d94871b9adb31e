// The contracts of an application found by their identifiers. Built once
// over the lists a build step reads, so that each lookup costs a keyed
// probe where a walk over every contract of its kind would make a model of
// many declarations quadratic. Each lookup answers what a walk of the list
// in order would: the first record, enum or operation with the id, the
// last entity contract with the concept id.
#pragma once

#include <string_view>
#include <vector>

#include "graph/contract/contracts.h"
#include "module/application_record.h"
#include "module/operation_contract.h"
#include "module/typed_checks.h"
#include "support/hash_tables.h"
#include "support/uuid.h"

namespace mq::modules {

class ContractIndex {
 public:
  // The lists are viewed, not copied: they must not change while the index
  // is in use.
  ContractIndex(const std::vector<EnumContract>& enums, const std::vector<ApplicationRecord>& records,
                const std::vector<EntityContract>& entities, const std::vector<OperationContract>& operations);
  explicit ContractIndex(const ApplicationContract& contract)
      : ContractIndex(contract.enums, contract.records, contract.entities, contract.operations) {}
  // The typed contracts, before any operation contract is built.
  explicit ContractIndex(const TypedContracts& typed);

  const EnumContract* enumeration(std::string_view id) const { return find(enums_, id); }
  const ApplicationRecord* record(std::string_view id) const { return find(records_, id); }
  const OperationContract* operation(std::string_view id) const { return find(operations_, id); }
  const EntityContract* entity(const Uuid& concept_id) const;

 private:
  template <class T>
  static const T* find(const TextViewMap<const T*>& index, std::string_view id) {
    auto it = index.find(id);
    return it == index.end() ? nullptr : it->second;
  }

  TextViewMap<const EnumContract*> enums_;
  TextViewMap<const ApplicationRecord*> records_;
  IdMap<const EntityContract*> entities_;
  TextViewMap<const OperationContract*> operations_;
};

}  // namespace mq::modules
