// The element names a requirement's text names, found through a word index
// and one automaton pass, held to the rule applied name by name, the model's
// associations held to that rule on drawn graphs, and the export's work and
// the finder's memory held to the size of their input.
#include "projection/archimate/model.h"
#include "projection/archimate/named_elements.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "policy/expression_text.h"
#include "projection/element_ids.h"
#include "projection/ordering.h"
#include "support/search_work.h"

namespace mq::projection::archimate {
namespace {

// The rule, one name at a time: a name names the text when it is one of the
// text's words, or holds a space and occurs in the text.
std::vector<uint32_t> named_by_each(const std::vector<std::string>& names, std::string_view text) {
  std::set<std::string, std::less<>> words;
  auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (size_t i = 0; i < text.size();) {
    if (!word(text[i])) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && word(text[i])) ++i;
    words.emplace(text.substr(start, i - start));
  }
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (words.contains(name) || (name.find(' ') != std::string::npos && text.find(name) != std::string_view::npos))
      out.push_back(i);
  }
  return out;
}

std::vector<uint32_t> named(const std::vector<std::string>& names, std::string_view text) {
  std::vector<std::string_view> views(names.begin(), names.end());
  return NameFinder(views).named_in(text);
}

TEST(NamedElements, CasesByTheRule) {
  const std::vector<std::string> names = {"Order", "Purchase Order", "Order Line", "der L", "a b", "a b a", "b a",
                                          "", " ", "x-y", "_", "Ord", "9", "Purchase  Order"};
  const char* texts[] = {"Order", "OrderLine", "a Purchase Order Line here", "Purchase Order.x", "a b a b a",
                         "x-y x - y", "_ 9 _9", " ", "", "ba b a", "Purchase  Order", "\"Order Line\"",
                         "purchase order", "Order\nLine"};
  for (const char* text : texts) EXPECT_EQ(named(names, text), named_by_each(names, text)) << text;
  EXPECT_EQ(named(names, "a Purchase Order Line"), (std::vector<uint32_t>{0, 1, 2, 3, 8}));
}

// Names and texts drawn from a few letters, spaces and punctuation, so that
// spaced names overlap, nest and share suffixes.
TEST(NamedElements, SweepAgreesWithTheRule) {
  std::mt19937 rng(80);
  std::string alphabet;
  auto draw = [&](size_t max) {
    std::string s;
    for (size_t n = rng() % (max + 1); n > 0; --n) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 400; ++round) {
    // Half the rounds in three letters only, where names nest most.
    alphabet = round % 2 ? "ab " : "ab _.\"A1";
    std::set<std::string> unique;
    for (int i = 0; i < 1 + static_cast<int>(rng() % 12); ++i) unique.insert(draw(5));
    std::vector<std::string> names(unique.begin(), unique.end());
    std::shuffle(names.begin(), names.end(), rng);
    for (int t = 0; t < 5; ++t) {
      const std::string text = draw(24);
      ASSERT_EQ(named(names, text), named_by_each(names, text)) << "round " << round << " text '" << text << "'";
    }
  }
}

// Long names over two letters and a space share long prefixes and suffixes,
// so the links run deep and a name ends inside another; some names repeat
// in one list (the later position answers, as a name filed twice did).
TEST(NamedElements, LongNestedNamesAgreeWithTheRule) {
  std::mt19937 rng(7205);
  auto draw = [&](size_t max) {
    std::string s;
    for (size_t n = rng() % (max + 1); n > 0; --n) s += "ab "[rng() % 3];
    return s;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> names;
    for (int i = 0; i < 1 + static_cast<int>(rng() % 30); ++i) {
      std::string name = draw(40);
      // Half the names are a block repeated: suffix links then point back
      // into the same name.
      if (rng() % 2) name = name.substr(0, 1 + name.size() / 4) + name.substr(0, 1 + name.size() / 4) + name;
      names.push_back(name);
    }
    std::set<std::string> seen;
    std::vector<std::string> distinct;
    for (const std::string& n : names)
      if (seen.insert(n).second) distinct.push_back(n);
    for (int t = 0; t < 5; ++t) {
      const std::string text = draw(300);
      ASSERT_EQ(named(distinct, text), named_by_each(distinct, text)) << "round " << round;
    }
  }
  // A name given twice answers at its later position.
  EXPECT_EQ(named({"a b", "x", "a b"}, "a b"), (std::vector<uint32_t>{2}));
}

