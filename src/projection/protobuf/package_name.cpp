/*
 * Validates a package name with three checks in a fixed order: dotted-identifier syntax, then
 * total length, then part count, each failing with its own error kind. The empty text passes all
 * three and means no package.
 */
#include "projection/protobuf/package_name.h"

#include <algorithm>
#include <string>

#include "projection/projection_error.h"

namespace mq::projection::protobuf {
namespace {

// protoc refuses a longer package name, and one of more parts.
constexpr size_t kMaxPackageLength = 511;
constexpr size_t kMaxPackageParts = 101;

bool starts_identifier(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool continues_identifier(char c) { return starts_identifier(c) || (c >= '0' && c <= '9'); }

// part_start is true at the start and after each "."; a character there must start an identifier,
// any other may be "." or an identifier character. Ending with part_start true means a trailing
// ".", so "a." and "a..b" fail, and "a.1b" fails at "1".
bool is_dotted_identifier(std::string_view text) {
  bool part_start = true;
  for (char c : text) {
    if (part_start ? !starts_identifier(c) : !(c == '.' || continues_identifier(c))) return false;
    part_start = c == '.';
  }
  // On empty text the loop never runs and this returns false, which is why check_package_name
  // tests empty before calling.
  return !part_start;
}

}  // namespace

ExportStatus check_package_name(std::string_view package) {
  if (!package.empty() && !is_dotted_identifier(package)) {
    return unexpected(ProjectionError::of(ProjectionError::Kind::ProtobufPackageName));
  }
  if (package.size() > kMaxPackageLength) {
    return unexpected(ProjectionError::of(ProjectionError::Kind::ProtobufPackageLength));
  }
  // The syntax check already passed, so no part is empty and parts are dots plus one: "a.b.c" has
  // 2 dots and 3 parts.
  if (!package.empty() && static_cast<size_t>(std::ranges::count(package, '.')) + 1 > kMaxPackageParts) {
    return unexpected(ProjectionError::of(ProjectionError::Kind::ProtobufPackageDepth));
  }
  return {};
}

}  // namespace mq::projection::protobuf
