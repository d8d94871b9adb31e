/*
 * Pins the stable ids given to generated BPMN, CMMN and ArchiMate elements, the bytewise order
 * used to sort model items, and two small projection text helpers. Ids are a prefix plus a hash of
 * the given parts, so the fixed expected values catch any change in how the parts are hashed or
 * joined. Ordering compares names byte by byte and breaks ties on the concept id string. The
 * creation-time test sets a fixed clock and clears it before it returns.
 */
#include "projection/element_ids.h"
#include "projection/ordering.h"
#include "projection/projection_text.h"

#include <gtest/gtest.h>

#include "support/time.h"

namespace mq::projection {
namespace {

TEST(ElementIds, KnownValues) {
  EXPECT_EQ(bpmn_id("Definitions", {"definitions", "<in-memory>"}), "Definitions_f91cfffad358aa5e");
  EXPECT_EQ(bpmn_id("Process", {"process", "<in-memory>"}), "Process_937628db5a568714");
  EXPECT_EQ(cmmn_id("Case", {"case", "<in-memory>"}), "Case_b37a9e73d55282ff");
  EXPECT_EQ(archimate_id("Model", {"model", "<in-memory>"}), "Model_3b7db1c098af5e39");
  EXPECT_EQ(bpmn_task_id("07342664-9f2f-5afc-8222-ce5de9c154bf"), "Task_a2f2b3edc05e2ded");
  EXPECT_EQ(bpmn_definitions_id("<in-memory>"), "Definitions_f91cfffad358aa5e");
  EXPECT_EQ(bpmn_process_id("<in-memory>"), "Process_937628db5a568714");
}

// Equal inputs must give equal ids, and swapping source and target must give a different id, so
// two opposite flows between the same nodes never collide.
TEST(ElementIds, FlowIdsFollowDirectionAndTheNamespaceBaseIsAnIri) {
  EXPECT_EQ(bpmn_flow_id("A", "B"), bpmn_flow_id("A", "B"));
  EXPECT_NE(bpmn_flow_id("A", "B"), bpmn_flow_id("B", "A"));
  EXPECT_EQ(kNamespaceIriBase.find("://") != std::string_view::npos, true);
  EXPECT_NE(kNamespaceIriBase.back(), '/');
}

TEST(OrderingKey, NameBytewiseThenConceptId) {
  Entity upper("B", "ns"), lower("a", "ns"), prefix("ab", "ns"), longer("abc", "ns");
  // Because 'B' is 0x42 and 'a' is 0x61, every uppercase ASCII name sorts before any lowercase
  // one, and a prefix sorts before its longer extension.
  EXPECT_TRUE(compare_entities_by_key(upper, lower));  // "B" (0x42) before "a"
  EXPECT_FALSE(compare_entities_by_key(lower, upper));
  EXPECT_TRUE(compare_entities_by_key(prefix, longer));
  Entity same1("Same", "one"), same2("Same", "two");
  // The expected tie order is computed from the ids themselves, since which generated id string is
  // smaller is not fixed by the test.
  bool first_smaller = same1.id.to_string() < same2.id.to_string();
  EXPECT_EQ(compare_entities_by_key(same1, same2), first_smaller);
  EXPECT_EQ(compare_entities_by_key(same2, same1), !first_smaller);
  // Comparing an entity with itself must be false, which is what std::sort needs from a strict
  // weak order.
  EXPECT_FALSE(compare_entities_by_key(same1, same1));

  std::vector<const Entity*> sorted = sorted_by_key<Entity>({&longer, &same2, &lower, &upper, &prefix, &same1});
  std::vector<std::string> names;
  // The namespace suffix tells the two entities named "Same" apart, so the test can check their
  // id-based order.
  for (const Entity* e : sorted) names.push_back(e->name + (e->name == "Same" ? "/" + e->ns : ""));
  std::vector<std::string> want = {"B", first_smaller ? "Same/one" : "Same/two",
                                   first_smaller ? "Same/two" : "Same/one", "a", "ab", "abc"};
  EXPECT_EQ(names, want);
}

TEST(ProjectionText, StripTrailingQuoteAndCreationTime) {
  // Only one final quote is removed; a leading quote and unquoted text are kept, and empty input
  // stays empty.
  EXPECT_EQ(strip_trailing_quote("\"abc\""), "\"abc");
  EXPECT_EQ(strip_trailing_quote("abc"), "abc");
  EXPECT_EQ(strip_trailing_quote(""), "");
  // The fixed clock makes "now" deterministic, and it is formatted with an explicit +00:00 offset.
  // A supplied text is returned verbatim, without being parsed.
  set_fixed_clock_for_testing(DateTime{1704067200, 0, 0});
  EXPECT_EQ(creation_time_or_now(std::nullopt), "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(creation_time_or_now(std::string("tomorrow")), "tomorrow");
  // The clock is reset so that later tests see real time again.
  set_fixed_clock_for_testing(std::nullopt);
}

}  // namespace
}  // namespace mq::projection

namespace mq::projection {
namespace {

TEST(OrderingKey, GraphOrdersSortByNameBytesThenId) {
  Graph g;
  // UTF-8 lead bytes such as 0xc3 are above every ASCII letter, so accented names sort last, and
  // the shorter name sorts before the longer one it prefixes.
  for (const char* name : {"\xc3\xa9t\xc3\xa9", "b", "B", "be", "\xc3\xa9", "Alpha"}) ASSERT_TRUE(g.add_entity(Entity(name, "x")));
  ASSERT_TRUE(g.add_entity(Entity("Alpha", "y")));
  std::vector<std::string> names;
  for (const Entity* e : entity_order(g)) names.push_back(e->name);
  std::vector<std::string> want = {"Alpha", "Alpha", "B", "b", "be", "\xc3\xa9", "\xc3\xa9t\xc3\xa9"};
  EXPECT_EQ(names, want);
  auto sorted = entity_order(g);
  ASSERT_EQ(sorted.size(), want.size());
  // The two entities named "Alpha" tie on name, so the one with the smaller id string must come
  // first.
  EXPECT_LT(sorted[0]->id.to_string(), sorted[1]->id.to_string());
}

}  // namespace
}  // namespace mq::projection