// The associations of the model, drawn: entities and resources that share
// names (across namespaces too), names with spaces, long names, and
// policies whose texts name some of them. The reference tries every name of
// the name map against every policy's words and text.
TEST(NamedElements, ModelAssociationsAgreeWithEveryNameTried) {
  std::mt19937 rng(123);
  const std::vector<std::string> stems = {"Order", "Order Line", "Line", "Purchase Order", "Big Purchase Order Line",
                                          "a b", "b a b", "x_1",
                                          std::string(300, 'q') + " " + std::string(300, 'r'),
                                          std::string(300, 'q') + " " + std::string(299, 'r')};
  for (int round = 0; round < 60; ++round) {
    Graph g;
    for (int i = 0; i < 1 + static_cast<int>(rng() % 12); ++i) {
      const std::string& name = stems[rng() % stems.size()];
      const std::string ns = rng() % 2 ? "ns" : "other";
      if (rng() % 3) {
        (void)g.add_entity(Entity(name, ns));
      } else {
        (void)g.add_resource(Resource(name, Unit(), ns));
      }
    }
    for (int i = 0; i < 1 + static_cast<int>(rng() % 4); ++i) {
      std::string said;
      // Whole names and pieces of names, so that a text stops partway
      // along one name where another ends.
      for (int k = 0; k < 1 + static_cast<int>(rng() % 3); ++k) {
        const std::string& stem = stems[rng() % stems.size()];
        const size_t from = rng() % 2 ? 0 : rng() % stem.size();
        said += stem.substr(from, rng() % 2 ? std::string::npos : rng() % (stem.size() + 1)) + "-";
      }
      Expression e = Expression::binary(BinaryOp::Equal, Expression::variable(stems[rng() % 3]),
                                        Expression::literal(json::Value(said)));
      EXPECT_TRUE(g.add_policy(Policy("P" + std::to_string(i), "ns", std::move(e))));
    }
    std::map<std::string, std::string> name_elements;
    for (const Entity* e : entity_order(g))
      name_elements.try_emplace(e->name, archimate_id("Element", {"entity", e->ns, e->name}));
    for (const Resource* r : resource_order(g))
      name_elements.try_emplace(r->name, archimate_id("Element", {"resource", r->ns, r->name}));
    std::set<std::pair<std::string, std::string>> expected;
    for (const Policy* p : policy_order(g)) {
      const std::string text = to_text(p->expression);
      std::vector<std::string> names;
      for (const auto& [name, element] : name_elements) names.push_back(name);
      for (uint32_t i : named_by_each(names, text))
        expected.emplace(archimate_id("Element", {"requirement", p->ns, p->name}), name_elements[names[i]]);
    }
    auto m = ArchimateModel::from_graph(g, "m");
    ASSERT_TRUE(m);
    std::set<std::pair<std::string, std::string>> associated;
    for (const Relationship& r : m->relationships)
      if (r.source_type == ElementType::Requirement) associated.emplace(r.source, r.target);
    ASSERT_EQ(associated, expected) << "round " << round;
  }
}

// The bytes the heap holds for a finder over `n` spaced names of 400 bytes,
// per byte of the names.
double finder_bytes_per_name_byte(size_t n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  std::vector<std::string> names;
  for (size_t i = 0; i < n; ++i) {
    std::string name;
    for (int k = 0; k < 400; ++k) name += static_cast<char>('a' + rng() % 26);
    name[200] = ' ';
    names.push_back(std::move(name));
  }
  std::vector<std::string_view> views(names.begin(), names.end());
  auto held = [] {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
  };
  const double before = held();
  const NameFinder finder(views);
  const double after = held();
  EXPECT_GT(finder.states(), n * 390);  // a state for nearly every byte
  return (after - before) / (static_cast<double>(n) * 400);
}

// A node per byte, each with its own vector of children, held 60 to 80
// bytes per byte of the names; the flat arrays hold 13 and change.
TEST(NamedElements, FinderMemoryIsASmallMultipleOfTheNames) {
  const double small = finder_bytes_per_name_byte(250), large = finder_bytes_per_name_byte(1000);
  EXPECT_LE(small, 16.0) << small;
  EXPECT_LE(large, 16.0) << large;
}

uint64_t compared_exporting(size_t n) {
  Graph g;
  for (size_t i = 0; i < n; ++i) {
    Entity e("Entity" + std::to_string(i), "ns");
    EXPECT_TRUE(g.add_entity(e));
    Entity spaced("Desk " + std::to_string(i), "ns");
    EXPECT_TRUE(g.add_entity(spaced));
  }
  for (size_t i = 0; i < n; ++i) {
    // Each names one entity by word and one by its spaced name.
    Expression e = Expression::binary(BinaryOp::And, Expression::variable("Entity" + std::to_string(i)),
                                      Expression::literal(json::Value("at Desk " + std::to_string(n - 1 - i))));
    EXPECT_TRUE(g.add_policy(Policy("P" + std::to_string(i), "ns", std::move(e))));
  }
  SearchWork work;
  WorkTally::Tally tally(work);
  auto m = ArchimateModel::from_graph(g, "m");
  EXPECT_TRUE(m);
  if (m) EXPECT_GE(m->relationships.size(), 2 * n);
  return work.compared;
}

// Every policy tried against every name made this quadratic.
TEST(NamedElements, ExportWorkGrowsWithItsInput) {
  const uint64_t small = compared_exporting(300), large = compared_exporting(1200);
  EXPECT_GT(small, 0u);
  EXPECT_LE(large, small * 9 / 2) << small << " -> " << large;
}

}  // namespace
}  // namespace mq::projection::archimate
