// Caller facts, the trust verdict on supplied facts, signatures and derived facts.
#include <gtest/gtest.h>

#include "authority/fact_resolver.h"
#include "authority/transform.h"
#include "authority/trusted_facts.h"
#include "authority_helpers.h"
#include "support/base64.h"
#include "support/ed25519.h"
#include "support/time.h"

namespace mq::authority {
namespace {

using namespace authority_test;

// The instant every judgement in these tests is made at; observation and expiry times below are
// set relative to it.
const DateTime kNow = *datetime_from_unix(1704067200);  // 2024-01-01T00:00:00Z

// A PEM public key that the signature check fails to parse, as the EC key case expects, so
// checking for source ec stops at the key.
constexpr std::string_view kEcPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE+Uc2dMQkfjeChppuobj10VlNMu6i\n"
    "yMb1f7aBAebmtl3VLMVs3U95pPtt0q/VxfqytVfPLp8omKy/YAf4FFeVkw==\n"
    "-----END PUBLIC KEY-----\n";

// Builds the same Ed25519 key on every call from a fixed seed, byte i being i * 7 + 1 (1, 8, 15
// and so on), so signatures made here verify against the public key Sources registers without any
// shared state.
ed25519::PrivateKey test_key() {
  uint8_t seed[ed25519::kSeedSize];
  for (size_t i = 0; i < sizeof seed; ++i) seed[i] = static_cast<uint8_t>(i * 7 + 1);
  return ed25519::PrivateKey(seed);
}

// Signs the fact's canonical signing message and returns the signature base64-encoded; path,
// value, source and observation time must be final before signing, since changing any of them
// afterwards fails verification.
std::string sign_fact(const FactEnvelope& f) {
  auto sig = ed25519::sign(test_key(), fact_signing_message(f));
  return base64_encode(std::string_view(reinterpret_cast<const char*>(sig.data()), sig.size()));
}

// Six registered sources, all attested: plain allows path a and anything under orders., evid
// demands evidence, signed demands a signature under the test key, nokey demands one but has no
// key, ec demands one under a key that fails to parse, and optkey has the test key without
// demanding a signature.
class Sources : public SourceLookup {
 public:
  Sources() {
    const std::string key = ed25519::public_key_pem(ed25519::public_key_of(test_key()));
    add("plain", SourceClass::Attested, {"a", "orders."});
    // The reference add returns points into sources_, whose push_back may reallocate; each such
    // reference is used up before the next add.
    add("evid", SourceClass::Attested, {"a"}).evidence_required = true;
    auto& signed_source = add("signed", SourceClass::Attested, {"a"});
    signed_source.signature_required = true;
    signed_source.public_key_pem = key;
    add("nokey", SourceClass::Attested, {"a"}).signature_required = true;
    auto& ec = add("ec", SourceClass::Attested, {"a"});
    ec.signature_required = true;
    ec.public_key_pem = std::string(kEcPublicKey);
    add("optkey", SourceClass::Attested, {"a"}).public_key_pem = key;
    // Registration runs only after every source is complete, so each entry is built from the final
    // flags and key.
    for (const auto& s : sources_) registered_.emplace_back(s);
  }
  // A linear search by id; an unknown id yields nullptr, which judge_fact reports as
  // unregistered_source.
  const RegisteredSource* find_source(std::string_view id) const override {
    for (const auto& s : registered_)
      if (s.source.id == id) return &s;
    return nullptr;
  }

