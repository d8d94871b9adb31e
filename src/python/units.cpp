// Unit and Dimension: a unit built from its five parts (not looked up in,
// nor added to, the unit registry) and a dimension parsed from its name.
#include "python/units.h"

#include "python/entries.h"

#include <string>

namespace mq::py {

namespace {

// ------------------------------------------------------------------ Unit

Result<mq::Unit> unit_new(std::string symbol, std::string name, std::string_view dimension, double base_factor,
                          std::string base_unit) {
  // Decimal::from_f64 gives nothing for a float it cannot hold, and that becomes a value failure
  // with the message "Invalid base_factor".
  std::optional<Decimal> factor = Decimal::from_f64(base_factor);
  if (!factor) return mq::unexpected(Failure::value("Invalid base_factor"));
  // The dimension text goes to Dimension::parse as given, and nothing here checks that base_unit
  // names any known unit.
  return mq::Unit(std::move(symbol), std::move(name), Dimension::parse(dimension), *factor, std::move(base_unit));
}

std::string unit_symbol(const mq::Unit& u) { return u.symbol; }
std::string unit_name(const mq::Unit& u) { return u.name; }
std::string unit_base_unit(const mq::Unit& u) { return u.base_unit; }
// Reads the stored Decimal back as a double for Python.
double unit_base_factor(const mq::Unit& u) { return u.base_factor.to_f64(); }
// Only the symbol shows, unescaped: a unit with symbol "m" gives Unit('m').
std::string unit_repr(const mq::Unit& u) { return "Unit('" + u.symbol + "')"; }

// Argument names in the order unit_new takes them; the trailing 5 is their count.
constexpr CallableDescription kUnitNew{"Unit", "__new__", {"symbol", "name", "dimension", "base_factor", "base_unit"}, 5};

// Read-only properties, each reading one field through its accessor; the all-null entry ends the
// table.
PyGetSetDef unit_properties[] = {
    property<&unit_symbol>("symbol"),
    property<&unit_name>("name"),
    property<&unit_base_unit>("base_unit"),
    property<&unit_base_factor>("base_factor"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ------------------------------------------------------------- Dimension

mq::Dimension dimension_parse(std::string_view name) { return Dimension::parse(name); }
std::string dimension_str(const mq::Dimension& d) { return d.display(); }
std::string dimension_repr(const mq::Dimension& d) { return "Dimension('" + d.display() + "')"; }

// parse is bound as a static method, so Python calls it as Dimension.parse(name).
constexpr CallableDescription kDimensionParse{"Dimension", "parse", {"name"}, 1};

PyMethodDef dimension_methods[] = {
    static_method<kDimensionParse, &dimension_parse>("parse(name)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

// Each cell holds its class's object for the whole process once type_object builds it.
TypeObjectCell unit_cell;
TypeObjectCell dimension_cell;

}  // namespace

// A function-local static, so the description is built on the first call and lives as long as the
// cell and tables it points to.
const ClassDescription& BindingClass<mq::Unit>::description() {
  static const ClassDescription d = binding_class<mq::Unit>({
      .name = "Unit",
      .doc = "Unit(symbol, name, dimension, base_factor, base_unit)\n--\n\n",
      .constructor = &constructor_entry<kUnitNew, &unit_new>,
      .repr = &unary_entry<&unit_repr>,
      .properties = unit_properties,
      .cell = &unit_cell,
  });
  return d;
}

const ClassDescription& BindingClass<mq::Dimension>::description() {
  // The empty doc adds no docstring slot, because build_class skips empty text.
  static const ClassDescription d = binding_class<mq::Dimension>({
      .name = "Dimension",
      .doc = "",
      .repr = &unary_entry<&dimension_repr>,
      .str = &unary_entry<&dimension_str>,
      .methods = dimension_methods,
      .cell = &dimension_cell,
  });
  return d;
}

}  // namespace mq::py
