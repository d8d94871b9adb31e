#include "evaluation/compiled_condition.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "graph/graph.h"
#include "evaluation/block_selector.h"
#include "evaluation/reference/collections.h"
#include "evaluation/compiled_program.h"
#include "evaluation/compiled_runner.h"
#include "evaluation/column_filter.h"
#include "evaluation/columns_together.h"
#include "evaluation/evaluation_work.h"
#include "evaluation/reference/expand.h"
#include "evaluation/operator_truth.h"
#include "policy/operator_facts.h"
#include "evaluation/quantity_literal_test.h"
#include "evaluation/records.h"
#include "evaluation/text_columns.h"

namespace mq {
namespace compiled {

namespace {

// Folds one item's outcome; false when its expansion failed, which ends
// the walk.
bool fold_item(QuantifierFold& fold, const ItemOutcome& o, Runner& runner) {
  if (o.kind == ItemOutcome::Kind::ExpansionError) {
    fold.expansion_failed(std::move(runner.error()));
    return false;
  }
  fold.add_item(o.true_literal);
  if (!fold.wants_value()) return true;
  if (o.kind == ItemOutcome::Kind::EvaluationError) fold.fail(std::move(runner.error()));
  else fold.add_value(o.value);
  return true;
}

// An item whose quantity column decides it: it never fails to expand and
// is never the literal true.
void fold_quantity(QuantifierFold& fold, const QuantityLeaf& leaf, uint32_t position) {
  fold.add_item(false);
  if (!fold.wants_value()) return;
  auto v = leaf.test->evaluate(leaf.logic, *leaf.column, position);
  if (!v) fold.fail(std::move(v).error());
  else fold.add_value(*v);
}

// `items` items whose members are plain numbers, decided by the one
// outcome the leaf gives every plain number: they never fail to expand and
// are never the literal true.
void fold_plain(QuantifierFold& fold, const QuantityLeaf& leaf, size_t items) {
  fold.add_items(items);
  if (!fold.wants_value() || items == 0) return;
  const PolicyExpected<TriState>& v = *leaf.plain_outcome;
  if (!v) fold.fail(v.error());
  else fold.add_value(*v);
}

template <class ItemAt>
QuantifierOutcome fold_over(Runner& runner, Quantifier quantifier, size_t count, ItemAt&& item_at) {
  QuantifierFold fold(quantifier);
  const QuantityLeaf leaf(runner, fold.evaluates());  // item i is at position i
  size_t i = 0;
  for (; i < count; ++i) {
    if (const size_t run = leaf.plain_run(i, count)) {
      fold_plain(fold, leaf, run);
      i += run - 1;
      continue;
    }
    if (leaf.holds(static_cast<uint32_t>(i))) {
      fold_quantity(fold, leaf, static_cast<uint32_t>(i));
      continue;
    }
    if (!fold_item(fold, runner.run(item_at(i), fold.evaluates()), runner)) {
      ++i;
      break;
    }
  }
  EvaluationWork::walk(i);
  return fold.finish();
}

}  // namespace
}  // namespace compiled

namespace compiled {
namespace {

// Where records of `kind` keep each node's member.
std::vector<RecordField> record_fields(const Program& program, RecordKind kind) {
  std::vector<RecordField> fields(program.nodes.size(), RecordField::Absent);
  for (size_t i = 0; i < program.nodes.size(); ++i)
    if (program.nodes[i].kind == Kind::Member || program.nodes[i].kind == Kind::Compare)
      fields[i] = record_field(kind, program.nodes[i].key);
  return fields;
}

// The attribute columns the program's numeric tests read over `kind`
// records; a flow's attributes are read in place.
std::vector<std::shared_ptr<const NumberColumn>> number_columns(const Program& program, const RecordReader& reader,
                                                                RecordKind kind,
                                                                const std::vector<RecordField>& fields) {
  std::vector<std::shared_ptr<const NumberColumn>> columns(program.nodes.size());
  if (kind == RecordKind::Flow) return columns;
  // These and the text columns of the program's text tests, which its
  // column filter reads, are made in one walk.
  std::vector<std::string_view> numbers, texts;
  for (const Node& n : program.nodes) {
    if (n.kind == Kind::Compare) numbers.push_back(n.key);
    if (n.kind != Kind::Fold || !tests_texts(n.op)) continue;
    const Node& l = program.nodes[static_cast<size_t>(n.left)];
    const Node& r = program.nodes[static_cast<size_t>(n.right)];
    if (l.kind == Kind::Member && r.kind == Kind::Const && r.value.is_string()) texts.push_back(l.key);
    if (r.kind == Kind::Member && l.kind == Kind::Const && l.value.is_string()) texts.push_back(r.key);
  }
  build_attribute_columns(reader, kind, numbers, texts);
  for (size_t i = 0; i < program.nodes.size(); ++i)
    if (program.nodes[i].kind == Kind::Compare && fields[i] == RecordField::Attribute)
      columns[i] = attribute_number_column(reader, kind, program.nodes[i].key);
  return columns;
}

// Per node, where its numeric test reads a record's member as a number: an
// attribute's column (`owned`), or the graph's column of flow quantities.
std::vector<NumberRead> number_reads(const Program& program, const Graph& graph,
                                     const std::vector<RecordField>& fields,
                                     const std::vector<std::shared_ptr<const NumberColumn>>& owned) {
  std::vector<NumberRead> reads(program.nodes.size());
  for (size_t i = 0; i < program.nodes.size(); ++i) {
    if (program.nodes[i].kind != Kind::Compare) continue;
    if (fields[i] == RecordField::Quantity) reads[i].values = graph.flow_quantities();
    else if (owned[i]) reads[i] = {owned[i]->values.data(), owned[i]->is_number.data()};
  }
  return reads;
}

// The quantity columns the program's leaves against a quantity literal
// read an attribute of `kind` records from.
std::vector<std::shared_ptr<const AttributeQuantityColumn>> quantity_columns(const Program& program, const RecordReader& reader,
                                                                    RecordKind kind) {
  std::vector<std::shared_ptr<const AttributeQuantityColumn>> columns(program.nodes.size());
  for (size_t i = 0; i < program.nodes.size(); ++i) {
    const Node& n = program.nodes[i];
    if (n.kind != Kind::Leaf || !QuantityLiteralTest::applies(n.op, *n.fixed)) continue;
    const Node& operand = program.nodes[static_cast<size_t>(n.left)];
    if (operand.kind == Kind::Member && record_field(kind, operand.key) == RecordField::Attribute)
      columns[i] = record_quantities(reader, kind, operand.key);
  }
  return columns;
}

// Where the program's leaves against a quantity literal find plain
// numbers over `kind` records: a flow's quantity column, or the quantity
// column (`quantities`) the leaf reads an attribute from.
std::vector<NumberSource> number_sources(const Program& program, const Graph& graph, RecordKind kind,
                                         const std::vector<std::shared_ptr<const AttributeQuantityColumn>>& quantities) {
  std::vector<NumberSource> sources(program.nodes.size());
  for (size_t i = 0; i < program.nodes.size(); ++i) {
    const Node& n = program.nodes[i];
    if (n.kind != Kind::Leaf || !QuantityLiteralTest::applies(n.op, *n.fixed)) continue;
    const Node& operand = program.nodes[static_cast<size_t>(n.left)];
    if (operand.kind != Kind::Member) continue;
    if (record_field(kind, operand.key) == RecordField::Quantity) sources[i].numbers = graph.flow_quantities();
    else if (quantities[i]) sources[i].plain_numbers = quantities[i]->plain_numbers.data();
  }
  return sources;
}

bool reads_record_members(const Program& program,
                          const std::vector<std::shared_ptr<const AttributeQuantityColumn>>& quantities) {
  // A member only a column-backed leaf reads is read from its record only
  // where the column does not hold it. A compare's member is a node of its
  // own, met before the compare: it alone decides.
  std::vector<uint8_t> from_column(program.nodes.size(), 0);
  for (size_t i = 0; i < program.nodes.size(); ++i)
    if (quantities[i]) from_column[static_cast<size_t>(program.nodes[i].left)] = 1;
  for (size_t i = 0; i < program.nodes.size(); ++i) {
    const Kind kind = program.nodes[i].kind;
    if (kind == Kind::Whole || (kind == Kind::Member && !from_column[i])) return true;
  }
  return false;
}

// Whether every member the program reads has a number or text column over
// `kind` records: else no values of enclosing variables make it a column
// filter.
bool members_have_columns(const Program& program, RecordKind kind) {
  for (const Node& n : program.nodes) {
    if (n.kind == Kind::Whole) return false;
    if ((n.kind == Kind::Member || n.kind == Kind::Compare) && !ColumnFilter::has_number_column(kind, n.key) &&
        !has_text_column(kind, n.key))
      return false;
  }
  return true;
}

template <class Column>
std::vector<const Column*> raw(const std::vector<std::shared_ptr<const Column>>& columns) {
  std::vector<const Column*> out;
  out.reserve(columns.size());
  for (const auto& c : columns) out.push_back(c.get());
  return out;
}

// The node as tests a column filter decides for every record whose members
// are of the columns' types, with the answer the runner gives those records:
// boolean literals, numeric tests of members, text tests of members against
// text literals, and And, Or and Not over them. None for anything else.
// `nodes` gets the program node each test comes from.
std::optional<int> column_tests(const Program& p, const Node& n, RecordKind kind, std::vector<ColumnTest>& out,
                                std::vector<int>& nodes) {
  auto add = [&](ColumnTest t) {
    out.push_back(std::move(t));
    nodes.push_back(n.self);
    return static_cast<int>(out.size() - 1);
  };
  auto both = [&](ColumnTest::Kind logic, int left, int right) -> std::optional<int> {
    ColumnTest t{logic};
    auto l = column_tests(p, p.nodes[static_cast<size_t>(left)], kind, out, nodes);
    if (!l) return std::nullopt;
    auto r = column_tests(p, p.nodes[static_cast<size_t>(right)], kind, out, nodes);
    if (!r) return std::nullopt;
    t.left = *l;
    t.right = *r;
    return add(std::move(t));
  };
  switch (n.kind) {
    case Kind::Const: {
      if (!n.value.is_bool()) return std::nullopt;
      ColumnTest t{ColumnTest::Kind::Constant};
      t.truth = n.value.as_bool();
      return add(std::move(t));
    }
    case Kind::Compare: {
      if (!ColumnFilter::has_number_column(kind, n.key)) return std::nullopt;
      ColumnTest t{ColumnTest::Kind::Number};
      t.op = n.op;
      t.key = n.key;
      t.member_left = n.member_left;
      t.number = n.number;
      return add(std::move(t));
    }
    case Kind::Not: {
      auto operand = column_tests(p, p.nodes[static_cast<size_t>(n.left)], kind, out, nodes);
      if (!operand) return std::nullopt;
      ColumnTest t{ColumnTest::Kind::Not};
      t.left = *operand;
      return add(std::move(t));
    }
    case Kind::Logic:
    case Kind::Fold: {
      if (n.op == BinaryOp::And || n.op == BinaryOp::Or)
        return both(n.op == BinaryOp::And ? ColumnTest::Kind::And : ColumnTest::Kind::Or, n.left, n.right);
      if (n.kind != Kind::Fold || !tests_texts(n.op)) return std::nullopt;
      const Node& l = p.nodes[static_cast<size_t>(n.left)];
      const Node& r = p.nodes[static_cast<size_t>(n.right)];
      const bool member_left = l.kind == Kind::Member && r.kind == Kind::Const && r.value.is_string();
      const bool member_right = r.kind == Kind::Member && l.kind == Kind::Const && l.value.is_string();
      if ((!member_left && !member_right) || !has_text_column(kind, (member_left ? l : r).key)) return std::nullopt;
      ColumnTest t{ColumnTest::Kind::Text};
      t.op = n.op;
      t.key = (member_left ? l : r).key;
      t.member_left = member_left;
      t.text = (member_left ? r : l).value.as_string();
      return add(std::move(t));
    }
    default: return std::nullopt;
  }
}

// The program as a column filter; `kept`, made for the same program with
// other values of enclosing variables, keeps its columns when its tests
// read the same members. `nodes` gets the program node of each test.
std::optional<ColumnFilter> column_filter_of(const Program& p, const RecordReader& reader, RecordKind kind,
                                             std::optional<ColumnFilter> kept, std::vector<int>& nodes) {
  std::vector<ColumnTest> tests;
  nodes.clear();
  auto root = column_tests(p, p.nodes[static_cast<size_t>(p.root)], kind, tests, nodes);
  if (!root) return std::nullopt;
  if (kept && kept->retest(tests, *root)) return kept;
  return ColumnFilter::make(std::move(tests), *root, reader, kind);
}

// The literals of the filter's tests taken from their program nodes, bound
// to new values of enclosing variables; false when a node no longer gives
// a test of the same kind (the filter is then made afresh).
bool refresh_literals(const Program& p, ColumnFilter& filter, const std::vector<int>& nodes) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = p.nodes[static_cast<size_t>(nodes[i])];
    ColumnTest& t = filter.test(i);
    switch (t.kind) {
      case ColumnTest::Kind::Number:
        if (n.kind != Kind::Compare) return false;
        t.number = n.number;
        break;
      case ColumnTest::Kind::Constant:
        if (n.kind != Kind::Const || !n.value.is_bool()) return false;
        t.truth = n.value.as_bool();
        break;
      case ColumnTest::Kind::Text: {
        if (n.kind != Kind::Fold) return false;
        const Node& literal = p.nodes[static_cast<size_t>(t.member_left ? n.right : n.left)];
        if (literal.kind != Kind::Const || !literal.value.is_string()) return false;
        t.text = literal.value.as_string();
        break;
      }
      default: break;  // And, Or and Not do not change with the values
    }
  }
  filter.literals_changed();
  return true;
}

}  // namespace

