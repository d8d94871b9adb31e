// Which element names a requirement's text names. A name of word characters
// (ASCII letters, digits, "_") names the text when it is one of the text's
// words, its maximal runs of word characters; a name holding a space, when
// it occurs anywhere in the text; any other name never does. Words are found
// by a lookup each, spaced names by one pass over the text through an
// automaton of all of them, so a text costs its length and the names it
// names, however many names there are.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/byte_trie.h"
#include "support/hash_tables.h"

namespace mq::projection::archimate {

class NameFinder {
 public:
  // `names` outlive the finder; each is given once.
  explicit NameFinder(const std::vector<std::string_view>& names);

  // The positions in `names` of the names `text` names, ascending, each once.
  std::vector<uint32_t> named_in(std::string_view text) const;

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  struct State {
    uint32_t fail = 0;       // the longest proper suffix that is a state
    uint32_t output = kNone; // the longest suffix (this state included) that ends a name
    uint32_t name = kNone;   // the name that ends exactly here
  };

  uint32_t step(uint32_t state, unsigned char c) const;

  TextViewMap<uint32_t> words_;  // a name of word characters -> its position
  ByteTrie<State> states_;       // the spaced names' automaton; 0 is the start
};

}  // namespace mq::projection::archimate
