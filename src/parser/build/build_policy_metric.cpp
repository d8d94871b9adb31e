// Policy and Metric declarations: the declarations whose body is an
// expression.
#include "parser/build/build_declarations.h"
#include "parser/build/build_expression.h"
#include "parser/build/build_readers.h"
#include "support/unicode.h"

namespace mq::ast {

// The name is the first token's raw text. Metadata tokens are taken in any order until the first
// expression, which ends the declaration; tokens after it are never read.
Result<Declaration> build_policy_decl(const Token& t) {
  Cursor c(t);
  auto name = c.next();
  if (!name) return fail_grammar("Expected policy name");
  PolicyMetadata meta;
  std::optional<std::string> version;
  while (auto k = c.next()) {
    switch (k->rule()) {
      // Kind and modality words are matched without regard to case, so "Constraint" and
      // "CONSTRAINT" both give PolicyKind::Constraint; an unknown word fails with its original
      // spelling.
      case GrammarRule::policy_kind: {
        std::string w = unicode::to_lower(k->text());
        if (w == "constraint") meta.kind = PolicyKind::Constraint;
        else if (w == "derivation") meta.kind = PolicyKind::Derivation;
        else if (w == "obligation") meta.kind = PolicyKind::Obligation;
        else return fail_grammar("Unknown policy kind: " + std::string(k->text()));
        break;
      }
      case GrammarRule::policy_modality: {
        std::string w = unicode::to_lower(k->text());
        if (w == "obligation") meta.modality = Modality::Obligation;
        else if (w == "prohibition") meta.modality = Modality::Prohibition;
        else if (w == "permission") meta.modality = Modality::Permission;
        else return fail_grammar("Unknown policy modality: " + std::string(k->text()));
        break;
      }
      case GrammarRule::number: {
        // The priority goes through parse_number, so it must fit int32_t; "2147483648" fails as an
        // invalid quantity rather than a grammar error.
        MQ_TRY(p, parse_number(*k));
        meta.priority = p;
        break;
      }
      case GrammarRule::policy_annotation: {
        auto parts = k->children();
        if (parts.empty()) return fail_grammar("Expected annotation name");
        if (parts.size() < 2) return fail_grammar("Expected annotation value");
        // Only rationale and tags are accepted, with the key matched without regard to case; any
        // other key fails.
        std::string key = unicode::to_lower(parts[0].text());
        if (key == "rationale") {
          MQ_TRY(r, unescape_string_literal(parts[1]));
          meta.rationale = std::move(r);
        } else if (key == "tags") {
          // Tags come either as a string array, whose non-literal children are skipped, or as one
          // literal. Repeated tags annotations append to the same list.
          if (parts[1].rule() == GrammarRule::string_array) {
            for (const Token& s : parts[1].children()) {
              if (s.rule() != GrammarRule::string_literal) continue;
              MQ_TRY(tag, unescape_string_literal(s));
              meta.tags.push_back(std::move(tag));
            }
          } else {
            MQ_TRY(tag, unescape_string_literal(parts[1]));
            meta.tags.push_back(std::move(tag));
          }
        } else {
          return fail_grammar("Unknown policy annotation: " + key);
        }
        break;
      }
      case GrammarRule::version:
        version = std::string(k->text());
        break;
      case GrammarRule::expression: {
        MQ_TRY(e, build_expression(*k));
        Box<PolicyMetadata> kept;
        // The metadata is boxed only when meta.empty() is false; otherwise the declaration carries
        // an empty box.
        if (!meta.empty()) kept = Box<PolicyMetadata>(std::move(meta));
        return Declaration(PolicyDecl{std::string(name->text()), std::move(version), std::move(kept), std::move(e)});
      }
      default:
        break;
    }
  }
  // Reached when the tokens run out before any expression appears.
  return fail_grammar("Policy missing expression");
}

namespace {

// The count and unit of a refresh interval or window, as whole seconds.
Result<Duration> duration_of(const std::vector<Token>& parts, const char* missing_value, const char* missing_unit) {
  // parts[0] is the annotation key, parts[1] the count and parts[2] the unit literal. The count is
  // read as int64_t, and parse_duration_unit, which is also given parts[2], turns the count and
  // unit into seconds.
  if (parts.size() < 2) return fail_grammar(missing_value);
  MQ_TRY(count, parse_integer(parts[1]));
  if (parts.size() < 3) return fail_grammar(missing_unit);
  MQ_TRY(unit, unescape_string_literal(parts[2]));
  MQ_TRY(seconds, parse_duration_unit(count, unit, parts[2]));
  return Duration::from_seconds(seconds);
}

}  // namespace

// Annotations may come before or after the expression. The expression token is only kept here and
// built after every annotation, so annotation errors are reported first, and a later expression
// token replaces an earlier one.
Result<Declaration> build_metric_decl(const Token& t) {
  Cursor c(t);
  MQ_TRY(name, read_next(c, build_name, "Expected metric name"));
  MetricMetadata meta;
  std::optional<Token> expression;
  while (auto k = c.next()) {
    if (k->rule() == GrammarRule::expression) {
      expression = *k;
      continue;
    }
    // Tokens that are neither an expression nor a metric annotation are skipped.
    if (k->rule() != GrammarRule::metric_annotation) continue;
    auto parts = k->children();
    if (parts.empty()) return fail_grammar("Expected annotation key");
    switch (parts[0].rule()) {
      case GrammarRule::ma_refresh_interval: {
        MQ_TRY(d, duration_of(parts, "Expected refresh interval value", "Expected refresh interval unit"));
        // A repeated annotation of the same kind overwrites the earlier value, as in every case
        // below.
        meta.refresh_interval = d;
        break;
      }
      case GrammarRule::ma_window: {
        MQ_TRY(d, duration_of(parts, "Expected window value", "Expected window unit"));
        meta.window = d;
        break;
      }
      case GrammarRule::ma_unit: {
        if (parts.size() < 2) return fail_grammar("Expected unit");
        MQ_TRY(u, unescape_string_literal(parts[1]));
        meta.unit = std::move(u);
        break;
      }
      case GrammarRule::ma_threshold: {
        if (parts.size() < 2) return fail_grammar("Expected threshold value");
        MQ_TRY(d, parse_decimal(parts[1]));
        meta.threshold = d;
        break;
      }
      case GrammarRule::ma_target: {
        if (parts.size() < 2) return fail_grammar("Expected target value");
        MQ_TRY(d, parse_decimal(parts[1]));
        meta.target = d;
        break;
      }
      case GrammarRule::ma_severity: {
        if (parts.size() < 2) return fail_grammar("Expected severity");
        MQ_TRY(s, unescape_string_literal(parts[1]));
        // Severity is an unescaped literal matched without regard to case; the error quotes the
        // unescaped text and its line:column.
        std::string w = ascii_lower(s);
        if (w == "info") meta.severity = MetricSeverity::Info;
        else if (w == "warning") meta.severity = MetricSeverity::Warning;
        else if (w == "error") meta.severity = MetricSeverity::Error;
        else if (w == "critical") meta.severity = MetricSeverity::Critical;
        else {
          return fail_grammar("Unknown severity '" + s + "' at " + std::to_string(parts[1].line()) + ":" +
                              std::to_string(parts[1].column()) +
                              " (expected one of: info, warning, error, critical)");
        }
        break;
      }
      // Any other annotation key fails, and the error gives its text and position.
      default:
        return fail_grammar("Unknown metric annotation '" + std::string(parts[0].text()) + "' at " +
                            std::to_string(parts[0].line()) + ":" + std::to_string(parts[0].column()));
    }
  }
  if (!expression) return fail_grammar("Expected metric expression");
  MQ_TRY(e, build_expression(*expression));
  // Unlike a policy, a metric always carries its metadata box, even when no annotation set
  // anything.
  return Declaration(MetricDecl{std::move(name), std::move(e), Box<MetricMetadata>(std::move(meta))});
}

}  // namespace mq::ast
