// The weighing of tied policies on drawn mixes of scores: which tied policies stay
// undominated, held to the rule weighing every pair; each of the two
// searches it races held on its own to the plain meaning of what it looks
// for; and the comparisons made, held to the number of policies.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "authority/held_score.h"
#include "authority/score_holders.h"
#include "authority/score_trie.h"
#include "authority/undominated.h"
#include "dominance_reference.h"
#include "support/search_work.h"

namespace mq::authority {
namespace {

using authority_test::undominated_by_every_pair;

// ------------------------------------------------------------ drawn mixes

// A score drawn as (dimension index, count) pairs.
using Drawn = std::vector<std::pair<size_t, int>>;

std::vector<size_t> k_of(std::mt19937& rng, size_t k, size_t of) {
  std::vector<size_t> all(of);
  std::iota(all.begin(), all.end(), size_t{0});
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(k);
  return all;
}

int one_or_two(std::mt19937& rng) { return 1 + static_cast<int>(rng() % 2); }

// Every dimension of 20 at 1, and k of them, drawn, at 2.
Drawn twos_on(std::mt19937& rng, size_t k) {
  Drawn s;
  for (size_t d = 0; d < 20; ++d) s.emplace_back(d, 1);
  for (size_t d : k_of(rng, k, 20)) s[d].second = 2;
  return s;
}

// k of 20 dimensions, drawn, each at 1 or 2.
Drawn held_on(std::mt19937& rng, size_t k) {
  Drawn s;
  for (size_t d : k_of(rng, k, 20)) s.emplace_back(d, one_or_two(rng));
  return s;
}

struct Mix {
  const char* name;
  size_t (*dimensions)(size_t n);
  Drawn (*draw)(std::mt19937& rng, size_t i, size_t n);
  // Whether the scores that could dominate one stay few as policies are
  // added. Among random few of many dimensions, those holding a score's
  // rarest dimension grow with the policies (about n * 6 / 70), and so
  // does reading them.
  bool few_could_dominate = true;
};

size_t twenty(size_t) { return 20; }

const Mix kMixes[] = {
    {"all 20, twos on 10 of 20 (equal sums)", twenty, [](std::mt19937& rng, size_t, size_t) { return twos_on(rng, 10); }},
    {"all 20, twos on 10 or 11 of 20", twenty,
     [](std::mt19937& rng, size_t, size_t) { return twos_on(rng, 10 + rng() % 2); }},
    {"all 20, each 1 or 2", twenty, [](std::mt19937& rng, size_t, size_t) { return held_on(rng, 20); }},
    {"10 of 20, each 1 or 2", twenty, [](std::mt19937& rng, size_t, size_t) { return held_on(rng, 10); }},
    {"11 of 20, each 1 or 2", twenty, [](std::mt19937& rng, size_t, size_t) { return held_on(rng, 11); }},
    {"10 or 11 of 20, each 1 or 2", twenty,
     [](std::mt19937& rng, size_t, size_t) { return held_on(rng, 10 + rng() % 2); }},
    {"nested: the first k of 20, each 1 or 2", twenty,
     [](std::mt19937& rng, size_t, size_t) {
       Drawn s;
       for (size_t d = 0, k = 1 + rng() % 20; d < k; ++d) s.emplace_back(d, one_or_two(rng));
       return s;
     }},
    {"equal: all 20 at 1", twenty,
     [](std::mt19937&, size_t, size_t) {
       Drawn s;
       for (size_t d = 0; d < 20; ++d) s.emplace_back(d, 1);
       return s;
     }},
    // Many dimensions, few held: each policy its own, 1 or 2, half of them
    // the next one's too, some a random one.
    {"own of n dimensions, some with the next", [](size_t n) { return n; },
     [](std::mt19937& rng, size_t i, size_t n) {
       Drawn s = {{i, one_or_two(rng)}};
       if (rng() % 2) s.emplace_back((i + 1) % n, 1);
       if (rng() % 4 == 0) s.emplace_back(rng() % n, 1);
       return s;
     }},
    // More dimensions than a node's 64 bits tell apart, a few each.
    {"3 to 6 of 70, each 1 to 3", [](size_t) -> size_t { return 70; },
     [](std::mt19937& rng, size_t, size_t) {
       Drawn s;
       for (size_t d : k_of(rng, 3 + rng() % 4, 70)) s.emplace_back(d, 1 + static_cast<int>(rng() % 3));
       return s;
     },
     false},
};

// A policy counting `count` on dimension d: the key d for 1, keys under d
// for more. A dimension drawn twice keeps its first count.
AuthorityPolicy scoring(const std::vector<std::string>& dims, const Drawn& drawn) {
  AuthorityPolicy p;
  for (const auto& [d, count] : drawn) {
    if (p.applies_to.entries.count(dims[d]) || p.applies_to.entries.count(dims[d] + ".k0")) continue;
    if (count == 1) p.applies_to.entries[dims[d]];
    else
      for (int k = 0; k < count; ++k) p.applies_to.entries[dims[d] + ".k" + std::to_string(k)];
  }
  return p;
}

struct Drawing {
  std::vector<std::string> dims;
  std::vector<AuthorityPolicy> policies;
  std::vector<const AuthorityPolicy*> tied;
};

Drawing draw(const Mix& mix, size_t n, unsigned seed) {
  Drawing out;
  for (size_t d = 0; d < mix.dimensions(n); ++d) out.dims.push_back("d" + std::to_string(d));
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i) out.policies.push_back(scoring(out.dims, mix.draw(rng, i, n)));
  for (const auto& p : out.policies) out.tied.push_back(&p);
  return out;
}

TEST(Undominated, DrawnMixesUndominatedAsByEveryPair) {
  for (const Mix& mix : kMixes)
    for (unsigned seed = 0; seed < 4; ++seed) {
      const Drawing d = draw(mix, 60 + 60 * seed, seed);
      ASSERT_EQ(undominated(d.tied, d.dims), undominated_by_every_pair(d.policies, d.dims))
          << mix.name << ", seed " << seed;
    }
}

// Few dimensions and counts from 0 to 3, with "condition" counting `when`
// entries: many dominate one another, many are equal.
TEST(Undominated, DenseScoresUndominatedAsByEveryPair) {
  std::mt19937 rng(86);
  const std::vector<std::string> names = {"a", "b", "c", "condition", "a.x", "e"};
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> dims(names.begin(), names.begin() + 1 + rng() % names.size());
    std::vector<AuthorityPolicy> policies(2 + rng() % 150);
    for (auto& p : policies) {
      for (const auto& d : dims)
        for (int k = static_cast<int>(rng() % 4); k > 0; --k) p.applies_to.entries[d + ".k" + std::to_string(k)];
      if (rng() % 2) {
        p.when.emplace();
        for (int k = static_cast<int>(rng() % 3); k > 0; --k) p.when->entries["w" + std::to_string(k)];
      }
    }
    std::vector<const AuthorityPolicy*> tied;
    for (const auto& p : policies) tied.push_back(&p);
    ASSERT_EQ(undominated(tied, dims), undominated_by_every_pair(policies, dims)) << "round " << round;
  }
}

