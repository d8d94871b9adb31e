// The selecting patterns of a registry filed by the literal text a path
// must hold for each to select it: text that begins the path, or, for a
// pattern that begins with "**/", text that the path holds from the start
// of one of its components on.
//
// Each kind is one sorted list of texts in one arena of their bytes, so the
// index costs the prefixes' own bytes and twelve bytes per pattern (a tree
// with a node per byte cost some eighty bytes per prefix byte). The texts
// that begin a path are found a byte at a time, each byte narrowing the run
// of texts that begin alike by two binary searches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mq::registry {

class PrefixIndex {
 public:
  // `pattern` selects only paths that begin with `text`.
  void add_path(std::string_view text, uint32_t pattern) { paths_.add(text, pattern); }
  // `pattern` selects only paths that hold `text` from the start of one of
  // their components on.
  void add_at_component(std::string_view text, uint32_t pattern) { at_components_.add(text, pattern); }
  // Ends the additions: the index answers only after it.
  void seal() {
    paths_.seal();
    at_components_.seal();
  }

  // The patterns that could select `path`, ascending, each once.
  void candidates(std::string_view path, std::vector<uint32_t>& out) const;

  // The bytes the index holds.
  size_t bytes() const { return paths_.bytes() + at_components_.bytes(); }

 private:
  class SortedTexts {
   public:
    void add(std::string_view text, uint32_t pattern);
    void seal();
    // Appends the patterns of the empty text when `with_empty`, then those
    // of every nonempty text that begins `text`.
    void beginning(std::string_view text, bool with_empty, std::vector<uint32_t>& out) const;
    size_t bytes() const { return arena_.capacity() + texts_.capacity() * sizeof(Text); }

   private:
    struct Text {
      uint32_t at;  // in arena_
      uint32_t size;
      uint32_t pattern;
    };
    std::string_view view(const Text& t) const { return std::string_view(arena_).substr(t.at, t.size); }
    std::string arena_;
    std::vector<Text> texts_;  // by text, then pattern, once sealed
  };

  SortedTexts paths_;
  SortedTexts at_components_;
};

}  // namespace mq::registry
