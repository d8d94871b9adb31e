"""Generated workloads shared by the benchmark scripts."""

import marrowquill as mq


def qel_model(declarations):
    """A model of `declarations` declarations in groups of ten: three
    entities, two resources, two flows, a role, an entity instance and a
    policy."""
    lines = ['@namespace "bench"', '@version "1.0.0"']
    for g in range(declarations // 10):
        lines += [
            f'entity "Plant{g}"', f'entity "Depot{g}" in stores', f'entity "Shop{g}" v1.2.0 @replaces "Kiosk{g}"',
            f'resource "Part{g}" kg', f'resource "Box{g}"',
            f'flow "Part{g}" from "Plant{g}" to "Depot{g}" quantity {g}.5',
            f'flow "Box{g}" @lane "{g % 7}" from "Depot{g}" to "Shop{g}" quantity 12',
            f'role "Buyer{g}"',
            f'instance stock{g} of "Plant{g}" {{ count: {g}, label: "p{g}", weight: 4 "kg" }}',
            f'policy Limit{g} as: forall f in flows: (f.quantity >= 0 and f.quantity < {g + 1000})',
        ]
    return "\n".join(lines) + "\n"


def graph_with_flows(n):
    """Two entities and n flows of one resource between them, of quantities 1 to n."""
    g = mq.Graph()
    a, b = mq.Entity("A"), mq.Entity("B")
    r = mq.Resource("R", "kg")
    g.add_entity(a)
    g.add_entity(b)
    g.add_resource(r)
    for i in range(n):
        g.add_flow(mq.Flow(r.id, a.id, b.id, float(i + 1)))
    return g
