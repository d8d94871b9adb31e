#include "projection/archimate/named_elements.h"

#include <algorithm>

#include "support/search_work.h"

namespace mq::projection::archimate {

namespace {

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool all_word(std::string_view s) { return std::all_of(s.begin(), s.end(), word_char); }

}  // namespace

NameFinder::NameFinder(const std::vector<std::string_view>& names) {
  for (uint32_t i = 0; i < names.size(); ++i) {
    std::string_view name = names[i];
    if (!name.empty() && all_word(name)) {
      words_.try_emplace(name, i);
      continue;
    }
    if (name.find(' ') == std::string_view::npos) continue;  // names nothing
    const uint32_t end = states_.insert(name);
    states_[end].name = i;
  }
  // Breadth first, so that every suffix is finished before the states that
  // lean on it.
  std::vector<uint32_t> queue;
  for (const auto& [c, s] : states_.children(0)) queue.push_back(s);
  for (size_t q = 0; q < queue.size(); ++q) {
    const uint32_t s = queue[q];
    State& state = states_[s];
    state.output = state.name != kNone ? s : states_[state.fail].output;
    for (const auto& [c, to] : states_.children(s)) {
      states_[to].fail = step(state.fail, c);  // the start's children keep 0
      queue.push_back(to);
    }
  }
}

uint32_t NameFinder::step(uint32_t state, unsigned char c) const {
  for (;;) {
    const uint32_t to = states_.child(state, c);
    if (to != ByteTrie<State>::kNone) return to;
    if (state == 0) return 0;
    state = states_[state].fail;
  }
}

std::vector<uint32_t> NameFinder::named_in(std::string_view text) const {
  std::vector<uint32_t> found;
  if (!words_.empty()) {
    for (size_t i = 0; i < text.size();) {
      if (!word_char(text[i])) {
        ++i;
        continue;
      }
      const size_t start = i;
      while (i < text.size() && word_char(text[i])) ++i;
      SearchWork::compare();
      if (auto at = words_.find(text.substr(start, i - start)); at != words_.end()) found.push_back(at->second);
    }
  }
  if (states_.size() > 1) {
    // A state whose names were reported has had its whole chain of shorter
    // names reported too, so each chain is walked once per text.
    NumberMap<uint32_t, bool> reported;
    uint32_t at = 0;
    SearchWork::visit(text.size());
    for (char ch : text) {
      at = step(at, static_cast<unsigned char>(ch));
      for (uint32_t out = states_[at].output; out != kNone; out = states_[states_[out].fail].output) {
        if (!reported.try_emplace(out, true).second) break;
        SearchWork::compare();
        found.push_back(states_[out].name);
      }
    }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

}  // namespace mq::projection::archimate
