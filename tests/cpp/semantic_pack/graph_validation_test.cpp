/*
 * Tests validate_graph_with_pack, which takes pack text, a source name and options text and
 * returns a result document as JSON text. The run helper parses that text back into a
 * SemanticValidationResult so each case can check status, diagnostics and hashes. The cases cover
 * how the mode turns findings into a status, the exact written form and order of diagnostics, how
 * argument errors are classed, and the signature gate, which blocks a run and hides the pack's
 * other findings.
 */
#include "semantic_pack/graph_validation.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "semantic_pack/signing.h"
#include "support/ed25519.h"

namespace mq::pack {
namespace {

using testing::concept_json;
using testing::pack_json;

// Records a failure instead of aborting when the call or the parse fails, then returns a default
// result so a loop over cases keeps running.
SemanticValidationResult run(const std::string& pack_text, const std::string& options, const std::string& source = "model.qel") {
  auto text = validate_graph_with_pack(pack_text, source, options);
  EXPECT_TRUE(text) << text.error().message();
  auto r = SemanticValidationResult::read_json(text ? *text : "");
  EXPECT_TRUE(r);
  return r ? *r : SemanticValidationResult{};
}

// Builds options text with a mode only; for example, mode("warn") gives {"mode":"warn"}.
std::string mode(const char* m) { return std::string(R"({"mode":")") + m + "\"}"; }

TEST(GraphValidation, StatusByMode) {
  using S = SemanticValidationStatus;
  const std::string clean = pack_json();
  // An empty owner gives findings that warn mode reports as Unknown and strict mode as Failed, so
  // they behave as warnings.
  const std::string warnings = pack_json({{"concepts", "[" + concept_json("c1", "A", "active", "t", "") + "]"}});
  // Two concepts that share id c1 give a finding that fails both warn and strict, so it behaves as
  // an error.
  const std::string errors = pack_json({{"concepts", "[" + concept_json("c1", "A") + "," + concept_json("c1", "B") + "]"}});
  // In the table, off gives Passed for all three packs.
  struct Case {
    const std::string* pack;
    const char* mode;
    S status;
  } cases[] = {
      {&clean, "off", S::Passed},     {&clean, "warn", S::Passed},     {&clean, "strict", S::Passed},
      {&warnings, "off", S::Passed},  {&warnings, "warn", S::Unknown}, {&warnings, "strict", S::Failed},
      {&errors, "off", S::Passed},    {&errors, "warn", S::Failed},    {&errors, "strict", S::Failed},
  };
  for (const auto& c : cases) {
    SemanticValidationResult r = run(*c.pack, mode(c.mode));
    EXPECT_EQ(r.status, c.status) << *c.pack << c.mode;
    // Only the clean pack has no diagnostics, even in off mode, so findings are still listed when
    // the status is Passed.
    EXPECT_EQ(r.diagnostics.empty(), c.pack == &clean);
    EXPECT_TRUE(r.input_hash.starts_with("sha256:"));
  }
}

TEST(GraphValidation, ResultDocument) {
  const std::string text = pack_json({{"schema_version", "\"0.2\""},
                                      {"concepts", "[" + concept_json("c1", "A", "active", "") + "]"}});
  // The same pack under two source names: the input hashes differ, so the source name feeds the
  // input hash.
  auto a = validate_graph_with_pack(text, "a.qel", "{}");
  auto b = validate_graph_with_pack(text, "b.qel", "{}");
  ASSERT_TRUE(a && b);
  SemanticValidationResult ra = *SemanticValidationResult::read_json(*a);
  SemanticValidationResult rb = *SemanticValidationResult::read_json(*b);
  EXPECT_NE(ra.input_hash, rb.input_hash);
  // Once the hashes are made equal, writing the parsed b must give a's text byte for byte, so
  // nothing else in the document depends on the source name.
  rb.input_hash = ra.input_hash;
  EXPECT_EQ(rb.to_json(), *a);
  // An empty definition text gives MissingDefinition and schema_version "0.2" gives
  // PackSchemaMismatch; the concept finding is listed before the schema finding.
  ASSERT_EQ(ra.diagnostics.size(), 2u);
  EXPECT_EQ(ra.diagnostics[0].code, SemanticDiagnosticCode::MissingDefinition);
  EXPECT_EQ(ra.diagnostics[1].code, SemanticDiagnosticCode::PackSchemaMismatch);
  // No evidence_ref member is written, and the three trailing members are written with their
  // defaults in this order.
  EXPECT_EQ(a->find("evidence_ref"), std::string::npos);
  EXPECT_NE(a->find(R"("expected_hashes":[],"unsigned_fixture_bypass_used":false,"first_approved_version_bypass_used":false})"),
            std::string::npos);
  auto p = SemanticPack::read_json(text);
  // For a single pack, the merged hash equals that pack's own content hash and the set holds one
  // PackRef.
  EXPECT_EQ(ra.pack_set_ref, (PackSetRef{p->content_hash(), {PackRef::for_pack(*p)}}));

  // Text that is not a pack is reported as InvalidPack even though the options are bad too. Mode
  // names are case-sensitive, so "Off" is InvalidOptions.
  EXPECT_EQ(validate_graph_with_pack("{", "s", "{\"mode\":1}").error().kind, PackArgumentError::Kind::InvalidPack);
  EXPECT_EQ(validate_graph_with_pack(text, "s", "{\"mode\":\"Off\"}").error().kind, PackArgumentError::Kind::InvalidOptions);
}

TEST(GraphValidation, SignatureGate) {
  // Two different seeds give two distinct key pairs, so a signature can be checked against a key
  // that did not make it.
  const uint8_t seed[32] = {7};
  const uint8_t other_seed[32] = {8};
  ed25519::PrivateKey key(seed), other(other_seed);
  const std::string pub = ed25519::public_key_pem(ed25519::public_key_of(key));
  const std::string other_pub = ed25519::public_key_pem(ed25519::public_key_of(other));
  auto opts = [](const std::string& more) { return R"({"require_signed_pack":true)" + more + "}"; };
  // PEM text has line breaks, and each must become a \n escape before the text can sit inside a
  // JSON string member.
  auto key_member = [](const std::string& pem) {
    std::string escaped;
    for (char c : pem) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    return R"(,"signing_public_key_pem":")" + escaped + "\"";
  };
  // Has findings of its own, which a blocked run never shows.
  const std::string unsigned_text = pack_json({{"schema_version", "\"9\""}});
  // With a signature required and an unsigned pack, the only diagnostic is pack_unsigned,
  // input_hash is empty and validation_mode is the default warn; the schema finding of "9" does
  // not appear.
  SemanticValidationResult blocked = run(unsigned_text, opts(""));
  auto p = SemanticPack::read_json(unsigned_text);
  EXPECT_EQ(blocked.to_json(),
            R"({"status":"blocked","diagnostics":[{"code":"pack_unsigned","severity":"error","semantic_truth":"invalid","message":"Pack 'p1' is unsigned but signature is required","source_ref":{"uri":"marrowquill://semantic-pack/p1","start_byte":0,"end_byte":0,"start_line":0,"start_col":0,"end_line":0,"end_col":0},"pack_ref":{"pack_id":"p1","pack_content_hash":")" +
                p->content_hash() + R"(","path_or_uri":"pack://p1","priority":0},"suggestions":[],"recoverability_hint":"Sign the pack or use --allow-unsigned-for-test-fixtures"}],"pack_set_ref":{"merged_pack_hash":")" +
                p->content_hash() + R"(","pack_refs":[{"pack_id":"p1","pack_content_hash":")" + p->content_hash() +
                R"(","path_or_uri":"pack://p1","priority":0}]},"input_hash":"","validation_mode":"warn","expected_hashes":[],"unsigned_fixture_bypass_used":false,"first_approved_version_bypass_used":false})");

  // The bypass lets validation go on, so the pack's own schema finding appears and the status is
  // Failed.
  SemanticValidationResult bypass = run(unsigned_text, opts(R"(,"allow_unsigned_test_fixtures":true)"));
  EXPECT_EQ(bypass.status, SemanticValidationStatus::Failed);
  EXPECT_TRUE(bypass.unsigned_fixture_bypass_used);
  // The bypass flag is reported as used even when no signature is required.
  EXPECT_TRUE(run(pack_json(), R"({"allow_unsigned_test_fixtures":true})").unsigned_fixture_bypass_used);

  const std::string invalid = pack_json({{"trust", R"({"approval_state":"approved","signature_state":"invalid_signature"})"}});
  // A pack whose trust says invalid_signature is reported as unsigned, not as a bad signature,
  // even though a key is given.
  EXPECT_EQ(run(invalid, opts(key_member(pub))).diagnostics.at(0).code, SemanticDiagnosticCode::PackUnsigned);

  // A pack that only claims to be signed is refused.
  const std::string forged = pack_json({{"trust", R"({"approval_state":"approved","signature_state":"signed"})"}});
  // The trust claims signed but the pack carries no signature fields, so checking against the key
  // fails and the run is blocked.
  SemanticValidationResult f = run(forged, opts(key_member(pub)));
  EXPECT_EQ(f.status, SemanticValidationStatus::Blocked);
  ASSERT_EQ(f.diagnostics.size(), 1u);
  EXPECT_EQ(f.diagnostics[0].code, SemanticDiagnosticCode::PackSignatureInvalid);
  EXPECT_EQ(f.diagnostics[0].message, "Pack 'p1' signature could not be verified");
  EXPECT_EQ(f.diagnostics[0].recoverability_hint,
            "Pass the publisher's key as signing_public_key_pem or use --allow-unsigned-for-test-fixtures");
  // A blocked run leaves input_hash empty and does not use the bypass.
  EXPECT_EQ(f.input_hash, "");
  EXPECT_FALSE(f.unsigned_fixture_bypass_used);

  // sign_pack takes pack text and the private key as PEM and returns the signed pack text.
  auto signed_text = sign_pack(pack_json(), ed25519::private_key_pem(key));
  ASSERT_TRUE(signed_text);
  SemanticValidationResult ok = run(*signed_text, opts(key_member(pub)));
  EXPECT_EQ(ok.status, SemanticValidationStatus::Passed);
  EXPECT_TRUE(ok.input_hash.starts_with("sha256:"));
  // A signature is only accepted with the matching public key; the wrong key, or no key at all,
  // blocks the run.
  EXPECT_EQ(run(*signed_text, opts(key_member(other_pub))).status, SemanticValidationStatus::Blocked);
  EXPECT_EQ(run(*signed_text, opts("")).status, SemanticValidationStatus::Blocked);  // no key: fail closed
}

}  // namespace
}  // namespace mq::pack
