// The nine model element classes. Constructors build a new engine record,
// properties read it, set_attribute/set_field change this object's copy
// only (a graph holds copies of its own).
#include "python/elements.h"

#include "python/convert.h"
#include "python/entries.h"
#include "support/debug_text.h"
#include "units/unit_registry.h"
#include "python/uuid_arg.h"

#include <optional>
#include <string>
#include <string_view>

namespace mq::py {

namespace {

// An omitted namespace becomes the text "default".
std::string namespace_or_default(std::optional<std::string> ns) {
  return ns ? std::move(*ns) : std::string("default");
}

// The namespace properties report the default namespace as None.
template <class R>
std::optional<std::string> shown_namespace(const R& r) {
  // Paired with namespace_or_default: an omitted namespace and an explicit "default" both read
  // back as None, so the two cannot be told apart.
  if (r.ns == "default") return std::nullopt;
  return r.ns;
}

// Generic readers shared by the property tables; each record type only needs members named id or
// name.
template <class R>
Uuid id_of(const R& r) {
  return r.id;
}
template <class R>
std::string name_text(const R& r) {
  return r.name;
}

// ------------------------------------------------- attributes and fields

template <class R>
Result<void> set_attribute(R& r, std::string_view key, PyObject* value) {
  // Broad conversion is used, so sets, mappings and dataclasses are accepted. On failure the
  // Python error is forwarded and the record is not touched, because r.set_attribute runs only
  // after a successful conversion.
  Result<json::Value> converted = python_to_attribute_value(value);
  if (!converted) return mq::unexpected(std::move(converted.error()));
  r.set_attribute(std::string(key), std::move(*converted));
  return {};
}

template <class R>
Result<json::Value> get_attribute(const R& r, std::string_view key) {
  // A missing key gives a key failure naming the attribute. A found value is copied out of the
  // const record.
  auto it = r.attributes.find(key);
  if (it == r.attributes.end()) return mq::unexpected(Failure::key("Attribute '" + std::string(key) + "' not found"));
  return it->second;
}

// Same flow as set_attribute, but for an Instance's fields.
Result<void> set_field(mq::Instance& r, std::string_view key, PyObject* value) {
  Result<json::Value> converted = python_to_attribute_value(value);
  if (!converted) return mq::unexpected(std::move(converted.error()));
  r.set_field(std::string(key), std::move(*converted));
  return {};
}

// A missing key gives a key failure naming the field.
Result<json::Value> get_field(const mq::Instance& r, std::string_view key) {
  auto it = r.fields.find(key);
  if (it == r.fields.end()) return mq::unexpected(Failure::key("Field '" + std::string(key) + "' not found"));
  return it->second;
}

// The "name(...)\n--\n\n" layout is CPython's text-signature form, which lets inspect show the
// parameters.
constexpr const char* kSetAttributeDoc = "set_attribute($self, key, value)\n--\n\n";
constexpr const char* kGetAttributeDoc = "get_attribute($self, key)\n--\n\n";

// For one record type, builds two call descriptions and a null-terminated method table. Token
// pasting gives names such as kEntitySetAttribute and Entity_methods, which the class descriptions
// below refer to.
#define MQ_ATTRIBUTE_METHODS(Record, Name)                                                             \
  constexpr CallableDescription k##Record##SetAttribute{Name, "set_attribute", {"key", "value"}, 2}; \
  constexpr CallableDescription k##Record##GetAttribute{Name, "get_attribute", {"key"}, 1};          \
  PyMethodDef Record##_methods[] = {                                                                 \
      method<k##Record##SetAttribute, &set_attribute<mq::Record>>(kSetAttributeDoc),                 \
      method<k##Record##GetAttribute, &get_attribute<mq::Record>>(kGetAttributeDoc),                 \
      {nullptr, nullptr, 0, nullptr},                                                                \
  };
// Only these five types get attribute methods. Instance gets its own field methods, and Relation
// gets none.
MQ_ATTRIBUTE_METHODS(Entity, "Entity")
MQ_ATTRIBUTE_METHODS(Role, "Role")
MQ_ATTRIBUTE_METHODS(Resource, "Resource")
MQ_ATTRIBUTE_METHODS(Flow, "Flow")
MQ_ATTRIBUTE_METHODS(ResourceInstance, "ResourceInstance")
#undef MQ_ATTRIBUTE_METHODS

constexpr CallableDescription kInstanceSetField{"Instance", "set_field", {"key", "value"}, 2};
constexpr CallableDescription kInstanceGetField{"Instance", "get_field", {"key"}, 1};
// Instance exposes set_field and get_field and no attribute methods.
PyMethodDef Instance_methods[] = {
    method<kInstanceSetField, &set_field>("set_field($self, key, value)\n--\n\n"),
    method<kInstanceGetField, &get_field>("get_field($self, key)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

// Closing entry of every property table: CPython stops reading at the null name.
constexpr PyGetSetDef kPropertyEnd{nullptr, nullptr, nullptr, nullptr, nullptr};

// ---------------------------------------------------------------- Entity

mq::Entity entity_new(std::string name, std::optional<std::string> ns) {
  return mq::Entity(std::move(name), namespace_or_default(std::move(ns)));
}
// The namespace goes through debug_quote, while id and name are put between single quotes as they
// are.
std::string entity_repr(const mq::Entity& e) {
  return "Entity(id='" + e.id.to_string() + "', name='" + e.name + "', namespace=" + debug_quote(e.ns) + ")";
}
// Only name is required; namespace may be omitted or given by keyword.
constexpr CallableDescription kEntityNew{"Entity", "__new__", {"name", "namespace"}, 1};
PyGetSetDef entity_properties[] = {
    property<&id_of<mq::Entity>>("id"),
    property<&name_text<mq::Entity>>("name"),
    property<&shown_namespace<mq::Entity>>("namespace"),
    kPropertyEnd,
};

// ------------------------------------------------------------------ Role

mq::Role role_new(std::string name, std::optional<std::string> ns) {
  // Same construction as entity_new, with the namespace defaulting the same way.
  return mq::Role(std::move(name), namespace_or_default(std::move(ns)));
}
// Same layout as entity_repr.
std::string role_repr(const mq::Role& r) {
  return "Role(id='" + r.id.to_string() + "', name='" + r.name + "', namespace=" + debug_quote(r.ns) + ")";
}
// Only name is required.
constexpr CallableDescription kRoleNew{"Role", "__new__", {"name", "namespace"}, 1};
PyGetSetDef role_properties[] = {
    property<&id_of<mq::Role>>("id"),
    property<&name_text<mq::Role>>("name"),
    property<&shown_namespace<mq::Role>>("namespace"),
    kPropertyEnd,
};

// -------------------------------------------------------------- Resource

// An unregistered unit text gives an ad-hoc unit of its own; never fails.
mq::Resource resource_new(std::string name, std::string_view unit, std::optional<std::string> ns) {
  // The unit text is resolved by unit_for_symbol.
  return mq::Resource(std::move(name), unit_for_symbol(unit), namespace_or_default(std::move(ns)));
}
// The unit property reads back only the unit's symbol text.
std::string resource_unit(const mq::Resource& r) { return r.unit.symbol; }
std::string resource_repr(const mq::Resource& r) {
  return "Resource(id='" + r.id.to_string() + "', name='" + r.name + "', unit='" + r.unit.symbol +
         "', namespace=" + debug_quote(r.ns) + ")";
}
// Resource("water", "L") gives "water (L)".
std::string resource_str(const mq::Resource& r) { return r.name + " (" + r.unit.symbol + ")"; }
// name and unit are required; namespace is optional.
constexpr CallableDescription kResourceNew{"Resource", "__new__", {"name", "unit", "namespace"}, 2};
PyGetSetDef resource_properties[] = {
    property<&id_of<mq::Resource>>("id"),
    property<&name_text<mq::Resource>>("name"),
    property<&resource_unit>("unit"),
    property<&shown_namespace<mq::Resource>>("namespace"),
    kPropertyEnd,
};

// ------------------------------------------------------------------ Flow

Result<mq::Flow> flow_new(std::string_view resource_id, std::string_view from_id, std::string_view to_id,
                          double quantity) {
  // The three ids are parsed in order. The first invalid one stops construction, with a message
  // that names that argument.
  Result<Uuid> resource = parse_uuid_argument(resource_id, "Invalid resource_id UUID: ");
  if (!resource) return mq::unexpected(std::move(resource.error()));
  Result<Uuid> from = parse_uuid_argument(from_id, "Invalid from_id UUID: ");
  if (!from) return mq::unexpected(std::move(from.error()));
  Result<Uuid> to = parse_uuid_argument(to_id, "Invalid to_id UUID: ");
  if (!to) return mq::unexpected(std::move(to.error()));
  // When Decimal::from_f64 gives no value, the flow is refused with a value failure.
  std::optional<Decimal> amount = Decimal::from_f64(quantity);
  if (!amount) return mq::unexpected(Failure::value("Invalid quantity value"));
  return mq::Flow(*resource, *from, *to, *amount);
}
Uuid flow_resource_id(const mq::Flow& f) { return f.resource_id; }
Uuid flow_from_id(const mq::Flow& f) { return f.from_id; }
Uuid flow_to_id(const mq::Flow& f) { return f.to_id; }
// The stored quantity is a Decimal and is converted back to a double on each read.
double flow_quantity(const mq::Flow& f) { return f.quantity.to_f64(); }
// The repr shows the Decimal's own text, not the double the property returns.
std::string flow_repr(const mq::Flow& f) {
  return "Flow(id='" + f.id.to_string() + "', resource_id='" + f.resource_id.to_string() + "', from_id='" +
         f.from_id.to_string() + "', to_id='" + f.to_id.to_string() + "', quantity=" + f.quantity.to_string() + ")";
}
// All four parameters are required. There is no namespace parameter; the namespace property reads
// whatever the record holds.
constexpr CallableDescription kFlowNew{"Flow", "__new__", {"resource_id", "from_id", "to_id", "quantity"}, 4};
PyGetSetDef flow_properties[] = {
    property<&id_of<mq::Flow>>("id"),
    property<&shown_namespace<mq::Flow>>("namespace"),
    property<&flow_resource_id>("resource_id"),
    property<&flow_from_id>("from_id"),
    property<&flow_to_id>("to_id"),
    property<&flow_quantity>("quantity"),
    kPropertyEnd,
};

// ------------------------------------------------------ ResourceInstance

Result<mq::ResourceInstance> resource_instance_new(std::string_view resource_id, std::string_view entity_id,
                                                   std::optional<std::string> ns) {
  // The namespace is settled first, but it matters only after both ids parse.
  std::string space = namespace_or_default(std::move(ns));
  Result<Uuid> resource = parse_uuid_argument(resource_id, "Invalid resource_id UUID: ");
  if (!resource) return mq::unexpected(std::move(resource.error()));
  Result<Uuid> entity = parse_uuid_argument(entity_id, "Invalid entity_id UUID: ");
  if (!entity) return mq::unexpected(std::move(entity.error()));
  return mq::ResourceInstance(*resource, *entity, std::move(space));
}
Uuid resource_instance_resource_id(const mq::ResourceInstance& r) { return r.resource_id; }
Uuid resource_instance_entity_id(const mq::ResourceInstance& r) { return r.entity_id; }
std::string resource_instance_repr(const mq::ResourceInstance& r) {
  return "ResourceInstance(id='" + r.id.to_string() + "', resource_id='" + r.resource_id.to_string() +
         "', entity_id='" + r.entity_id.to_string() + "', namespace=" + debug_quote(r.ns) + ")";
}
// resource_id and entity_id are required; namespace is optional.
constexpr CallableDescription kResourceInstanceNew{
    "ResourceInstance", "__new__", {"resource_id", "entity_id", "namespace"}, 2};
PyGetSetDef resource_instance_properties[] = {
    property<&id_of<mq::ResourceInstance>>("id"),
    property<&shown_namespace<mq::ResourceInstance>>("namespace"),
    property<&resource_instance_resource_id>("resource_id"),
    property<&resource_instance_entity_id>("entity_id"),
    kPropertyEnd,
};

// -------------------------------------------------------------- Instance

mq::Instance instance_new(std::string name, std::string entity_type, std::optional<std::string> ns) {
  // name and entity_type are stored as given, with the namespace defaulted as for the other
  // classes.
  return mq::Instance(std::move(name), std::move(entity_type), namespace_or_default(std::move(ns)));
}
std::string instance_entity_type(const mq::Instance& i) { return i.entity_type; }
std::string instance_repr(const mq::Instance& i) {
  return "Instance(id='" + i.id.to_string() + "', name='" + i.name + "', entity_type='" + i.entity_type +
         "', namespace=" + debug_quote(i.ns) + ")";
}
// name and entity_type are required.
constexpr CallableDescription kInstanceNew{"Instance", "__new__", {"name", "entity_type", "namespace"}, 2};
PyGetSetDef instance_properties[] = {
    property<&id_of<mq::Instance>>("id"),
    property<&name_text<mq::Instance>>("name"),
    property<&instance_entity_type>("entity_type"),
    property<&shown_namespace<mq::Instance>>("namespace"),
    kPropertyEnd,
};

// -------------------------------------------------------------- Relation

Result<mq::Relation> relation_new(std::string name, std::string_view subject_role_id, std::string predicate,
                                  std::string_view object_role_id, std::optional<std::string> ns,
                                  std::optional<std::string> via_flow_id) {
  // Same defaulting as the other classes, but the relation later reports it unchanged.
  std::string space = namespace_or_default(std::move(ns));
  Result<Uuid> subject = parse_uuid_argument(subject_role_id, "Invalid subject_role_id UUID: ");
  if (!subject) return mq::unexpected(std::move(subject.error()));
  Result<Uuid> object = parse_uuid_argument(object_role_id, "Invalid object_role_id UUID: ");
  if (!object) return mq::unexpected(std::move(object.error()));
  std::optional<Uuid> via;
  // via_flow_id is parsed only when given; otherwise via stays empty.
  if (via_flow_id) {
    Result<Uuid> flow = parse_uuid_argument(*via_flow_id, "Invalid via_flow_id UUID: ");
    if (!flow) return mq::unexpected(std::move(flow.error()));
    via = *flow;
  }
  return mq::Relation(std::move(name), std::move(space), *subject, std::move(predicate), *object, via);
}
// Unlike the other classes, a relation shows "default" as it is.
std::string relation_namespace(const mq::Relation& r) { return r.ns; }
std::string relation_predicate(const mq::Relation& r) { return r.predicate; }
Uuid relation_subject(const mq::Relation& r) { return r.subject_role_id; }
Uuid relation_object(const mq::Relation& r) { return r.object_role_id; }
std::optional<Uuid> relation_via(const mq::Relation& r) { return r.via_flow_id; }
// With no via flow, the repr prints 'None' inside quotes.
std::string relation_repr(const mq::Relation& r) {
  return "Relation(id='" + r.id.to_string() + "', name='" + r.name + "', namespace='" + r.ns + "', predicate='" +
         r.predicate + "', subject='" + r.subject_role_id.to_string() + "', object='" +
         r.object_role_id.to_string() + "', via_flow_id='" +
         (r.via_flow_id ? r.via_flow_id->to_string() : std::string("None")) + "')";
}
// The first four parameters are required. The positional order here differs from the argument
// order of the mq::Relation constructor, which takes the namespace second.
constexpr CallableDescription kRelationNew{
    "Relation",
    "__new__",
    {"name", "subject_role_id", "predicate", "object_role_id", "namespace", "via_flow_id"},
    4};
PyGetSetDef relation_properties[] = {
    property<&id_of<mq::Relation>>("id"),
    property<&name_text<mq::Relation>>("name"),
    property<&relation_namespace>("namespace"),
    property<&relation_predicate>("predicate"),
    property<&relation_subject>("subject_role_id"),
    property<&relation_object>("object_role_id"),
    property<&relation_via>("via_flow_id"),
    kPropertyEnd,
};

// -------------------------------------------------- Mapping, Projection

template <class R>
std::string target_format_text(const R& r) {
  // Mapping and Projection share these helpers because both have name and target_format members.
  return std::string(target_format_name(r.target_format));
}
template <class R>
std::string declaration_repr(const R& r, const char* class_name) {
  return std::string(class_name) + "(name='" + r.name + "', target_format='" +
         std::string(target_format_name(r.target_format)) + "')";
}
std::string mapping_repr(const mq::Mapping& m) { return declaration_repr(m, "Mapping"); }
std::string projection_repr(const mq::Projection& p) { return declaration_repr(p, "Projection"); }
PyGetSetDef mapping_properties[] = {
    property<&name_text<mq::Mapping>>("name"),
    property<&target_format_text<mq::Mapping>>("target_format"),
    kPropertyEnd,
};
PyGetSetDef projection_properties[] = {
    property<&name_text<mq::Projection>>("name"),
    property<&target_format_text<mq::Projection>>("target_format"),
    kPropertyEnd,
};

// One cell per class, each handed to that class's description through .cell.
TypeObjectCell entity_cell, role_cell, resource_cell, flow_cell, resource_instance_cell, instance_cell,
    relation_cell, mapping_cell, projection_cell;

}  // namespace

// A function-local static, so the description is built once on the first call and every later call
// returns the same object. Members left out of the designated initializer take their defaults.
const ClassDescription& BindingClass<mq::Entity>::description() {
  // Both constructor entries use the same call description and builder, so argument rules are the
  // same for either path. str is the name_text reader, so str() of an entity is its bare name.
  static const ClassDescription d = binding_class<mq::Entity>({
      .name = "Entity",
      .doc = "Entity(name, namespace=None)\n--\n\n",
      .constructor = &constructor_entry<kEntityNew, &entity_new>,
      .vector_constructor = &vector_constructor_entry<kEntityNew, &entity_new>,
      .repr = &unary_entry<&entity_repr>,
      .str = &unary_entry<&name_text<mq::Entity>>,
      .methods = Entity_methods,
      .properties = entity_properties,
      .cell = &entity_cell,
  });
  return d;
}

const ClassDescription& BindingClass<mq::Role>::description() {
  // No .str member is given.
  static const ClassDescription d = binding_class<mq::Role>({
      .name = "Role",
      .doc = "Role(name, namespace=None)\n--\n\n",
      .constructor = &constructor_entry<kRoleNew, &role_new>,
      .vector_constructor = &vector_constructor_entry<kRoleNew, &role_new>,
      .repr = &unary_entry<&role_repr>,
      .methods = Role_methods,
      .properties = role_properties,
      .cell = &role_cell,
  });
  return d;
}

const ClassDescription& BindingClass<mq::Resource>::description() {
  // Unlike Entity, str() shows the unit next to the name.
  static const ClassDescription d = binding_class<mq::Resource>({
      .name = "Resource",
      .doc = "Resource(name, unit, namespace=None)\n--\n\n",
      .constructor = &constructor_entry<kResourceNew, &resource_new>,
      .vector_constructor = &vector_constructor_entry<kResourceNew, &resource_new>,
      .repr = &unary_entry<&resource_repr>,
      .str = &unary_entry<&resource_str>,
      .methods = Resource_methods,
      .properties = resource_properties,
      .cell = &resource_cell,
  });
  return d;
}

const ClassDescription& BindingClass<mq::Flow>::description() {
  // Failures from flow_new, such as a bad UUID, come back through the constructor entries.
  static const ClassDescription d = binding_class<mq::Flow>({
      .name = "Flow",
      .doc = "Flow(resource_id, from_id, to_id, quantity)\n--\n\n",
      .constructor = &constructor_entry<kFlowNew, &flow_new>,
      .vector_constructor = &vector_constructor_entry<kFlowNew, &flow_new>,
      .repr = &unary_entry<&flow_repr>,
      .methods = Flow_methods,
      .properties = flow_properties,
      .cell = &flow_cell,
  });
  return d;
}

const ClassDescription& BindingClass<mq::ResourceInstance>::description() {
  // Constructor failures come from parse_uuid_argument through resource_instance_new.
  static const ClassDescription d = binding_class<mq::ResourceInstance>({
      .name = "ResourceInstance",
      .doc = "ResourceInstance(resource_id, entity_id, namespace=None)\n--\n\n",
      .constructor = &constructor_entry<kResourceInstanceNew, &resource_instance_new>,
      .vector_constructor = &vector_constructor_entry<kResourceInstanceNew, &resource_instance_new>,
      .repr = &unary_entry<&resource_instance_repr>,
      .methods = ResourceInstance_methods,
      .properties = resource_instance_properties,
      .cell = &resource_instance_cell,
  });
  return d;
}

const ClassDescription& BindingClass<mq::Instance>::description() {
  // Its methods table carries the field methods rather than attribute methods.
  static const ClassDescription d = binding_class<mq::Instance>({
      .name = "Instance",
      .doc = "Instance(name, entity_type, namespace=None)\n--\n\n",
      .constructor = &constructor_entry<kInstanceNew, &instance_new>,
      .vector_constructor = &vector_constructor_entry<kInstanceNew, &instance_new>,
      .repr = &unary_entry<&instance_repr>,
      .methods = Instance_methods,
      .properties = instance_properties,
      .cell = &instance_cell,
  });
  return d;
}

const ClassDescription& BindingClass<mq::Relation>::description() {
  // No .methods member is given, so a Relation has neither set_attribute nor get_attribute.
  static const ClassDescription d = binding_class<mq::Relation>({
      .name = "Relation",
      .doc = "Relation(name, subject_role_id, predicate, object_role_id, namespace=None, via_flow_id=None)\n--\n\n",
      .constructor = &constructor_entry<kRelationNew, &relation_new>,
      .vector_constructor = &vector_constructor_entry<kRelationNew, &relation_new>,
      .repr = &unary_entry<&relation_repr>,
      .properties = relation_properties,
      .cell = &relation_cell,
  });
  return d;
}

// Read-only views: no constructor, so calling the class is refused.
const ClassDescription& BindingClass<mq::Mapping>::description() {
  // The doc is empty because there is no constructor signature to show.
  static const ClassDescription d = binding_class<mq::Mapping>({
      .name = "Mapping",
      .doc = "",
      .repr = &unary_entry<&mapping_repr>,
      .properties = mapping_properties,
      .cell = &mapping_cell,
  });
  return d;
}

const ClassDescription& BindingClass<mq::Projection>::description() {
  // Same shape as Mapping, differing only in name, repr and properties.
  static const ClassDescription d = binding_class<mq::Projection>({
      .name = "Projection",
      .doc = "",
      .repr = &unary_entry<&projection_repr>,
      .properties = projection_properties,
      .cell = &projection_cell,
  });
  return d;
}

}  // namespace mq::py
