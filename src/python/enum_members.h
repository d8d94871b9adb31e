// The process-wide member objects of the enum classes.
#pragma once

#include "python/type.h"

#include <atomic>
#include <mutex>

namespace mq::py {

struct MemberCell {
  std::atomic<PyObject*> object{nullptr};
  std::mutex creating;
};

struct EnumDescription {
  const ClassDescription* cls;
  const char* const* names;  // member names in order; position = value
  int count;
  MemberCell* cells;         // one per member, never freed
  // Builds the object of the member at a position (new reference).
  Result<PyObject*> (*make)(PyTypeObject* cls, int position);
};

// The cached member at `position` (new reference), created on first use.
Result<PyObject*> member_object(const EnumDescription& e, int position);

}  // namespace mq::py