 private:
  FactSource& add(std::string id, SourceClass c, std::vector<std::string> paths) {
    FactSource s;
    s.id = std::move(id);
    s.source_class = c;
    s.allowed_paths = std::move(paths);
    sources_.push_back(std::move(s));
    return sources_.back();
  }
  std::vector<FactSource> sources_;
  std::vector<RegisteredSource> registered_;
};

// A fact on path a unless another is given, from the named source, claimed attested, with value
// {"k":1} and observed 59.5 s before kNow; no signature or evidence is set.
FactEnvelope fact(std::string source, std::string path = "a") {
  FactEnvelope f;
  f.path = std::move(path);
  f.value = json::Object{{"k", json::Value(1)}};
  f.source_class = SourceClass::Attested;
  f.source_id = std::move(source);
  f.observed_at = *datetime_from_unix(1704067200 - 60, 500000000);
  return f;
}

// The message is the tag, the path, the value as compact JSON with keys sorted, the source id and
// the observation time in milliseconds with offset, each ending in a newline; here a sorts before
// b, and 59.5 s before kNow reads 23:59:00.500.
TEST(FactTrust, SigningMessage) {
  FactEnvelope f = fact("s");
  f.value = *json::parse(R"({"b":[1,"x"],"a":null})");
  EXPECT_EQ(fact_signing_message(f),
            "marrowquill-fact/v1\na\n{\"a\":null,\"b\":[1,\"x\"]}\ns\n2023-12-31T23:59:00.500+00:00\n");
  EXPECT_EQ(kFactSigningTag.size(), 19u);
}

// Each case pins the reason judge_fact gives, whether it trusts the fact and whether the signature
// counted as verified.
TEST(FactTrust, VerdictTable) {
  const Sources sources;
  struct Case {
    const char* name;
    FactEnvelope fact;
    std::string reason;
    bool verified = false;
  };
  auto with = [](FactEnvelope f, auto change) {
    change(f);
    return f;
  };
  FactEnvelope good = fact("signed");
  // good is signed over path a, value {"k":1}, source signed and its observation time; the cases
  // that change a field after signing fail to verify.
  good.signature = sign_fact(good);
  // Decodes the good signature and drops its last byte, leaving 63 bytes where an Ed25519
  // signature has 64.
  std::string short_sig = *base64_decode(*good.signature);
  short_sig.pop_back();
  // Boundaries the table pins: an observation up to 300 s after kNow is trusted and one a
  // nanosecond later is future_fact; an expiry equal to kNow is stale_fact and one a second later
  // trusted; a missing key is reported even for a signature that is not base64; a source that only
  // offers a key keeps a bad signature trusted, just unverified.
  const Case cases[] = {
      {"unregistered", with(fact("ghost", "zzz"), [](auto& f) { f.source_class = SourceClass::Derived; }),
       "unregistered_source"},
      {"class", with(fact("plain"), [](auto& f) { f.source_class = SourceClass::RuntimeObserved; }),
       "source_class_mismatch"},
      {"path", fact("plain", "b"), "path_not_allowed"},
      {"prefix path", fact("plain", "orders"), "path_not_allowed"},
      {"dotted prefix", fact("plain", "orders.total"), "trusted"},
      {"evidence", fact("evid"), "missing_evidence_ref"},
      {"empty evidence is none", with(fact("evid"), [](auto& f) { f.evidence_ref = ""; }), "missing_evidence_ref"},
      {"evidence", with(fact("evid"), [](auto& f) { f.evidence_ref = " x "; }), "trusted"},
      {"observed 300 s ahead", with(fact("plain"), [](auto& f) { f.observed_at = *datetime_from_unix(1704067200 + 300); }),
       "trusted"},
      {"observed 300.000000001 s ahead",
       with(fact("plain"), [](auto& f) { f.observed_at = *datetime_from_unix(1704067200 + 300, 1); }), "future_fact"},
      {"observed in 2099", with(fact("plain"), [](auto& f) { f.observed_at = *datetime_from_unix(4070908800); }),
       "future_fact"},
      {"no signature", fact("signed"), "missing_signature"},
      {"no key: refused", with(fact("nokey"), [](auto& f) { f.signature = "not base64!"; }),
       "invalid_signature: no public key configured for source 'nokey'"},
      {"EC key", with(fact("ec"), [&](auto& f) { f.signature = *good.signature; }),
       "invalid_signature: public key parse error: "},
      {"not base64", with(fact("signed"), [](auto& f) { f.signature = "@@@@"; }),
       "invalid_signature: base64 decode error: "},
      {"63 bytes", with(fact("signed"), [&](auto& f) { f.signature = base64_encode(short_sig); }),
       "invalid_signature: invalid signature format"},
      {"changed value", with(good, [](auto& f) { f.value = json::Value(2); }),
       "invalid_signature: signature does not verify"},
      {"changed path", with(good, [](auto& f) { f.path = "a.b"; }), "invalid_signature: signature does not verify"},
      {"good signature", good, "trusted", true},
      {"expires now", with(good, [](auto& f) { f.expires_at = kNow; }), "stale_fact", true},
      {"expires later", with(good, [](auto& f) { f.expires_at = *datetime_from_unix(1704067201); }), "trusted", true},
      {"blank evidence", with(fact("evid"), [](auto& f) { f.evidence_ref = " \t\u3000"; }), "missing_evidence_ref"},
      {"optional key, good", with(fact("optkey"), [&](auto& f) { f.signature = sign_fact(f); }), "trusted", true},
      {"optional key, bad", with(fact("optkey"), [](auto& f) { f.signature = "AAAA"; }), "trusted", false},
  };
  for (const auto& c : cases) {
    // judge_fact records on the fact whether its signature verified, so each case works on a copy.
    FactEnvelope f = c.fact;
    FactTrustDecision d = judge_fact(f, sources, kNow);
    // Reasons ending in a colon and space are prefixes: the error text after them comes from the
    // decoder or key parser and is not pinned.
    if (c.reason.ends_with(": ")) EXPECT_TRUE(d.reason.starts_with(c.reason)) << c.name << ": " << d.reason;
    else EXPECT_EQ(d.reason, c.reason) << c.name;
    EXPECT_EQ(d.trusted, c.reason == "trusted") << c.name;
    EXPECT_EQ(f.signature_verified, c.verified) << c.name;
    // Only an unregistered source leaves required_sources empty; each registered one lists its
    // class.
    EXPECT_EQ(d.required_sources.empty(), c.fact.source_id == "ghost") << c.name;
  }
  // Where evidence is not required, an empty ref is still reported as given; where it is required,
  // a ref that shows nothing, or none at all, is reported as absent.
  FactEnvelope e = with(fact("plain"), [](auto& f) { f.evidence_ref = ""; });
  EXPECT_EQ(judge_fact(e, sources, kNow).evidence_ref, "");
  FactEnvelope hidden = with(fact("evid"), [](auto& f) { f.evidence_ref = "\u200b"; });
  EXPECT_FALSE(judge_fact(hidden, sources, kNow).evidence_ref);
  FactEnvelope m = fact("evid");
  EXPECT_FALSE(judge_fact(m, sources, kNow).evidence_ref);
}

// has_evidence_ref counts a ref as absent when nothing in it would be seen: whitespace, control
// characters and invisible format or filler characters. A single visible character, U+FFFD, an
// ill-formed byte, or a NUL followed by x makes it present.
TEST(FactTrust, EvidenceThatRendersAsNothingIsNone) {
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {std::string(1, '\0'), false},
      {"\x1c", false},
      {"\x7f", false},
      {"\u0085", false},
      {"\u00ad", false},           // soft hyphen
      {"\u034f", false},           // combining grapheme joiner
      {"\u180e", false},           // Mongolian vowel separator
      {"\u200b", false},
      {"\u200d\u2060", false},
      {"\u3164", false},           // Hangul filler
      {"\ufe0f", false},           // variation selector
      {"\ufeff", false},
      {"\U000e0020", false},       // tag space
      {" \t\u200b\r\n\u3000", false},
      {"x", true},
      {"\u200bdoc-1", true},
      {"\u0600", true},            // shown, though a format character
      {"\ufffd", true},
      {"\xff", true},              // an ill-formed byte is something
      {std::string("\0x", 2), true},
  };
  for (const auto& [ref, present] : cases) {
    FactEnvelope f = fact("evid");
    f.evidence_ref = ref;
    EXPECT_EQ(has_evidence_ref(f), present) << json::to_compact(json::Value(ref));
  }
}

// path_allowed accepts the allowed path itself and any path continuing it after a dot, while an
// allowed path ending in a dot accepts only longer paths. So orders admits orders.total but not
// orders_archive, whose next character is an underscore, and the empty pattern admits only the
// empty path.
TEST(FactTrust, PathRule) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"orders", "orders", true},         {"orders", "orders.total", true}, {"orders", "orders_archive", false},
      {"orders.", "orders.total", true},  {"orders.", "orders", false},     {"orders", "order", false},
      {"a.b", "a.b.c.d", true},           {"", "x", false},                 {"", "", true},
      {"orders", ".orders", false},
  };
  for (const auto& [allowed, path, expected] : cases) EXPECT_EQ(path_allowed(allowed, path), expected) << allowed << " " << path;
}

