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
  std::vector<std::pair<std::string_view, uint32_t>> spaced;
  for (uint32_t i = 0; i < names.size(); ++i) {
    std::string_view name = names[i];
    if (!name.empty() && all_word(name)) {
      words_.try_emplace(name, i);
    } else if (name.find(' ') != std::string_view::npos) {
      spaced.emplace_back(name, i);
    }  // any other name names nothing
  }
  // By bytes (a view compares them unsigned), so that the names below each
  // prefix are one run, shorter ones first.
  std::sort(spaced.begin(), spaced.end());
  add_states(spaced);
}

void NameFinder::add_states(const std::vector<std::pair<std::string_view, uint32_t>>& sorted) {
  // At most a state per byte of the names: room for that once, rather than
  // growing by doubling past it.
  size_t bytes = 1;
  for (const auto& [name, position] : sorted) bytes += name.size();
  byte_.reserve(bytes);
  first_.reserve(bytes + 1);
  fail_.reserve(bytes);
  output_.reserve(bytes);
  byte_.assign(1, 0);
  fail_.assign(1, 0);
  output_.assign(1, kNone);

  // A state of one depth, its parent and the run of sorted names below it.
  struct Span {
    uint32_t state, parent, begin, end;
  };
  std::vector<Span> depth{{0, 0, 0, static_cast<uint32_t>(sorted.size())}}, deeper;
  for (size_t d = 0; !depth.empty(); ++d) {
    // The next depth's states, numbered in order: each state's children in
    // byte order, after those of the states before it.
    deeper.clear();
    for (size_t k = 0; k < depth.size(); ++k) {
      const Span& span = depth[k];
      // The names lie wherever their owners keep them: ask for a later
      // span's byte early, so that the reads of one depth overlap.
      if (k + 16 < depth.size()) {
        const std::string_view ahead = sorted[depth[k + 16].begin].first;
        __builtin_prefetch(ahead.data() + std::min(d, ahead.size() - 1));
      }
      first_.push_back(static_cast<uint32_t>(byte_.size()));  // states come in number order
      uint32_t i = span.begin;
      while (i < span.end && sorted[i].first.size() == d) ++i;  // ended at this state
      while (i < span.end) {
        const char c = sorted[i].first[d];
        uint32_t j = i + 1;
        while (j < span.end && sorted[j].first[d] == c) ++j;
        const auto state = static_cast<uint32_t>(byte_.size());
        byte_.push_back(static_cast<unsigned char>(c));
        fail_.push_back(0);
        output_.push_back(kNone);
        // Of the names below, the one that ends here sorts first; a name
        // given twice keeps its last position.
        uint32_t ending = i;
        while (ending < j && sorted[ending].first.size() == d + 1) {
          if (ending == i) {
            output_.back() = state;
            ends_.push_back(state);
            end_names_.push_back(sorted[ending].second);
          } else {
            end_names_.back() = sorted[ending].second;
          }
          ++ending;
        }
        deeper.push_back({state, span.state, i, j});
        i = j;
      }
    }
    if (d == 0) {
      from_start_.fill(kNone);
      for (const Span& span : deeper) from_start_[byte_[span.state]] = span.state;
    }
    // Their links, from links of shallower states only, all made by now.
    for (const Span& span : deeper) {
      if (d > 0) fail_[span.state] = step(fail_[span.parent], byte_[span.state]);
      if (output_[span.state] == kNone) output_[span.state] = output_[fail_[span.state]];
    }
    std::swap(depth, deeper);
  }
  first_.push_back(static_cast<uint32_t>(byte_.size()));
}

uint32_t NameFinder::child(uint32_t state, unsigned char c) const {
  if (state == 0) return from_start_[c];
  const uint32_t begin = first_[state], end = first_[state + 1];
  if (end - begin == 1) return byte_[begin] == c ? begin : kNone;
  if (begin == end) return kNone;
  // A search without branches on the bytes: a state's children are met in
  // no order a predictor could learn.
  const unsigned char* at = byte_.data() + begin;
  for (uint32_t n = end - begin; n > 1;) {
    const uint32_t half = n / 2;
    at = at[half] <= c ? at + half : at;
    n -= half;
  }
  return *at == c ? static_cast<uint32_t>(at - byte_.data()) : kNone;
}

uint32_t NameFinder::step(uint32_t state, unsigned char c) const {
  for (;;) {
    const uint32_t to = child(state, c);
    if (to != kNone) return to;
    if (state == 0) return 0;
    state = fail_[state];
  }
}

uint32_t NameFinder::name_at(uint32_t state) const {
  return end_names_[std::lower_bound(ends_.begin(), ends_.end(), state) - ends_.begin()];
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
  if (byte_.size() > 1) {
    // A state whose names were reported has had its whole chain of shorter
    // names reported too, so each chain is walked once per text.
    NumberMap<uint32_t, bool> reported;
    uint32_t at = 0;
    SearchWork::visit(text.size());
    for (char ch : text) {
      at = step(at, static_cast<unsigned char>(ch));
      for (uint32_t out = output_[at]; out != kNone; out = output_[fail_[out]]) {
        if (!reported.try_emplace(out, true).second) break;
        SearchWork::compare();
        found.push_back(name_at(out));
      }
    }
  }
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

}  // namespace mq::projection::archimate
