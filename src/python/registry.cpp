// NamespaceRegistry (made only by its two static methods) and
// NamespaceBinding (made only by resolve_files). Every registry failure is a
// RuntimeError carrying the registry's own message.
#include "python/registry.h"

#include "python/entries.h"
#include "registry/namespace_for.h"
#include "registry/registry_paths.h"

namespace mq::py {

namespace {

using mq::registry::NamespaceBinding;
using mq::registry::NamespaceRegistry;
using mq::registry::RegistryError;

// All four registry wrappers send their errors through this one helper. Changing the Python
// exception kind here changes it for `discover`, `from_file`, `namespace_for` and `resolve_files`
// together.
Failure runtime(const RegistryError& e) { return Failure::runtime(e.message()); }

// ----------------------------------------------------- NamespaceRegistry

Result<std::optional<NamespaceRegistry>> registry_discover(std::string_view path) {
  // `discover_registry` can succeed without finding anything. The empty optional then reaches
  // Python as None, not as an error.
  auto found = mq::registry::discover_registry(path);
  if (!found) return mq::unexpected(runtime(found.error()));
  return std::move(*found);
}

// On success the loaded registry is moved into the Result. The call layer then wraps it in a new
// `NamespaceRegistry` object.
Result<NamespaceRegistry> registry_from_file(std::string_view path) {
  auto loaded = mq::registry::load_registry(path);
  if (!loaded) return mq::unexpected(runtime(loaded.error()));
  return std::move(*loaded);
}

Result<std::string> registry_namespace_for(const NamespaceRegistry& r, std::string_view path,
                                           std::optional<bool> fail_on_ambiguity) {
  // A fail_on_ambiguity of None is read as false by `value_or`. So `namespace_for(p, None)`
  // behaves like `namespace_for(p, False)`.
  auto name = mq::registry::namespace_for(r, path, fail_on_ambiguity.value_or(false));
  if (!name) return mq::unexpected(runtime(name.error()));
  return std::move(*name);
}

Result<std::vector<NamespaceBinding>> registry_resolve_files(const NamespaceRegistry& r,
                                                             std::optional<bool> fail_on_ambiguity) {
  // Each binding in the returned vector becomes a new `NamespaceBinding` object in a Python list.
  // An empty vector gives an empty list.
  auto bindings = mq::registry::resolve_files(r, fail_on_ambiguity.value_or(false));
  if (!bindings) return mq::unexpected(runtime(bindings.error()));
  return std::move(*bindings);
}

// The root is shown through `display_path` rather than as the stored path value.
std::string registry_root(const NamespaceRegistry& r) { return mq::registry::display_path(r.root); }
std::string registry_default_namespace(const NamespaceRegistry& r) { return r.default_namespace; }

// fail_on_ambiguity has no default: it must be given, though None is allowed.
constexpr CallableDescription kDiscover{"NamespaceRegistry", "discover", {"path"}, 1};
// The last number is how many leading parameters are required. Here 1 means path must be given.
constexpr CallableDescription kFromFile{"NamespaceRegistry", "from_file", {"path"}, 1};
// Both parameters are required, so a caller must pass fail_on_ambiguity explicitly, even as None.
constexpr CallableDescription kNamespaceFor{"NamespaceRegistry", "namespace_for", {"path", "fail_on_ambiguity"}, 2};
constexpr CallableDescription kResolveFiles{"NamespaceRegistry", "resolve_files", {"fail_on_ambiguity"}, 1};

// The text before "\n--\n\n" in each docstring is the signature CPython reads for introspection.
// The all-null entry ends the table.
PyMethodDef registry_methods[] = {
    static_method<kDiscover, &registry_discover>("discover(path)\n--\n\n"),
    static_method<kFromFile, &registry_from_file>("from_file(path)\n--\n\n"),
    method<kNamespaceFor, &registry_namespace_for>("namespace_for($self, path, fail_on_ambiguity)\n--\n\n"),
    method<kResolveFiles, &registry_resolve_files>("resolve_files($self, fail_on_ambiguity)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef registry_properties[] = {
    property<&registry_root>("root"),
    property<&registry_default_namespace>("default_namespace"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ------------------------------------------------------ NamespaceBinding

std::string binding_path(const NamespaceBinding& b) { return mq::registry::display_text(b.path); }
std::string binding_namespace(const NamespaceBinding& b) { return b.namespace_name; }

// A `NamespaceBinding` offers only these two read-only views. It has no methods of its own.
PyGetSetDef binding_properties[] = {
    property<&binding_path>("path"),
    property<&binding_namespace>("namespace"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

TypeObjectCell registry_cell;
TypeObjectCell binding_cell;

}  // namespace

// The description is a function-local static, built once on first use. `registration.cpp` keeps
// its address for the module's lifetime.
const ClassDescription& BindingClass<NamespaceRegistry>::description() {
  static const ClassDescription d = binding_class<NamespaceRegistry>({
      .name = "NamespaceRegistry",
      .doc = "",
      .methods = registry_methods,
      .properties = registry_properties,
      .cell = &registry_cell,
  });
  return d;
}

const ClassDescription& BindingClass<NamespaceBinding>::description() {
  static const ClassDescription d = binding_class<NamespaceBinding>({
      .name = "NamespaceBinding",
      .doc = "",
      .properties = binding_properties,
      .cell = &binding_cell,
  });
  return d;
}

}  // namespace mq::py