// flatten_context_facts turns each leaf of a context object into a caller-supplied fact from
// source caller, observed at the given time, under its dotted path; arrays and null are leaves,
// while empty objects and a non-object context give nothing.
TEST(FactTrust, CallerFactsFromContext) {
  auto paths = [](const char* context) {
    std::vector<std::string> out;
    for (const auto& f : flatten_context_facts(*json::parse(context), kNow)) {
      EXPECT_EQ(f.source_id, "caller");
      EXPECT_EQ(f.source_class, SourceClass::CallerSupplied);
      EXPECT_EQ(f.observed_at, kNow);
      out.push_back(f.path + "=" + json::to_compact(f.value));
    }
    return out;
  };
  EXPECT_EQ(paths(R"({"a":{"b":1,"c":[2]},"d":null})"), (std::vector<std::string>{"a.b=1", "a.c=[2]", "d=null"}));
  EXPECT_TRUE(paths(R"({"a":{}})").empty());
  // A nested a.b and a literal key a.b both survive, in written order.
  EXPECT_EQ(paths(R"({"a":{"b":2},"a.b":1})"), (std::vector<std::string>{"a.b=2", "a.b=1"}));
  EXPECT_TRUE(paths("[1]").empty());
  EXPECT_TRUE(paths("null").empty());
  // Deep nesting is walked without recursion.
  std::string deep;
  // Builds 100 nested objects, each keyed k, around the value 1.
  for (int i = 0; i < 100; ++i) deep += R"({"k":)";
  deep += "1";
  for (int i = 0; i < 100; ++i) deep += "}";
  auto deep_facts = flatten_context_facts(*json::parse(deep), kNow);
  ASSERT_EQ(deep_facts.size(), 1u);
  // 100 segments of k joined by 99 dots make 199 characters.
  EXPECT_EQ(deep_facts[0].path.size(), 199u);
}

