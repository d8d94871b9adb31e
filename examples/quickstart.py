"""A short tour of what marrowquill can do so far."""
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
