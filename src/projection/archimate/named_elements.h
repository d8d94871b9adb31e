// Which element names a requirement's text names. A name of word characters
// (ASCII letters, digits, "_") names the text when it is one of the text's
// words, its maximal runs of word characters; a name holding a space, when
// it occurs anywhere in the text; any other name never does. Words are found
// by a lookup each, spaced names by one pass over the text through an
// automaton of all of them, so a text costs its length and the names it
// names, however many names there are.
//
// The automaton is the tree of the spaced names' bytes, a state per
// distinct prefix, held in four flat arrays of 13 bytes a state in all (a
// node with a vector of children of its own costs 60 to 80). States are
// numbered breadth first, children in byte order, so a state's children
// are one run of numbers, a depth is one run too, and the links of a depth
// are made in one sweep along it. The names are viewed, not copied.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "support/hash_tables.h"

namespace mq::projection::archimate {

class NameFinder {
 public:
  // `names` outlive the finder; each is given once.
  explicit NameFinder(const std::vector<std::string_view>& names);

  // The positions in `names` of the names `text` names, ascending, each once.
  std::vector<uint32_t> named_in(std::string_view text) const;

  // The states of the spaced names' automaton, the start included.
  size_t states() const { return byte_.size(); }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  void add_states(const std::vector<std::pair<std::string_view, uint32_t>>& sorted);
  // The state one byte `c` below `state`, or kNone.
  uint32_t child(uint32_t state, unsigned char c) const;
  uint32_t step(uint32_t state, unsigned char c) const;
  uint32_t name_at(uint32_t state) const;

  TextViewMap<uint32_t> words_;  // a name of word characters -> its position

  // Per state, by number; 0 is the start.
  std::vector<unsigned char> byte_;  // the byte that leads into it
  std::vector<uint32_t> first_;      // its first child; its children end where the next state's begin
  std::vector<uint32_t> fail_;       // the longest proper suffix that is a state
  std::vector<uint32_t> output_;     // the longest suffix (this state included) that ends a name
  // The states that end a name, ascending, and the name of each.
  std::vector<uint32_t> ends_, end_names_;
  // The start's child on each byte (kNone where none): a text's steps and
  // the links' searches end at the start more often than anywhere.
  std::array<uint32_t, 256> from_start_{};
};

}  // namespace mq::projection::archimate