// The context gives a, b, c.d from the nested object and c.d from the literal key. plain on a
// takes index 0; evid on a, equal and later, takes index 0 and sends plain to the end; e is
// appended; plain on c.d takes the nested c.d's place at index 2, leaving the literal one behind
// it.
TEST(FactTrust, TrustedFactsReplaceInPlace) {
  TrustedFacts admitted(flatten_context_facts(*json::parse(R"({"a":1,"b":2,"c":{"d":3},"c.d":4})"), kNow));
  admitted.admit(fact("plain", "a"));
  admitted.admit(fact("evid", "a"));
  admitted.admit(fact("plain", "e"));
  admitted.admit(fact("plain", "c.d"));
  // take consumes the builder, so admitted is not used afterwards.
  const TrustedFactList facts = std::move(admitted).take();
  std::vector<std::string> entries;
  for (const auto& f : facts.list()) entries.push_back(f.path + ":" + f.source_id);
  // The first source fact on a path takes the place of the context's first
  // entry there; a second one takes a new place, and of two equals the later
  // stands first.
  EXPECT_EQ(entries, (std::vector<std::string>{"a:evid", "b:caller", "c.d:plain", "c.d:caller", "a:plain", "e:plain"}));
  ASSERT_NE(facts.first("a"), nullptr);
  EXPECT_EQ(facts.first("a")->source_id, "evid");
  // A predicate walks past earlier facts on the path: plain is found at index 4, not at the first
  // entry for a.
  EXPECT_EQ(facts.first("a", [](const FactEnvelope& f) { return f.source_id == "plain"; }), &facts.list()[4]);
  EXPECT_EQ(facts.first("zz"), nullptr);
  EXPECT_EQ(facts.first("b", [](const FactEnvelope&) { return false; }), nullptr);
}

TEST(FactTrust, AGivenListIsWalkedPathByPath) {
  std::vector<FactEnvelope> given;
  // Each entry reads path:source, and entry + 2 skips the path and colon.
  for (const char* entry : {"a:1", "a:2", "b:3", "b:4", "a:5", "c:6", "b:7"}) {
    FactEnvelope f = fact(std::string(entry + 2), std::string(entry, 1));
    given.push_back(std::move(f));
  }
  // A list given whole keeps its order, and first with a predicate that never matches visits every
  // fact on the path in that order.
  const TrustedFactList facts(given);
  auto ids = [&](const char* path) {
    std::string out;
    facts.first(path, [&](const FactEnvelope& f) {
      out += f.source_id;
      return false;
    });
    return out;
  };
  EXPECT_EQ(ids("a"), "125");
  EXPECT_EQ(ids("b"), "347");
  EXPECT_EQ(ids("c"), "6");
  EXPECT_EQ(ids("d"), "");
  EXPECT_EQ(facts.list(), given);
}