// A program bound to the enclosing variables' values and a runner for it.
struct WalkState {
  // `walked`: the records walked; none for values, for which no column
  // is built.
  WalkState(const Program& unbound, const std::vector<json::Value>& outer_values, const Policy& policy,
            const Graph& graph, std::optional<RecordKind> walked)
      : program(unbound.outer_uses.empty() ? unbound : unbound.bound(outer_values)),
        runner(program, policy, graph),
        reader(graph),
        // Read from the unbound program: a later walk may bind a node that
        // this walk's values left a plain fold back into a member test.
        fields(record_fields(unbound, walked.value_or(RecordKind::Flow))),
        generation(graph.attribute_columns().generation()),
        owned_columns(walked ? number_columns(unbound, reader, *walked, fields)
                             : std::vector<std::shared_ptr<const NumberColumn>>(unbound.nodes.size())),
        columns(walked ? number_reads(unbound, graph, fields, owned_columns)
                       : std::vector<NumberRead>(unbound.nodes.size())),
        owned_quantities(walked ? quantity_columns(program, reader, *walked)
                                : std::vector<std::shared_ptr<const AttributeQuantityColumn>>(program.nodes.size())),
        reads_records(reads_record_members(program, owned_quantities)),
        dependent(unbound.outer_dependent()),
        policy(&policy),
        graph(&graph),
        kind(walked.value_or(RecordKind::Flow)),
        filter_possible(walked && members_have_columns(program, *walked)) {
    runner.read_quantities(raw(owned_quantities));
    // A walk over values reads no column of the graph.
    if (walked) runner.read_numbers(number_sources(program, graph, *walked, owned_quantities));
  }

