/*
 * Renames flow and pattern subjects after their own statements: it gathers and sorts each one's
 * non-type statements, takes their stable_id, and rewrites every subject and object that used the
 * old name.
 */
#include "projection/rdf/subject_renaming.h"

#include <algorithm>
#include <map>
#include <string>

#include "support/digests.h"

namespace mq::projection::rdf {
namespace {

bool is_renamed_kind(std::string_view subject) {
  return subject.starts_with("qel:flow_") || subject.starts_with("qel:pattern_");
}

}  // namespace

void rename_flow_and_pattern_subjects(std::vector<kg::Triple>& triples) {
  std::map<std::string, std::vector<std::string>, std::less<>> texts;
  for (const kg::Triple& t : triples) {
    if (!is_renamed_kind(t.subject)) continue;
    // Indexing creates the entry even for a subject with only rdf:type triples, which then gets
    // the stable id of an empty list.
    std::vector<std::string>& list = texts[t.subject];
    if (t.predicate != "rdf:type") list.push_back(t.predicate + " " + t.object);
  }
  if (texts.empty()) return;
  std::map<std::string, std::string, std::less<>> renamed;
  for (auto& [subject, list] : texts) {
    std::sort(list.begin(), list.end());
    // Drops "qel:" and keeps the text up to the first underscore, so "qel:flow_7" yields kind
    // "flow".
    std::string_view kind = std::string_view(subject).substr(4);
    kind = kind.substr(0, kind.find('_'));
    // Two subjects of one kind with identical statements map to the same new name.
    renamed.emplace(subject, "qel:" + std::string(kind) + "_" + stable_id(list));
  }
  for (kg::Triple& t : triples) {
    if (auto it = renamed.find(t.subject); it != renamed.end()) t.subject = it->second;
    if (auto it = renamed.find(t.object); it != renamed.end()) t.object = it->second;
  }
}

}  // namespace mq::projection::rdf