// Every trusted fact stays on its path, strongest first; the first reader
// of the path sees the fact that the stronger one once replaced it with.
TEST(FactTrust, EveryFactOnAPathStaysStrongestFirst) {
  auto make = [](const char* id, SourceClass c, bool verified) {
    FactEnvelope f = fact(id, "p");
    f.source_class = c;
    f.signature_verified = verified;
    return f;
  };
  // The cases show the ranking: a verified signature outranks any class, attested outranks
  // runtime-observed, runtime-observed and derived outrank caller-supplied, and among equals the
  // later comes first.
  struct Case {
    const char* name;
    std::vector<FactEnvelope> in;
    std::vector<std::string> ids;  // on "p", in list order
  } cases[] = {
      {"signed first",
       {make("sig", SourceClass::RuntimeObserved, true), make("sor", SourceClass::SystemOfRecord, false)},
       {"sig", "sor"}},
      {"signed after unsigned",
       {make("sor", SourceClass::SystemOfRecord, false), make("sig", SourceClass::RuntimeObserved, true)},
       {"sig", "sor"}},
      {"stronger class first",
       {make("att", SourceClass::Attested, false), make("rt", SourceClass::RuntimeObserved, false)}, {"att", "rt"}},
      {"stronger class later",
       {make("rt", SourceClass::RuntimeObserved, false), make("att", SourceClass::Attested, false)}, {"att", "rt"}},
      {"equal: the later first",
       {make("one", SourceClass::Attested, true), make("two", SourceClass::Attested, true),
        make("three", SourceClass::Attested, true)},
       {"three", "two", "one"}},
      {"a source of the caller's class below a weak source",
       {make("cs", SourceClass::CallerSupplied, false), make("rt", SourceClass::RuntimeObserved, false)},
       {"rt", "cs"}},
      {"a signed unknown source above a caller-class source",
       {make("cs", SourceClass::CallerSupplied, false), make("unk", SourceClass::UnknownSource, true),
        make("dv", SourceClass::Derived, false)},
       {"unk", "dv", "cs"}},
  };
  for (const auto& c : cases) {
    // The fact on q starts the list, so the test can see that facts on p follow it rather than
    // displacing it.
    TrustedFacts admitted({fact("first", "q")});
    for (const auto& f : c.in) admitted.admit(f);
    ASSERT_NE(admitted.first("p"), nullptr) << c.name;
    EXPECT_EQ(admitted.first("p")->source_id, c.ids[0]) << c.name;
    const TrustedFactList facts = std::move(admitted).take();
    // One entry more than the expected ids: the fact on q.
    ASSERT_EQ(facts.list().size(), c.ids.size() + 1) << c.name;
    EXPECT_EQ(facts.list()[0].path, "q") << c.name;
    std::vector<std::string> ids;
    for (size_t i = 1; i < facts.list().size(); ++i) ids.push_back(facts.list()[i].source_id);
    EXPECT_EQ(ids, c.ids) << c.name;
  }
}