  // Whether this state serves a walk of `kind` records of this graph and
  // policy; its program then takes the new values of enclosing variables.
  bool reuse(const Program& unbound, const std::vector<json::Value>& outer_values, const Policy& p, const Graph& g,
             RecordKind k) {
    if (policy != &p || graph != &g || kind != k || generation != g.attribute_columns().generation()) return false;
    program.bind(unbound, outer_values, dependent);
    for (size_t i = 0; i < columns.size(); ++i)
      if (fields[i] == RecordField::Quantity && columns[i].values) columns[i].values = g.flow_quantities();
    // New values may make a filter of a program that made none.
    if (!dependent.empty() && filter_made && (!filter || !refresh_literals(program, *filter, filter_nodes)))
      filter_made = false;
    return true;
  }

  // The program as a column filter over the walk's records, made on first
  // use; null when it is not one.
  ColumnFilter* column_filter() {
    if (!filter_possible) return nullptr;
    if (!filter_made) {
      filter = column_filter_of(program, reader, kind, std::move(filter), filter_nodes);
      filter_made = true;
    }
    return filter ? &*filter : nullptr;
  }

  ItemView view(const ItemRef& item) const { return {reader, item, fields, columns}; }

  Program program;
  Runner runner;
  RecordReader reader;
  std::vector<RecordField> fields;
  uint64_t generation;  // of the graph's columns when these were taken
  std::vector<std::shared_ptr<const NumberColumn>> owned_columns;
  std::vector<NumberRead> columns;
  std::vector<std::shared_ptr<const AttributeQuantityColumn>> owned_quantities;
  bool reads_records;  // whether some member is read from the records, not a column
  std::vector<size_t> dependent;
  const Policy* policy;
  const Graph* graph;
  RecordKind kind;
  const bool filter_possible;
  std::optional<ColumnFilter> filter;
  std::vector<int> filter_nodes;  // the program node of each of its tests
  bool filter_made = false;
};

}  // namespace compiled

