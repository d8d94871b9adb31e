"""A short tour of what marrowquill can do so far."""
import pathlib

import marrowquill

print(f"marrowquill {marrowquill.__version__}")

# Enum members are singletons valued by their position.
op = marrowquill.BinaryOp.GreaterThanOrEqual
print(f"{op!r} has the value {int(op)}")
print(f"{marrowquill.ApprovalState.Approved} == 1: {marrowquill.ApprovalState.Approved == 1}")
print("severities:", ", ".join(str(s) for s in (marrowquill.Severity.Error, marrowquill.Severity.Warning,
                                               marrowquill.Severity.Info)))

# A small supply chain, built element by element.
g = marrowquill.Graph()
mine, mill, depot = (marrowquill.Entity(n, "supply") for n in ("IronMine", "SteelMill", "Depot"))
for e in (mine, mill, depot):
    g.add_entity(e)
ore = marrowquill.Resource("IronOre", "kg", "supply")
steel = marrowquill.Resource("Steel", "kg", "supply")
cash = marrowquill.Resource("Cash", "USD", "supply")
for r in (ore, steel, cash):
    g.add_resource(r)
shipments = [
    marrowquill.Flow(ore.id, mine.id, mill.id, 1200),
    marrowquill.Flow(steel.id, mill.id, depot.id, 850.5),
    marrowquill.Flow(cash.id, depot.id, mill.id, 40250.75),
    marrowquill.Flow(cash.id, mill.id, mine.id, 9600),
]
for f in shipments:
    g.add_flow(f)
stock = marrowquill.ResourceInstance(steel.id, depot.id, "supply")
stock.set_attribute("bin", "A-17")
g.add_instance(stock)
carrier = marrowquill.Role("Carrier", "supply")
g.add_role(carrier)
g.add_association(mill.id, depot.id, "supplies")

print()
print(g)
names = {e.id: e.name for e in g.all_entities()}
units = {r.id: str(r) for r in g.all_resources()}
for e in g.all_entities():
    out = ", ".join(f"{f.quantity} {units[f.resource_id]} to {names[f.to_id]}" for f in g.flows_from(e.id))
    print(f"  {e.name:<10} sends {out or 'nothing'}")
held = g.get_instance(stock.id)
print(f"  {names[held.entity_id]} holds {units[held.resource_id]} in bin {held.get_attribute('bin')}")
print(f"  {mill.name} associations: {g.get_entity(mill.id).get_attribute('associations')}")
try:
    g.add_flow(marrowquill.Flow(ore.id, mine.id, marrowquill.Entity("Nowhere").id, 1))
except ValueError as err:
    print(f"  refused: {err}")

# The same kind of model written in QEL and parsed from a file.
source = (pathlib.Path(__file__).parent / "supply_chain.qel").read_text(encoding="utf-8")
model = marrowquill.Graph.parse(source)
print()
print(f"parsed supply_chain.qel: {model}")
print(f"  {model.role_count()} roles, {model.relation_count()} relation, {model.pattern_count()} pattern")
names = {e.id: e.name for e in model.all_entities()}
for e in model.all_entities():
    print(f"  entity   {e.name:<8} namespace {e.namespace}  id {e.id}")
resources = {r.id: r for r in model.all_resources()}
for r in resources.values():
    print(f"  resource {r.name:<8} in {r.unit}")
for f in model.all_flows():
    r = resources[f.resource_id]
    print(f"  flow     {names[f.from_id]:>6} -> {names[f.to_id]:<6} {f.quantity:g} {r.unit} of {r.name}")
roles = {r.id: r.name for r in model.all_roles()}
for rel in model.all_relations():
    print(f"  relation {roles[rel.subject_role_id]} {rel.predicate} {roles[rel.object_role_id]}"
          f" via {resources[rel.via_flow_id].name}")
try:
    marrowquill.Graph.parse(source.replace('to "Cafe"', 'to "Kiosk"'))
except ValueError as err:
    print(f"  refused: {err}")
try:
    marrowquill.Graph.parse('entity "Farm"\nflow "Wheat" from')
except ValueError as err:
    print(f"  refused: {err}")

# The syntax tree, as a JSON document.
tree = marrowquill.Graph.parse_to_ast_json(source)
print(f"  syntax tree: {len(tree)} characters, starting {tree[:40]!r}")
