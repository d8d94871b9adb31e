// Performance machinery for a graph builder, apart from the graph's own
// interface: the steps that start loading what adding a record will touch.
#pragma once

#include <cstddef>

#include "graph/graph.h"

namespace mq {

class GraphPrefetch {
 public:
  explicit GraphPrefetch(const Graph& g) : g_(g) {}

  // Start loading the slots that adding this record probes first. In a
  // graph of millions each probe is a likely cache miss; a builder that
  // makes its records a few ahead of adding them calls these as it makes
  // each one, so that the probes of the add find their slots loaded.
  [[gnu::always_inline]] void add(const Entity& e) const { g_.entities().prefetch(e.id); }
  [[gnu::always_inline]] void add(const Role& r) const { g_.roles().prefetch(r.id); }
  [[gnu::always_inline]] void add(const Resource& r) const { g_.resources().prefetch(r.id); }
  [[gnu::always_inline]] void add(const Policy& p) const { g_.policies_.prefetch(p.id); }
  [[gnu::always_inline]] void add(const Instance& i) const {
    g_.entity_instances().prefetch(i.id);
    g_.entity_instance_names_.prefetch(Graph::name_hash(i.name));
  }
  // A flow's ends and resource are looked up by id; the flow's own id
  // is only probed for.
  [[gnu::always_inline]] void add(const Flow& f) const {
    g_.entities().prefetch(f.from_id);
    g_.entities().prefetch(f.to_id);
    g_.resources().prefetch(f.resource_id);
    g_.flows().prefetch(f.id);
  }
  // The second step for a flow, a few turns after `add(f)`: its
  // slots have arrived, and the records they point at (compared to confirm
  // each lookup) start loading.
  [[gnu::always_inline]] void add_records(const Flow& f) const {
    g_.entities().prefetch_entry(f.from_id);
    g_.entities().prefetch_entry(f.to_id);
    g_.resources().prefetch_entry(f.resource_id);
  }

  // Starts loading, to be written, the room a record takes when it is added
  // as the one at `position` among those of its kind, for a builder that
  // adds them in order: in a graph of millions that room is memory not yet
  // touched, a cache miss at each addition.
  [[gnu::always_inline]] void room(const Entity&, size_t position) const { g_.entities().prefetch_room(position); }
  [[gnu::always_inline]] void room(const Role&, size_t position) const { g_.roles().prefetch_room(position); }
  [[gnu::always_inline]] void room(const Resource&, size_t position) const { g_.resources().prefetch_room(position); }
  [[gnu::always_inline]] void room(const Flow&, size_t position) const { g_.flows().prefetch_room(position); }
  [[gnu::always_inline]] void room(const Instance&, size_t position) const {
    g_.entity_instances().prefetch_room(position);
  }
  [[gnu::always_inline]] void room(const Policy&, size_t position) const { g_.policies_.prefetch_room(position); }

 private:
  const Graph& g_;
};

}  // namespace mq