CompiledCondition::Walker::Walker(const CompiledCondition& condition, const Policy& policy, const Graph& graph,
                                  const std::vector<json::Value>& outer_values, std::optional<RecordKind> kind)
    : state_(std::make_unique<compiled::WalkState>(*condition.program_, outer_values, policy, graph, kind)) {}
CompiledCondition::Walker::~Walker() = default;

bool CompiledCondition::Walker::rebind(const CompiledCondition& condition,
                                       const std::vector<json::Value>& outer_values) {
  return state_->reuse(*condition.program_, outer_values, *state_->policy, *state_->graph, state_->kind);
}

PolicyExpected<bool> CompiledCondition::Walker::holds(const ItemRef& item) {
  compiled::ItemOutcome o = state_->runner.run(state_->view(item), false);
  if (o.kind == compiled::ItemOutcome::Kind::ExpansionError) return unexpected(std::move(state_->runner.error()));
  return o.true_literal;
}

PolicyExpected<std::optional<json::Value>> CompiledCondition::Walker::value(const ItemRef& item) {
  json::Value out;
  int got = state_->runner.value(state_->view(item), out);
  if (got < 0) return unexpected(std::move(state_->runner.error()));
  if (got == 0) return std::optional<json::Value>();
  return std::optional(std::move(out));
}