// ------------------------------------------------------------ each search alone

// What either search looks for, as it reads: a score of a larger sum that
// counts at least the query's on each of the query's dimensions.
bool any_above(const std::vector<HeldScore>& scores, const HeldScore& query) {
  auto count_of = [](const HeldScore& s, uint32_t dim) -> int64_t {
    for (const auto& [d, c] : s)
      if (d == dim) return c;
    return 0;
  };
  for (const HeldScore& x : scores) {
    bool at_least = sum_of(x) > sum_of(query);
    for (const auto& [d, c] : query) at_least = at_least && count_of(x, d) >= c;
    if (at_least) return true;
  }
  return false;
}

HeldScore drawn_score(std::mt19937& rng, uint32_t dims) {
  HeldScore s;
  for (uint32_t d = 0; d < dims; ++d)
    if (rng() % 3 == 0 || dims <= 4) {
      const auto count = static_cast<int64_t>(rng() % 4);
      if (count > 0) s.emplace_back(d, count);
    }
  return s;
}

template <class Search, class... Query>
bool run_alone(Search& search, const Query&... query) {
  search.begin(query...);
  SearchState s;
  while ((s = search.step()) == SearchState::Searching) {
  }
  return s == SearchState::Found;
}

TEST(Undominated, EachSearchAloneFindsWhatItLooksFor) {
  std::mt19937 rng(87);
  for (int round = 0; round < 400; ++round) {
    const uint32_t dims = std::vector<uint32_t>{1, 3, 8, 20, 70}[rng() % 5];
    std::vector<HeldScore> scores(rng() % 120);
    for (auto& s : scores) s = drawn_score(rng, dims);
    std::sort(scores.begin(), scores.end());
    scores.erase(std::unique(scores.begin(), scores.end()), scores.end());
    std::vector<const HeldScore*> listed;
    std::vector<int64_t> sums;
    for (const auto& s : scores) {
      listed.push_back(&s);
      sums.push_back(sum_of(s));
    }
    const ScoreTrie trie(listed, sums);
    const ScoreHolders lists(dims, listed, sums);
    ScoreTrie::Search in_trie(trie);
    ScoreHolders::Scan in_lists(lists);
    // The lists are asked of their own scores; the trie of any.
    for (uint32_t k = 0; k < scores.size(); ++k) {
      const bool want = any_above(scores, scores[k]);
      ASSERT_EQ(run_alone(in_trie, scores[k], sums[k]), want) << "trie, round " << round;
      ASSERT_EQ(run_alone(in_lists, k), want) << "lists, round " << round;
    }
    for (int q = 0; q < 30; ++q) {
      const HeldScore query = drawn_score(rng, dims);
      ASSERT_EQ(run_alone(in_trie, query, sum_of(query)), any_above(scores, query)) << "trie, round " << round;
    }
  }
}

// ------------------------------------------------------------ work

uint64_t compared(const Mix& mix, size_t n) {
  const Drawing d = draw(mix, n, 5);
  SearchWork work;
  WorkTally::Tally tally(work);
  undominated(d.tied, d.dims);
  return work.compared;
}

// Each score weighed against every other of its support, or against every
// undominated one of no smaller sum, made the mixes holding every dimension
// quadratic; the lists read alone made them quadratic too, and the trie
// read alone those of many dimensions. A fourfold input may cost up to
// eightfold here, between linear (4) and quadratic (16): the paths a trie
// walks lengthen a little as its scores grow.
TEST(Undominated, ComparisonsGrowWithThePolicies) {
  for (const Mix& mix : kMixes) {
    if (!mix.few_could_dominate) continue;
    const uint64_t small = compared(mix, 1000), large = compared(mix, 4000);
    EXPECT_LE(large, small * 8) << mix.name << ": " << small << " -> " << large;
  }
}

}  // namespace
}  // namespace mq::authority
