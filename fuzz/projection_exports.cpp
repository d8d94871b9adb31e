// Model text in every standards export: names taken from the input become
// entities, roles and resources joined by flows; the RDF, BPMN, CMMN and
// ArchiMate exports must succeed, Turtle literals must unescape to the
// names, local names must stay within their safe alphabet, no XML export
// may carry a character XML 1.0 forbids, and a base IRI is refused or stays
// one IRI term.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "projection/archimate/export.h"
#include "projection/bpmn/export.h"
#include "projection/cmmn/export.h"
#include "projection/comment_text.h"
#include "projection/turtle_terms.h"
#include "projection/rdf/export.h"
#include "support/decimal.h"
#include "support/unicode.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// The Turtle escape must read back to the name. The local name may hold letters, digits, '_' and
// '%' anywhere, and '-' or '.' only after the first character; '.' may not come last. So "a.b"
// passes, while ".a" and "a." fail.
void check_terms(std::string_view name) {
  using namespace mq::projection::kg;
  if (unescape_turtle_string(turtle_escape(name)) != name) fail("turtle escape does not round-trip", name);
  std::string local = percent_encode_local_name(name);
  for (size_t i = 0; i < local.size(); ++i) {
    char c = local[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '%' ||
              ((c == '-' || c == '.') && i > 0) ;
    if (!ok || (c == '.' && i + 1 == local.size())) fail("unsafe local name", local);
  }
}

void check_xml(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // Tab, LF and CR are the only bytes below 0x20 allowed.
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') fail("forbidden control character in XML", text);
    // EF BF BE and EF BF BF are the UTF-8 forms of U+FFFE and U+FFFF; masking the third byte with
    // 0xFE matches both.
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      fail("U+FFFE or U+FFFF in XML", text);
    }
  }
}

// The base IRI was refused, or each banner value stayed on its comment line
// and the IRI holds nothing that could leave the "<...>" it is written in.
void check_rdf_with_base(const mq::Graph& g, std::string_view ref, const std::string& base) {
  // A separate in-memory sink keeps this export's files apart from the ones checked in the main
  // run.
  mq::projection::ArtifactMap files;
  mq::projection::ArtifactSink sink = mq::projection::ArtifactSink::in_memory("", files);
  // A refused base IRI is an accepted outcome, so the checks below run only when the export
  // succeeds.
  if (!mq::projection::rdf::export_rdf_projection(g, {ref, std::string(ref), base}, sink)) return;
  const std::string& owl = files["ontology.owl.ttl"];
  // The banner is the text before the first blank line. It may hold at most one newline, and no
  // other code point that breaks a comment line.
  const std::string_view banner = std::string_view(owl).substr(0, owl.find("\n\n"));
  for (size_t pos = 0, lines = 0; pos < banner.size();) {
    size_t len = 0;
    const char32_t cp = mq::unicode::decode_at(banner, pos, len);
    pos += len;
    if ((cp == U'\n' && ++lines > 1) || (cp != U'\n' && mq::projection::breaks_comment_line(cp))) {
      fail("banner value left its line", banner);
    }
  }
  for (char c : base) {
    // Control bytes, space and these characters cannot appear raw inside "<...>".
    if (static_cast<unsigned char>(c) <= 0x20 || std::string_view("<>\"{}|\\^`").find(c) != std::string_view::npos) {
      fail("base IRI accepted with a character that leaves its term", base);
    }
  }
  // Two things every IRI holds, whatever else its grammar says.
  if (std::count(base.begin(), base.end(), '#') > 1) fail("base IRI accepted with a second '#'", base);
  // Each '%' needs two hex digits after it: "a%2F" passes, and "a%2" fails because pct+2 reaches
  // the size.
  for (size_t pct = base.find('%'); pct != std::string::npos; pct = base.find('%', pct + 1)) {
    if (pct + 2 >= base.size() || !std::isxdigit(static_cast<unsigned char>(base[pct + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(base[pct + 2]))) {
      fail("base IRI accepted with a '%' not followed by two hex digits", base);
    }
  }
  // The accepted base must appear unchanged as the qel prefix IRI.
  if (owl.find("@prefix qel: <" + base + "> .\n") == std::string::npos) fail("base IRI not written", base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names;
  size_t start = 0;
  // Names are split the same way as in the other export fuzzer, but up to 16 are taken; the list
  // is never empty.
  while (start <= input.size() && names.size() < 16) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    names.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  for (const std::string& n : names) check_terms(n);

  mq::Graph g;
  mq::Resource resource(names[0], mq::Unit(), "fuzz");
  (void)g.add_resource(resource);
  std::vector<mq::Uuid> entities;
  for (const std::string& n : names) {
    mq::Entity e(n, "fuzz");
    if (g.add_entity(e)) entities.push_back(e.id);
    mq::Role r(n, "fuzz");
    // The role is bound to the most recently accepted entity, which is the one from the same name
    // if that entity was added.
    if (g.add_role(r) && !entities.empty()) (void)g.bind_role(entities.back(), r.id);
  }
  // The target is (i*7+1) mod count. With 3 entities, i=0 goes to 1 and i=1 goes to 2. The amounts
  // i+1 are always positive.
  for (size_t i = 0; i + 1 < entities.size(); ++i) {
    (void)g.add_flow(mq::Flow(resource.id, entities[i], entities[(i * 7 + 1) % entities.size()],
                              mq::Decimal::from_i64(static_cast<int64_t>(i) + 1)));
  }

  mq::projection::ArtifactMap files;
  mq::projection::ArtifactSink sink = mq::projection::ArtifactSink::in_memory("", files);
  std::string ref = names.back();
  // No base IRI here, so this export must always succeed. A base taken from the input is tested
  // separately below with names[0].
  if (!mq::projection::rdf::export_rdf_projection(g, {ref, std::string("t"), std::nullopt}, sink)) {
    fail("RDF export failed", ref);
  }
  if (!mq::projection::bpmn::export_bpmn(g, {ref, std::string("t")}, sink)) fail("BPMN export failed", ref);
  if (!mq::projection::cmmn::export_cmmn(g, {ref, std::string("t")}, sink)) fail("CMMN export failed", ref);
  if (!mq::projection::archimate::export_archimate(g, {ref, std::string("t")}, sink)) {
    fail("ArchiMate export failed", ref);
  }
  // The XML check runs on all three XML files written by the BPMN, CMMN and ArchiMate exports.
  for (const char* xml : {"model.bpmn", "model.cmmn", "model.xml"}) check_xml(files[xml]);
  check_rdf_with_base(g, ref, names[0]);
  return 0;
}