bool CompiledCondition::Walker::text(const ItemRef& item, char* buffer, std::string_view& out) {
  const compiled::Node& root = state_->program.nodes[static_cast<size_t>(state_->program.root)];
  return root.kind == compiled::Kind::Member && state_->view(item).text(root, buffer, out);
}

const Uuid* CompiledCondition::Walker::identifier(const ItemRef& item) {
  const compiled::Node& root = state_->program.nodes[static_cast<size_t>(state_->program.root)];
  if (root.kind != compiled::Kind::Member) return nullptr;
  return state_->view(item).uuid(root);
}

ColumnFilter* CompiledCondition::Walker::column_filter() { return state_->column_filter(); }

bool CompiledCondition::Walker::literal() const {
  return state_->program.nodes[static_cast<size_t>(state_->program.root)].literal;
}

CompiledCondition::CompiledCondition(std::unique_ptr<compiled::Program> program) : program_(std::move(program)) {}

compiled::WalkState& CompiledCondition::walk_state(const Policy& policy, const Graph& graph, RecordKind kind,
                                                   const std::vector<json::Value>& outer_values) const {
  if (!state_ || !state_->reuse(*program_, outer_values, policy, graph, kind))
    state_ = std::make_unique<compiled::WalkState>(*program_, outer_values, policy, graph, kind);
  return *state_;
}
CompiledCondition::CompiledCondition(CompiledCondition&&) noexcept = default;
CompiledCondition& CompiledCondition::operator=(CompiledCondition&&) noexcept = default;
CompiledCondition::~CompiledCondition() = default;

std::optional<CompiledCondition> CompiledCondition::compile(const expr::Quantifier& q,
                                                            const std::vector<std::string_view>& outer_names) {
  return compile(q.variable, *q.condition, outer_names);
}

