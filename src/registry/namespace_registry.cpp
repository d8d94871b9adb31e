/*
 * Loads a registry file and validates it into a NamespaceRegistry. read_registry_file reads one
 * regular file under a size limit. load_from then checks that text as UTF-8, parses it, checks the
 * version and the entries, fixes the root as the canonical directory of the file, and checks and
 * compiles each entry's patterns. load_registry opens a given path directly. discover_registry
 * walks from a start directory up to the filesystem root and loads the first registry file it
 * finds. The first failure at any step is returned, and nothing after it is checked.
 */
#include "registry/namespace_registry.h"

#include "registry/registry_file.h"
#include "registry/registry_paths.h"
#include "registry/literal_prefix.h"
#include "support/unicode.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mq::registry {

namespace fs = std::filesystem;

namespace {

// errno is read as it stands, so this must run right after the failing call, before anything else
// can change it.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Reads a regular file whole. The kind and size are taken from the opened
// descriptor, so what is checked is what is read: a FIFO or a device
// (which would block or never end) is refused before any read.
Expected<std::string, RegistryError> read_registry_file(const fs::path& path) {
  int fd = -1;
  do {
    // O_NONBLOCK keeps the open itself from waiting on a FIFO with no writer, so the fstat check
    // below gets to refuse it.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return mq::unexpected(io_failure("cannot open", path, last_error()));
  // Closes the descriptor on every return after a successful open.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return mq::unexpected(io_failure("cannot read", path, last_error()));
  if (!S_ISREG(st.st_mode)) return mq::unexpected(RegistryError::io(quoted_path(path) + " is not a regular file"));
  auto too_large = [&] { return RegistryError::io(quoted_path(path) + " is larger than 16 MiB"); };
  if (static_cast<uint64_t>(st.st_size) > kMaxRegistryFileBytes) return mq::unexpected(too_large());
  std::string text;
  // The buffer is one byte larger than the reported size. For a file of 10 bytes the buffer holds
  // 11: the first read fills 10, and the next read returns 0. A file that grew fills the buffer
  // instead and goes through the growth branch.
  text.resize(static_cast<size_t>(st.st_size) + 1);
  size_t filled = 0;
  for (;;) {
    if (filled == text.size()) {
      if (text.size() > kMaxRegistryFileBytes) return mq::unexpected(too_large());  // it grew meanwhile
      // Growth is capped at the limit plus one byte. A file beyond the limit therefore fills the
      // buffer to that size and is refused on the next pass.
      text.resize(std::min<size_t>(text.size() * 2 + 4096, kMaxRegistryFileBytes + 1));
    }
    ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return mq::unexpected(io_failure("cannot read", path, last_error()));
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  // This catches a file that ended past the limit without filling the last grown buffer.
  if (filled > kMaxRegistryFileBytes) return mq::unexpected(too_large());
  text.resize(filled);
  return text;
}

Expected<NamespaceRegistry, RegistryError> load_from(const fs::path& file) {
  auto text = read_registry_file(file);
  if (!text) return mq::unexpected(std::move(text.error()));
  if (!unicode::is_valid_utf8(*text))
    return mq::unexpected(RegistryError::io(quoted_path(file) + " is not valid UTF-8"));
  auto raw = read_registry_text(*text);
  if (!raw) return mq::unexpected(std::move(raw.error()));
  if (raw->version != 1) return mq::unexpected(RegistryError::unsupported_version(raw->version));
  if (raw->namespaces.empty()) return mq::unexpected(RegistryError::no_namespaces());

  std::error_code ec;
  fs::path directory = file.parent_path();
  // A bare file name has an empty parent, so the working directory stands in for it.
  if (directory.empty()) {
    directory = fs::current_path(ec);
    if (ec) return mq::unexpected(io_failure("cannot read the working directory", ".", ec));
  }
  NamespaceRegistry registry;
  // A canonical root lets namespace_for compare resolved paths against it directly.
  registry.root = fs::canonical(directory, ec);
  if (ec) return mq::unexpected(io_failure("cannot resolve", directory, ec));
  registry.default_namespace = raw->default_namespace.value_or("default");

  for (RawNamespace& entry : raw->namespaces) {
    // The first entry without patterns stops loading, and later entries are left unchecked.
    if (entry.patterns.empty()) return mq::unexpected(RegistryError::empty_patterns(std::move(entry.namespace_name)));
    auto checked = check_pattern_set(entry.patterns);
    if (!checked) {
      return mq::unexpected(RegistryError::invalid_pattern(std::move(checked.error().pattern),
                                                           std::move(entry.namespace_name),
                                                           std::move(checked.error().message)));
    }
    uint64_t specificity = 0;
    for (const std::string& pattern : entry.patterns) specificity = std::max(specificity, pattern_specificity(pattern));
    registry.namespaces.push_back(
        CompiledNamespace{std::move(entry.namespace_name), PatternSet(std::move(entry.patterns)), specificity});
  }
  return registry;
}

}  // namespace

Expected<NamespaceRegistry, RegistryError> load_registry(std::string_view path) {
  if (auto refused = refuse_nul(path)) return mq::unexpected(std::move(*refused));
  return load_from(fs::path(path));
}

Expected<std::optional<NamespaceRegistry>, RegistryError> discover_registry(std::string_view path) {
  if (auto refused = refuse_nul(path)) return mq::unexpected(std::move(*refused));
  const fs::path given(path);
  std::error_code ec;
  fs::path start = given;
  // Only a regular file moves the start to its directory. Any other path is taken as the directory
  // itself, and canonical fails below if it does not exist.
  if (fs::is_regular_file(fs::status(given, ec))) {
    start = given.parent_path();
    if (start.empty()) {
      start = fs::current_path(ec);
      if (ec) return mq::unexpected(io_failure("cannot read the working directory", ".", ec));
    }
  }
  fs::path directory = fs::canonical(start, ec);
  if (ec) return mq::unexpected(io_failure("cannot resolve", start, ec));
  for (;;) {
    fs::path candidate = directory / kRegistryFileName;
    std::error_code ignored;
    // A status error counts as absent, so the search carries on upward.
    if (fs::is_regular_file(fs::status(candidate, ignored))) {
      auto registry = load_from(candidate);
      if (!registry) return mq::unexpected(std::move(registry.error()));
      return std::optional<NamespaceRegistry>(std::move(*registry));
    }
    fs::path parent = directory.parent_path();
    // The parent of the filesystem root is the root itself, which ends the walk with no registry.
    if (parent == directory) return std::optional<NamespaceRegistry>();
    directory = std::move(parent);
  }
}

}  // namespace mq::registry
