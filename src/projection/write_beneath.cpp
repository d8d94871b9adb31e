// The on-disk mode of the artifact sink. The path is checked as text first
// (no root, no "..", below the root as given or as resolved); the file is
// then reached through descriptors opened beneath the resolved root, so a
// symbolic link that leads outside is refused however the tree looks when
// the write happens.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "projection/artifact_sink.h"
#include "projection/file_beneath.h"
#include "projection/projection_error.h"

namespace mq::projection {
namespace {

std::string os_error(int err) { return std::system_category().message(err); }

ProjectionError security_error(std::string_view joined) {
  return ProjectionError::of(ProjectionError::Kind::EscapesOutput, std::string(joined));
}

// An absolute path replaces the root; otherwise one slash between them.
std::string join_path(std::string_view root, std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::string out(root);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(path);
  return out;
}

// Components as path comparison sees them: "/" for a leading root, then
// the names; empty and "." components drop out.
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  if (!p.empty() && p.front() == '/') out.push_back("/");
  size_t start = 0;
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    if (slash == std::string_view::npos) slash = p.size();
    std::string_view name = p.substr(start, slash - start);
    if (!name.empty() && name != ".") out.push_back(name);
    start = slash + 1;
  }
  return out;
}

bool strip_prefix(const std::vector<std::string_view>& whole, const std::vector<std::string_view>& prefix,
                  std::vector<std::string_view>& rest) {
  if (prefix.size() > whole.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (whole[i] != prefix[i]) return false;
  }
  rest.assign(whole.begin() + static_cast<std::ptrdiff_t>(prefix.size()), whole.end());
  return true;
}

std::string parent_of(std::string_view joined) {
  size_t slash = joined.find_last_of('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(joined.substr(0, slash));
}

std::string joined_names(const std::vector<std::string_view>& names, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out.push_back('/');
    out.append(names[i]);
  }
  return out;
}

// Opens, creating when missing, each directory of names[0..count) beneath
// the root, refusing any that resolves outside it.
ExportStatus open_directories(int root_fd, const std::vector<std::string_view>& names, size_t count,
                              std::string_view joined) {
  Descriptor parent;
  for (size_t i = 0; i < count; ++i) {
    std::string prefix = joined_names(names, i + 1);
    int fd = open_beneath(root_fd, prefix, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd == -ENOENT) {
      int at = i == 0 ? root_fd : parent.get();
      std::string name(names[i]);
      if (mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) {
        return unexpected(ProjectionError::of(ProjectionError::Kind::CreateFailed, parent_of(joined), {}, os_error(errno)));
      }
      fd = open_beneath(root_fd, prefix, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    }
    if (fd == -EXDEV) return unexpected(security_error(joined));
    if (fd < 0) return unexpected(ProjectionError::of(ProjectionError::Kind::CreateFailed, parent_of(joined), {}, os_error(-fd)));
    parent = Descriptor(fd);
  }
  return {};
}

ExportStatus write_all(int fd, std::string_view contents, std::string_view joined) {
  size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unexpected(ProjectionError::of(ProjectionError::Kind::WriteFailed, std::string(joined), {}, os_error(errno)));
    if (n == 0) return unexpected(
        ProjectionError::of(ProjectionError::Kind::WriteFailed, std::string(joined), {}, "failed to write whole buffer"));
    done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

ExportStatus write_file_beneath(std::string_view root, std::string_view path, std::string_view contents) {
  std::string joined = join_path(root, path);

  std::string root_text(root);
  char resolved[PATH_MAX];
  if (root_text.find('\0') != std::string::npos) {
    return unexpected(ProjectionError::of(ProjectionError::Kind::OutputRoot, root_text, {}, os_error(EINVAL)));
  }
  if (!realpath(root_text.c_str(), resolved)) {
    return unexpected(ProjectionError::of(ProjectionError::Kind::OutputRoot, root_text, {}, os_error(errno)));
  }
  std::string canonical_root(resolved);

  std::vector<std::string_view> whole = components(joined);
  std::vector<std::string_view> rest;
  if (!strip_prefix(whole, components(root), rest) && !strip_prefix(whole, components(canonical_root), rest)) {
    return unexpected(security_error(joined));
  }
  for (std::string_view name : rest) {
    if (name == "/" || name == "..") return unexpected(security_error(joined));
  }
  // The system calls below read paths up to a NUL; a truncated name must not
  // be created in the place of the one asked for.
  if (joined.find('\0') != std::string::npos) {
    return unexpected(ProjectionError::of(ProjectionError::Kind::WriteFailed, joined, {}, os_error(EINVAL)));
  }

  int root_raw;
  do {
    root_raw = open(canonical_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (root_raw < 0 && errno == EINTR);
  if (root_raw < 0) return unexpected(ProjectionError::of(ProjectionError::Kind::OutputRoot, root_text, {}, os_error(errno)));
  Descriptor root_fd(root_raw);

  if (rest.size() > 1) {
    ExportStatus dirs = open_directories(root_fd.get(), rest, rest.size() - 1, joined);
    if (!dirs) return dirs;
  }
  std::string relative = rest.empty() ? std::string(".") : joined_names(rest, rest.size());
  int fd = open_beneath(root_fd.get(), relative, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd == -EXDEV) return unexpected(security_error(joined));
  if (fd < 0) return unexpected(ProjectionError::of(ProjectionError::Kind::WriteFailed, joined, {}, os_error(-fd)));
  Descriptor file(fd);
  ExportStatus written = write_all(file.get(), contents, joined);
  if (!written) return written;
  if (int err = file.close()) return unexpected(ProjectionError::of(ProjectionError::Kind::WriteFailed, joined, {}, os_error(err)));
  return {};
}

}  // namespace mq::projection
