// The Python object that holds one engine record by value, with its borrow
// flag, and the borrows taken on it for the length of a call.
#pragma once

#include "python/type.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

namespace mq::py {

template <class R>
struct Object {
  PyObject_HEAD
  R record;
  // 0 free; n > 0 held shared by n calls; -1 held exclusively.
  std::atomic<int64_t> borrow;
};

// Specialised once per class: `static const ClassDescription& description();`
template <class R>
struct BindingClass;

template <class R>
concept BoundRecord = requires { BindingClass<R>::description(); };

template <class R>
Object<R>* as_object(PyObject* o) {
  return reinterpret_cast<Object<R>*>(o);
}

template <class R>
void dealloc_object(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  Object<R>* o = as_object<R>(self);
  o->record.~R();
  o->borrow.~atomic();
  type->tp_free(self);
  Py_DECREF(type);  // instances of heap classes own a reference to their class
}

// The description of the class that binds R: its object size and release
// come from R, the rest from `d`.
template <class R>
ClassDescription binding_class(ClassDescription d) {
  d.basicsize = sizeof(Object<R>);
  d.dealloc = &dealloc_object<R>;
  return d;
}

template <class R>
bool is_instance(PyObject* o) {
  PyTypeObject* type = BindingClass<R>::description().cell->type.load(std::memory_order_acquire);
  return type && Py_IS_TYPE(o, type);
}

// A new object of class `cls` whose record is built in place from
// `source` (a record to move or to copy); borrow flag 0.
template <class R, class Source>
Result<PyObject*> emplace_object(PyTypeObject* cls, Source&& source) {
  // What object.__new__ would do with no arguments, without building them.
  PyObject* self = cls->tp_alloc(cls, 0);
  if (!self) return mq::unexpected(Failure::raised());
  Object<R>* o = as_object<R>(self);
  try {
    new (&o->record) R(std::forward<Source>(source));
  } catch (...) {
    cls->tp_free(self);  // the record was never built, so no dealloc
    Py_DECREF(cls);      // the allocation took a reference to the class
    throw;
  }
  new (&o->borrow) std::atomic<int64_t>(0);
  return self;
}

template <class R>
Result<PyObject*> new_object(PyTypeObject* cls, R&& record) {
  return emplace_object<R>(cls, std::move(record));
}

// A new object of R's class holding `source` moved or copied straight
// into place.
template <BoundRecord R, class Source>
Result<PyObject*> object_holding(Source&& source) {
  Result<PyTypeObject*> cls = type_object_for_conversion(BindingClass<R>::description());
  if (!cls) return mq::unexpected(std::move(cls.error()));
  return emplace_object<R>(*cls, std::forward<Source>(source));
}

// --------------------------------------------------------------- borrowing

class SharedBorrow {
 public:
  SharedBorrow() = default;
  static Result<SharedBorrow> take(std::atomic<int64_t>& flag) {
    int64_t current = flag.load(std::memory_order_relaxed);
    do {
      if (current == -1) return mq::unexpected(Failure::runtime("Already mutably borrowed"));
    } while (!flag.compare_exchange_weak(current, current + 1, std::memory_order_acquire,
                                         std::memory_order_relaxed));
    return SharedBorrow(&flag);
  }
  SharedBorrow(SharedBorrow&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  SharedBorrow& operator=(SharedBorrow&& other) noexcept {
    if (this != &other) {
      release();
      flag_ = std::exchange(other.flag_, nullptr);
    }
    return *this;
  }
  ~SharedBorrow() { release(); }

 private:
  explicit SharedBorrow(std::atomic<int64_t>* flag) : flag_(flag) {}
  void release() {
    if (flag_) flag_->fetch_sub(1, std::memory_order_release);
    flag_ = nullptr;
  }
  std::atomic<int64_t>* flag_ = nullptr;
};

class ExclusiveBorrow {
 public:
  ExclusiveBorrow() = default;
  static Result<ExclusiveBorrow> take(std::atomic<int64_t>& flag) {
    int64_t expected = 0;
    if (!flag.compare_exchange_strong(expected, -1, std::memory_order_acquire))
      return mq::unexpected(Failure::runtime("Already borrowed"));
    return ExclusiveBorrow(&flag);
  }
  ExclusiveBorrow(ExclusiveBorrow&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  ExclusiveBorrow& operator=(ExclusiveBorrow&& other) noexcept {
    if (this != &other) {
      release();
      flag_ = std::exchange(other.flag_, nullptr);
    }
    return *this;
  }
  ~ExclusiveBorrow() { release(); }

 private:
  explicit ExclusiveBorrow(std::atomic<int64_t>* flag) : flag_(flag) {}
  void release() {
    if (flag_) flag_->store(0, std::memory_order_release);
    flag_ = nullptr;
  }
  std::atomic<int64_t>* flag_ = nullptr;
};

// An argument of class C: the record, borrowed shared until the call ends.
template <class R>
class Shared {
 public:
  Shared() = default;
  Shared(PyObject* obj, SharedBorrow borrow) : obj_(obj), borrow_(std::move(borrow)) {}
  const R& operator*() const { return as_object<R>(obj_)->record; }
  const R* operator->() const { return &as_object<R>(obj_)->record; }
  PyObject* object() const { return obj_; }

 private:
  PyObject* obj_ = nullptr;  // borrowed: the caller's argument outlives the call
  SharedBorrow borrow_;
};

}  // namespace mq::py
