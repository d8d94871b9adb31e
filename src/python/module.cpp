// Entry point of the extension module.
#include "python/module.h"

#include "identity/version.h"
#include "support/keyed_hash.h"

namespace mq::py {

// Sets up the extension module. PyInit_marrowquill hands over a module definition whose exec slot
// runs module_exec. module_exec refuses sub-interpreters, warns once about an ignored hash seed,
// then adds __version__ and each row of the registration table, either a class or a function. It
// finishes by installing the test hooks. module_add places each object on the module and also
// lists its name in __all__, creating that list when it is missing.
int module_add(PyObject* module, const char* name, PyObject* value) {
  PyObject* all = nullptr;
  // A negative result means the lookup itself failed. A missing __all__ is not an error: it leaves
  // all null, which is handled below.
  if (PyObject_GetOptionalAttrString(module, "__all__", &all) < 0) return -1;
  PyRef held = PyRef::steal(all);
  if (!held) {
    held = PyRef::steal(PyList_New(0));
    if (!held || PyObject_SetAttrString(module, "__all__", held.get()) < 0) return -1;
  } else if (!PyList_Check(held.get())) {
    raise_type_check(held.get(), "list");
    return -1;
  }
  PyRef text = PyRef::steal(PyUnicode_FromString(name));
  if (!text) return -1;
  // A failed append has set its own error (MemoryError): pass it on.
  if (PyList_Append(held.get(), text.get()) < 0) return -1;
  return PyObject_SetAttrString(module, name, value);
}

int module_add_function(PyObject* module, PyMethodDef* def) {
  PyRef module_name = PyRef::steal(PyModule_GetNameObject(module));
  if (!module_name) return -1;
  // The module is bound as the function's self, and the module name becomes its __module__.
  PyRef function = PyRef::steal(PyCMethod_New(def, module, module_name.get(), nullptr));
  if (!function) return -1;
  return module_add(module, def->ml_name, function.get());
}

namespace {

int module_exec(PyObject* module) noexcept {
  // Class objects and enum members are shared by the whole process; another
  // interpreter must not see objects of the main one.
  if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
    PyErr_SetString(PyExc_ImportError, "marrowquill cannot be imported in a sub-interpreter");
    return -1;
  }
  if (!PyModule_Check(module)) {
    raise_type_check(module, "module");
    return -1;
  }
  // The key is drawn here, at import; a seed it ignored is said once.
  if (const std::optional<std::string>& seed = mq::ignored_hash_seed()) {
    // The seed text is decoded with the filesystem encoding, so bytes taken from the environment
    // still become a str for the %R repr in the warning.
    PyRef text = PyRef::steal(PyUnicode_DecodeFSDefaultAndSize(seed->data(), static_cast<Py_ssize_t>(seed->size())));
    if (!text) return -1;
    if (PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                         "MARROWQUILL_HASH_SEED=%R is not a whole number below 2**64 and is ignored: "
                         "the hash key is drawn at random",
                         text.get()) < 0)
      return -1;
  }
  PyRef version = PyRef::steal(PyUnicode_FromString(mq::version()));
  if (!version || module_add(module, "__version__", version.get()) < 0) return -1;
  // A row holds either a class or a function. A failure at any row stops the import, leaving the
  // rows before it already added.
  for (const RegistrationRow& row : registration_table()) {
    if (row.cls) {
      PyTypeObject* cls = type_object(*row.cls);
      if (!cls || module_add(module, row.cls->name, reinterpret_cast<PyObject*>(cls)) < 0) return -1;
    } else if (module_add_function(module, row.function) < 0) {
      return -1;
    }
  }
  return install_test_hooks();
}

// Py_MOD_GIL_NOT_USED declares that this module does not need the GIL on free-threaded builds.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

// m_size is 0, so the module keeps no per-module state.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "marrowquill", "", 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace mq::py

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_marrowquill() {
  return PyModuleDef_Init(&mq::py::module_def);
}