// Facts from sources and from transforms fed only by sources come first on
// their path, then facts derived from the context, then the context's own
// entries; a derived fact takes its place among them and drops nothing but
// the context's first entry, which the first fact from a source replaces.
TEST(FactTrust, DerivedFactsTakeTheirPlaceOnAPath) {
  // A fact supplied by a source on p.r, ranked by its class and signature.
  auto supplied = [](const char* id, SourceClass c, bool verified = false) {
    FactEnvelope f = fact(id, "p.r");
    f.source_class = c;
    f.signature_verified = verified;
    return f;
  };
  // A fact as add_derived receives it: derived class, environment_derived set, and a lineage whose
  // effective trust sets its rank, with from_context marking one fed by the context.
  auto derived = [](const char* id, SourceClass trust, bool from_context = false) {
    FactEnvelope f = fact(id, "p.r");
    f.source_class = SourceClass::Derived;
    f.environment_derived = true;
    f.from_context = from_context;
    f.lineage = DerivedFactLineage{};
    f.lineage->effective_trust = trust;
    return f;
  };
  const FactEnvelope sor = derived("sor", SourceClass::SystemOfRecord);
  const FactEnvelope att = derived("att", SourceClass::Attested);
  const FactEnvelope unk = derived("unk", SourceClass::UnknownSource);  // a transform without inputs
  const FactEnvelope ctx = derived("ctx", SourceClass::CallerSupplied, true);
  // A supplied fact claiming a lineage is not believed: it ranks by its class.
  FactEnvelope claims = supplied("claims", SourceClass::Derived);
  claims.lineage = DerivedFactLineage{};
  claims.lineage->effective_trust = SourceClass::SystemOfRecord;
  struct Case {
    const char* name;
    std::vector<FactEnvelope> admitted;
    std::vector<FactEnvelope> derived;
    std::vector<std::string> ids;  // on "p.r", in list order; "caller=1" and "caller=2" are the context's
  } cases[] = {
      // The first fact from a source on the path takes the context's first entry's place.
      {"a derived fact before the context's entries", {}, {sor}, {"sor", "caller=2"}},
      {"a context-fed fact takes no place", {}, {ctx}, {"ctx", "caller=1", "caller=2"}},
      {"a context-fed fact behind one fed by a source, listed first", {}, {ctx, unk}, {"unk", "ctx", "caller=2"}},
      {"a context-fed fact behind one fed by a source, listed last", {}, {unk, ctx}, {"unk", "ctx", "caller=2"}},
      {"equal places keep their order", {}, {att, sor, att}, {"sor", "att", "att", "caller=2"}},
      {"a supplied fact took the first context entry's place", {supplied("rt", SourceClass::RuntimeObserved)},
       {sor, unk}, {"sor", "rt", "unk", "caller=2"}},
      {"even a weak one", {supplied("weak", SourceClass::UnknownSource)}, {ctx}, {"weak", "ctx", "caller=2"}},
      {"a verified signature before a stronger class", {supplied("sig", SourceClass::RuntimeObserved, true)},
       {sor}, {"sig", "sor", "caller=2"}},
      {"a supplied lineage is not believed", {claims}, {att}, {"att", "claims", "caller=2"}},
      {"two supplied facts keep their ranks beside a derived one",
       {supplied("cs", SourceClass::CallerSupplied), supplied("rt", SourceClass::RuntimeObserved)}, {att, ctx},
       {"att", "rt", "cs", "ctx", "caller=2"}},
  };
  for (const auto& c : cases) {
    // The context yields a=0, then p.r=1 from the nested object and p.r=2 from the literal key;
    // caller=1 is the entry the first source-fed fact replaces.
    TrustedFacts facts(flatten_context_facts(*json::parse(R"({"a":0,"p":{"r":1},"p.r":2})"), kNow));
    for (const auto& f : c.admitted) facts.admit(f);
    for (const auto& f : c.derived) facts.add_derived(f);
    // A derived fact on a path the context lacks, added in every case to show that it lands at the
    // end.
    FactEnvelope elsewhere = derived("new", SourceClass::Attested);
    elsewhere.path = "n";
    facts.add_derived(elsewhere);
    ASSERT_NE(facts.first("p.r"), nullptr) << c.name;
    const std::string first_id = facts.first("p.r")->source_id;
    const TrustedFactList taken = std::move(facts).take();
    std::vector<std::string> ids;
    for (const auto& f : taken.list())
      if (f.path == "p.r") ids.push_back(f.from_context && !f.environment_derived ? "caller=" + json::to_compact(f.value) : f.source_id);
    EXPECT_EQ(ids, c.ids) << c.name;
    EXPECT_EQ(first_id, c.ids[0]) << c.name;
    // Other paths keep their places, the path its first ones; a new path is appended.
    const auto& list = taken.list();
    // Two more than the ids on p.r: a at the front and n at the back.
    ASSERT_EQ(list.size(), c.ids.size() + 2) << c.name;
    EXPECT_EQ(list[0].path, "a") << c.name;
    EXPECT_EQ(list[1].path, "p.r") << c.name;
    EXPECT_EQ(list[2].path, "p.r") << c.name;
    EXPECT_EQ(list.back().path, "n") << c.name;
  }
}

// Finds a transform by its key, which reads id@version as the error below shows; it keeps a
// reference, so the vector must outlive it.
class Registry : public TransformLookup {
 public:
  explicit Registry(const std::vector<FactTransform>& t) : t_(t) {}
  const FactTransform* find_transform(std::string_view key) const override {
    for (const auto& t : t_)
      if (t.key() == key) return &t;
    return nullptr;
  }

 private:
  const std::vector<FactTransform>& t_;
};

// A transform of version 1 and hash h that reads the given paths, each with an empty source class
// list, and writes one output path.
FactTransform transform(std::string id, std::vector<std::string> inputs, std::string output) {
  FactTransform t;
  t.id = std::move(id);
  t.version = "1";
  t.hash = "h";
  for (auto& p : inputs) t.inputs.push_back({std::move(p), {}});
  t.output.fact_path = std::move(output);
  return t;
}

