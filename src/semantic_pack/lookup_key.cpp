/*
 * Turns raw text into the lookup key used to match concept ids, canonical names, aliases and
 * mapping-rule terms.
 */
#include "semantic_pack/lookup_key.h"

#include "support/unicode.h"

namespace mq::pack {

std::string normalize_lookup_key(std::string_view text) {
  std::string composed = unicode::nfc(text);
  std::string joined;
  joined.reserve(composed.size());
  bool pending_blank = false;
  // decode_at reports the byte length of each code point in len, so a multi-byte character is
  // copied whole. For example, "  Net\tRevenue " becomes "Net Revenue" before lower-casing.
  for (size_t pos = 0; pos < composed.size();) {
    size_t len = 1;
    char32_t cp = unicode::decode_at(composed, pos, len);
    if (unicode::is_white_space(cp)) {
      // A blank is owed only after some text is kept. This drops leading white space, and since a
      // blank is written only before the next kept character, trailing white space is dropped too.
      pending_blank = !joined.empty();
    } else {
      if (pending_blank) joined.push_back(' ');
      pending_blank = false;
      joined.append(composed, pos, len);
    }
    pos += len;
  }
  return unicode::to_lower(joined);
}

}  // namespace mq::pack
