// Running pure engine work with the thread detached from the interpreter.
#pragma once

#include "python/py_ref.h"

namespace mq::py {

// Runs `f` with the thread detached from the interpreter, so that other
// Python threads go on meanwhile; reattached however `f` ends. Only for pure
// engine work that touches no Python object.
template <class F>
auto detached(F&& f) {
  struct Reattach {
    PyThreadState* state;
    ~Reattach() { PyEval_RestoreThread(state); }
  } reattach{PyEval_SaveThread()};
  return f();
}

}  // namespace mq::py