TEST(FactTrust, DerivedFacts) {
  // A transform without inputs is stamped with the clock, so the clock is fixed to compare against
  // kNow.
  set_fixed_clock_for_testing(kNow);
  FactEnvelope x = fact("plain", "x");
  x.source_class = SourceClass::SystemOfRecord;
  x.value = json::Value(1);
  x.expires_at = *datetime_from_unix(1704067200 + 100);
  x.confidence = 0.9;
  FactEnvelope y = fact("plain", "y");
  y.source_class = SourceClass::CallerSupplied;
  y.value = json::Value("two");
  y.expires_at = *datetime_from_unix(1704067200 + 50);
  y.confidence = 0.7;
  // y is observed ten 365-day years before kNow, making it the earliest input.
  y.observed_at = *datetime_from_unix(1704067200 - 86400 * 365 * 10);
  y.from_context = true;
  // y enters through the constructor and x by admission, so both are available to the transforms.
  TrustedFacts trusted({y});
  trusted.admit(x);
  // Of five transforms, three produce facts: chained reads xy, which pair's output does not supply
  // here, and missing needs q, which nothing supplies.
  const std::vector<FactTransform> transforms = {
      transform("pair", {"x", "y"}, "xy"), transform("one", {"x"}, "just_x"), transform("none", {}, "empty"),
      transform("chained", {"xy"}, "xyz"), transform("missing", {"x", "q"}, "never")};
  Registry registry(transforms);
  auto d = derive_facts(transforms, registry, trusted);
  set_fixed_clock_for_testing(std::nullopt);  // before any check, which may end the test
  ASSERT_TRUE(d) << d.error().message();
  ASSERT_EQ(d->facts.size(), 3u);
  const FactEnvelope& pair = d->facts[0];
  // The pair's value lists its inputs in input order. It takes the earliest expiry (y at +50 s
  // against x at +100 s), the lowest confidence (0.7 against 0.9), the weaker trust
  // (caller-supplied against system of record), and from_context from y.
  EXPECT_EQ(json::to_compact(pair.value), R"([1,"two"])");
  EXPECT_EQ(pair.source_id, "pair@1");
  EXPECT_EQ(pair.source_class, SourceClass::Derived);
  EXPECT_EQ(pair.expires_at, y.expires_at);
  EXPECT_EQ(pair.confidence, 0.7);
  EXPECT_EQ(pair.observed_at, y.observed_at);  // the earliest input's, not the clock's
  EXPECT_TRUE(pair.environment_derived);
  EXPECT_TRUE(pair.from_context);  // one input came from the context
  ASSERT_TRUE(pair.lineage);
  EXPECT_EQ(pair.lineage->effective_trust, SourceClass::CallerSupplied);
  EXPECT_EQ(pair.lineage->input_fact_paths, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(pair.lineage->input_source_classes,
            (std::vector{SourceClass::SystemOfRecord, SourceClass::CallerSupplied}));
  EXPECT_FALSE(pair.lineage->trust_upgrade_applied);
  EXPECT_EQ(json::to_compact(d->facts[1].value), "1");
  ASSERT_TRUE(d->facts[1].lineage);
  EXPECT_EQ(d->facts[1].lineage->effective_trust, SourceClass::SystemOfRecord);
  EXPECT_FALSE(d->facts[1].from_context);
  // With no inputs: observed at the fixed clock, value an empty array, no expiry, and unknown
  // trust.
  EXPECT_EQ(d->facts[2].observed_at, kNow);  // no input: derived now
  EXPECT_EQ(json::to_compact(d->facts[2].value), "[]");
  EXPECT_FALSE(d->facts[2].expires_at);
  ASSERT_TRUE(d->facts[2].lineage);
  EXPECT_EQ(d->facts[2].lineage->effective_trust, SourceClass::UnknownSource);
  // One lineage per produced fact.
  EXPECT_EQ(d->lineages.size(), 3u);

  // A key that is not registered fails the evaluation.
  const std::vector<FactTransform> unregistered = {transform("ghost", {}, "g")};
  // The registry holds only the earlier five, so ghost@1 is not found and the whole call fails
  // with an InvalidTransform error.
  auto e = derive_facts(unregistered, registry, trusted);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "[InvalidTransform] Transform 'ghost@1' invalid: Transform not registered");
}

}  // namespace
}  // namespace mq::authority
