// Cell, SystemDependency, Runtime, Tool, DependencySet, Service, Mount,
// Endpoint, NetworkFlow and Credential: a name, a version or two references
// for some, then free annotations.
#include "parser/build/build_declarations.h"
#include "parser/build/build_readers.h"

namespace mq::ast {

namespace {

// Whether a kind takes a version string after its name: None reads none, Required fails without
// one, and Optional takes the next token only when it is a string literal.
enum class Version { None, Required, Optional };

// The parse shape of one declaration kind; version_missing is set only for the Required kinds, the
// only ones that read it.
struct Shape {
  const char* name_missing;
  Version version;
  const char* version_missing;
};

// Any rule not listed, credential_decl included, gets the credential shape here, and the builder
// below likewise builds a CredentialDecl for it.
Shape shape_of(GrammarRule r) {
  switch (r) {
    case GrammarRule::cell_decl: return {"Expected cell name", Version::None, nullptr};
    case GrammarRule::system_dependency_decl: return {"Expected system dependency name", Version::Optional, nullptr};
    case GrammarRule::runtime_decl: return {"Expected runtime name", Version::Required, "Expected runtime version"};
    case GrammarRule::tool_decl: return {"Expected tool name", Version::Required, "Expected tool version"};
    case GrammarRule::dependency_set_decl: return {"Expected dependency set name", Version::None, nullptr};
    case GrammarRule::service_decl: return {"Expected service name", Version::Optional, nullptr};
    case GrammarRule::mount_decl: return {"Expected mount name", Version::None, nullptr};
    case GrammarRule::endpoint_decl: return {"Expected endpoint name", Version::None, nullptr};
    case GrammarRule::network_flow_decl: return {"Expected network flow name", Version::None, nullptr};
    default: return {"Expected credential name", Version::None, nullptr};
  }
}

}  // namespace

Result<Declaration> build_infrastructure_decl(const Token& t) {
  const Shape shape = shape_of(t.rule());
  Cursor c(t);
  auto name_tok = c.next();
  if (!name_tok) return fail_grammar(shape.name_missing);
  MQ_TRY(name, build_name(*name_tok));

  std::optional<std::string> version;
  // Runtime and tool are the Required kinds, and this branch either sets version or returns, which
  // is why their cases below dereference it unchecked.
  if (shape.version == Version::Required) {
    auto v = c.next();
    if (!v) return fail_grammar(shape.version_missing);
    MQ_TRY(text, unescape_string_literal(*v));
    version = std::move(text);
  } else if (shape.version == Version::Optional && c.peek() && c.peek()->rule() == GrammarRule::string_literal) {
    MQ_TRY(text, unescape_string_literal(*c.next()));
    version = std::move(text);
  }

  std::string from_ref, to_ref;
  // Only network flows read two more literals, from and then to, before their annotations; every
  // other kind leaves both strings empty.
  if (t.rule() == GrammarRule::network_flow_decl) {
    MQ_TRY(from_text, read_next(c, unescape_string_literal, "Expected network flow 'from' reference"));
    MQ_TRY(to_text, read_next(c, unescape_string_literal, "Expected network flow 'to' reference"));
    from_ref = std::move(from_text);
    to_ref = std::move(to_text);
  }

  // build_annotations takes the rest of the cursor and skips any token that is not a generic
  // annotation.
  MQ_TRY(annotations, build_annotations(c));
  // The cases must match shape_of: the runtime and tool cases rely on the Required version read
  // above.
  switch (t.rule()) {
    case GrammarRule::cell_decl: return Declaration(CellDecl{std::move(name), std::move(annotations)});
    case GrammarRule::system_dependency_decl:
      return Declaration(SystemDependencyDecl{std::move(name), std::move(version), std::move(annotations)});
    case GrammarRule::runtime_decl:
      return Declaration(RuntimeDecl{std::move(name), std::move(*version), std::move(annotations)});
    case GrammarRule::tool_decl:
      return Declaration(ToolDecl{std::move(name), std::move(*version), std::move(annotations)});
    case GrammarRule::dependency_set_decl:
      return Declaration(DependencySetDecl{std::move(name), std::move(annotations)});
    case GrammarRule::service_decl:
      return Declaration(ServiceDecl{std::move(name), std::move(version), std::move(annotations)});
    case GrammarRule::mount_decl: return Declaration(MountDecl{std::move(name), std::move(annotations)});
    case GrammarRule::endpoint_decl: return Declaration(EndpointDecl{std::move(name), std::move(annotations)});
    case GrammarRule::network_flow_decl:
      return Declaration(NetworkFlowDecl{std::move(name), std::move(from_ref), std::move(to_ref), std::move(annotations)});
    default: return Declaration(CredentialDecl{std::move(name), std::move(annotations)});
  }
}

}  // namespace mq::ast
