#include "module/contract_index.h"

namespace mq::modules {
namespace {

// The first item of each id stays, as a walk in order finds it first.
template <class T>
void index_by_id(const std::vector<T>& items, TextViewMap<const T*>& out) {
  out.reserve(items.size());
  for (const T& item : items) out.emplace(std::string_view(item.id), &item);
}

}  // namespace

ContractIndex::ContractIndex(const std::vector<EnumContract>& enums, const std::vector<ApplicationRecord>& records,
                             const std::vector<EntityContract>& entities,
                             const std::vector<OperationContract>& operations) {
  index_by_id(enums, enums_);
  index_by_id(records, records_);
  index_by_id(operations, operations_);
  // The last entity contract of each concept stays, as the walks that kept
  // every match found it last.
  entities_.reserve(entities.size());
  for (const EntityContract& e : entities) entities_.insert_or_assign(e.concept_id, &e);
}

ContractIndex::ContractIndex(const TypedContracts& typed)
    : ContractIndex(typed.enums, typed.records, typed.entities, {}) {}

const EntityContract* ContractIndex::entity(const Uuid& concept_id) const {
  auto it = entities_.find(concept_id);
  return it == entities_.end() ? nullptr : it->second;
}

}  // namespace mq::modules