std::optional<CompiledCondition> CompiledCondition::compile(std::string_view variable, const Expression& condition,
                                                            const std::vector<std::string_view>& outer_names) {
  auto program = compiled::compile_program(variable, condition, outer_names);
  if (!program) return std::nullopt;
  return CompiledCondition(std::make_unique<compiled::Program>(std::move(*program)));
}

const std::vector<CompiledCondition::OuterUse>& CompiledCondition::outer_uses() const {
  return program_->outer_uses;
}

bool CompiledCondition::reads_only_quantities() const {
  for (const compiled::Node& n : program_->nodes) {
    if (n.kind == compiled::Kind::Whole) return false;
    if ((n.kind == compiled::Kind::Member || n.kind == compiled::Kind::Compare) &&
        record_field(RecordKind::Flow, n.key) != RecordField::Quantity)
      return false;
  }
  return true;
}

QuantifierOutcome CompiledCondition::fold_items(const Policy& policy, const Graph& graph,
                                                        Quantifier quantifier, const std::vector<json::Value>& items,
                                                        const std::vector<json::Value>& outer_values) const {
  std::optional<compiled::Program> bound;
  if (!program_->outer_uses.empty()) bound = program_->bound(outer_values);
  const compiled::Program& program = bound ? *bound : *program_;
  compiled::Runner runner(program, policy, graph);
  // A JSON value's members are read by key alone, from no column.
  const RecordReader reader(graph);
  const std::vector<RecordField> fields(program.nodes.size(), RecordField::Absent);
  const std::vector<compiled::NumberRead> columns(program.nodes.size());
  return compiled::fold_over(runner, quantifier, items.size(),
                             [&](size_t i) { return compiled::ItemView{reader, items[i], fields, columns}; });
}

QuantifierOutcome CompiledCondition::fold_records(const Policy& policy, const Graph& graph,
                                                          Quantifier quantifier, const RecordCollection& collection,
                                                          const std::vector<json::Value>& outer_values) const {
  compiled::WalkState& state = walk_state(policy, graph, collection.kind, outer_values);
  QuantifierFold fold(quantifier);
  auto add = [&](const RecordRef& r) {
    return compiled::fold_item(fold, state.runner.run(state.view(r), fold.evaluates()), state.runner);
  };
  if (ColumnFilter* filter = state.column_filter()) {
    // Records the columns decide fold in blocks; the others, in their
    // place in the walk, as any record does.
    const bool literal = state.program.nodes[static_cast<size_t>(state.program.root)].literal;
    filter->each_block([&](size_t start, size_t len, const uint8_t* answers) {
      size_t trues = 0, undecided = 0;
      if (filter->decides_all()) {
        for (size_t i = 0; i < len; ++i) trues += answers[i];
      } else {
        for (size_t i = 0; i < len; ++i) {
          trues += answers[i] & 1;
          undecided += answers[i] >> 1;
        }
      }
      if (undecided == 0 && !collection.entity_type) {
        fold.add_truths(len, trues, literal);
        return true;
      }
      return each_answered(
          graph, collection, start, len, answers, every_position,
          [&](size_t, size_t, uint8_t answer) {
            fold.add_truths(1, answer, literal);
            return true;
          },
          [&](size_t, const RecordRef& r) { return add(r); });
    });
    return fold.finish();
  }
  const compiled::QuantityLeaf leaf(state.runner, fold.evaluates());
  if (collection.kind == RecordKind::Flow || (leaf.numbers && !collection.entity_type)) {
    // Every record by position: runs of plain numbers fold at once; any
    // other record in its place.
    return compiled::fold_over(state.runner, quantifier, record_count(graph, collection.kind),
                               [&](size_t i) { return state.view(record_at(graph, collection.kind, i)); });
  }
  collection.each(graph, [&](const RecordRef& r) {
    if (leaf.numbers && leaf.numbers->plain(r.position)) {
      compiled::fold_plain(fold, leaf, 1);
      return true;
    }
    if (leaf.holds(r.position)) {
      compiled::fold_quantity(fold, leaf, r.position);
      return true;
    }
    return compiled::fold_item(fold, state.runner.run(state.view(r), fold.evaluates()), state.runner);
  }, state.reads_records);
  return fold.finish();
}

}  // namespace mq
