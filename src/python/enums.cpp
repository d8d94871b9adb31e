/*
 * Turns each engine enum into a Python class whose members are singleton objects, one per
 * position, that live for the whole process. EnumClass<E> supplies the class's repr, integer
 * conversion, comparison and member builder. Its fill hook asks member_object for every position,
 * and member_object builds each object on first use and caches it in that member's cell.
 * enum_description hands out the static description and is instantiated here for each listed enum.
 */
#include "python/enums.h"

#include "python/entries.h"

#include <array>
#include <string>

namespace mq::py {

// Double-checked creation: a lock-free acquire load serves every call after the first, and the
// mutex is only reached while a member is still missing.
Result<PyObject*> member_object(const EnumDescription& e, int position) {
  MemberCell& cell = e.cells[position];
  if (PyObject* o = cell.object.load(std::memory_order_acquire)) return Py_NewRef(o);
  PyTypeObject* cls = type_object(*e.cls);  // returns at once when called while filling the class
  // The failure carries an exception already raised by type_object.
  if (!cls) return mq::unexpected(Failure::raised());
  // The mutex is locked by lock_detached and then adopted by the guard, so it is released on every
  // return below.
  lock_detached(cell.creating);
  std::lock_guard<std::mutex> hold(cell.creating, std::adopt_lock);
  // Checked again under the lock, because another thread may have stored the member while this one
  // waited.
  if (PyObject* o = cell.object.load(std::memory_order_acquire)) return Py_NewRef(o);
  Result<PyObject*> made = e.make(cls, position);
  if (!made) return made;
  cell.object.store(*made, std::memory_order_release);  // the cell keeps this reference forever
  // The caller gets its own reference, separate from the one the cell keeps.
  return Py_NewRef(*made);
}

namespace {

template <class E>
struct EnumClass {
  using Info = EnumInfo<E>;
  static constexpr int kCount = static_cast<int>(Info::members.size());

  // A member's value is its index into the name list, so a Severity at position 1 prints as
  // "Severity." followed by the second name.
  static std::string repr(const E& v) {
    return std::string(Info::name) + "." + Info::members[static_cast<size_t>(v)];
  }
  static unsigned long to_int(const E& v) { return static_cast<unsigned long>(v); }

  // Equal to members of the same class and to integers; everything else
  // is left to the interpreter.
  static PyRef richcmp(const E& v, PyObject* self, PyObject* other, int op) {
    // Comparison codes outside the six known ones are declined.
    if (op < Py_LT || op > Py_GE) return PyRef::borrow(Py_NotImplemented);
    long long other_value = 0;
    // Only an exact type match reads the record directly; any other object, subclasses included,
    // goes through integer conversion.
    if (Py_TYPE(other) == Py_TYPE(self)) {
      other_value = static_cast<long long>(as_object<E>(other)->record);
    } else {
      other_value = PyLong_AsLongLong(other);
      // Objects that do not convert to an integer clear the conversion error and defer to the
      // interpreter.
      if (other_value == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return PyRef::borrow(Py_NotImplemented);
      }
    }
    // Ordering is never answered, even against a valid integer; only == and != are.
    if (op != Py_EQ && op != Py_NE) return PyRef::borrow(Py_NotImplemented);
    const bool equal = other_value == static_cast<long long>(v);
    // For example, != between a member of value 2 and the integer 2: equal is true, op == Py_EQ is
    // false, so the result is False.
    return PyRef::borrow((equal == (op == Py_EQ)) ? Py_True : Py_False);
  }

  static Result<PyObject*> make(PyTypeObject* cls, int position) {
    return new_object<E>(cls, static_cast<E>(position));
  }

  // Returns -1 with an exception set on the first failure, so earlier members may already be
  // attributes; held drops this call's reference, and the attribute and cell keep theirs.
  static int fill(PyObject* cls) {
    for (int i = 0; i < kCount; ++i) {
      Result<PyObject*> member = member_object(description, i);
      if (!member) {
        raise(member.error());
        return -1;
      }
      PyRef held = PyRef::steal(*member);
      if (PyObject_SetAttrString(cls, Info::members[i], held.get()) < 0) return -1;
    }
    return 0;
  }

  static inline TypeObjectCell cell;
  static inline std::array<MemberCell, Info::members.size()> members;
  static inline const ClassDescription class_description{
      .name = Info::name,
      .doc = Info::doc,
      .basicsize = sizeof(Object<E>),
      .dealloc = &dealloc_object<E>,
      .repr = &unary_entry<&EnumClass::repr>,
      .to_int = &unary_entry<&EnumClass::to_int>,
      .richcmp = &richcmp_entry<&EnumClass::richcmp>,
      .fill_attributes = &EnumClass::fill,
      .cell = &cell,
  };
  static inline const EnumDescription description{&class_description, Info::members.data(), kCount, members.data(),
                                                  &EnumClass::make};
};

}  // namespace

template <EngineEnum E>
const EnumDescription& enum_description() {
  return EnumClass<E>::description;
}

// Explicit instantiations give the header's declaration a definition for each enum.
template const EnumDescription& enum_description<mq::Severity>();
template const EnumDescription& enum_description<mq::UnaryOp>();
template const EnumDescription& enum_description<mq::Quantifier>();
template const EnumDescription& enum_description<mq::BinaryOp>();
template const EnumDescription& enum_description<mq::AggregateFunction>();
template const EnumDescription& enum_description<mq::authority::FinalDecision>();
template const EnumDescription& enum_description<mq::authority::PolicyModality>();
template const EnumDescription& enum_description<mq::authority::SourceClass>();
template const EnumDescription& enum_description<mq::authority::ClaimLevel>();
template const EnumDescription& enum_description<mq::pack::SemanticTruth>();
template const EnumDescription& enum_description<mq::pack::DiagnosticSeverity>();
template const EnumDescription& enum_description<mq::pack::ValidationMode>();
template const EnumDescription& enum_description<mq::pack::ApprovalState>();
template const EnumDescription& enum_description<mq::pack::SignatureState>();
template const EnumDescription& enum_description<mq::pack::ConceptStatus>();
template const EnumDescription& enum_description<mq::pack::ConceptKind>();
template const EnumDescription& enum_description<mq::pack::AliasStatus>();
template const EnumDescription& enum_description<mq::pack::SemanticValidationStatus>();

}  // namespace mq::py
