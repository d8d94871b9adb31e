/*
 * Opens a path under a directory descriptor so that resolution never leaves it. open_beneath first
 * tries the openat2 syscall with beneath resolution. It falls back to a component-by-component
 * walk, with O_NOFOLLOW at every step, when the kernel lacks the call, refuses it with EPERM, or
 * the test hook forces the walk. A process-wide flag remembers ENOSYS, so later calls go straight
 * to the walk. Descriptor owns each intermediate directory of the walk and closes it when the next
 * step replaces it.
 */
#include "projection/file_beneath.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mq::projection {

Descriptor& Descriptor::operator=(Descriptor&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

Descriptor::~Descriptor() { close(); }

int Descriptor::close() {
  if (fd_ < 0) return 0;
  int rc = ::close(fd_);
  fd_ = -1;
  // EINTR from close is reported as success; the number is cleared before returning, so a later
  // close or the destructor never closes it twice.
  return rc == 0 || errno == EINTR ? 0 : errno;
}

namespace {

std::atomic<bool> kernel_lacks_openat2{false};
std::atomic<bool> forced_walk{false};

int openat2_beneath(int root_fd, const std::string& relative, int flags, unsigned mode) {
#ifdef SYS_openat2
  struct open_how how = {};
  how.flags = static_cast<uint64_t>(flags);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd;
  // Retries on EINTR and EAGAIN; any other failure comes back as -errno.
  do {
    fd = syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how);
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  return fd >= 0 ? static_cast<int>(fd) : -errno;
#else
  (void)root_fd, (void)relative, (void)flags, (void)mode;
  return -ENOSYS;
#endif
}

// After a no-follow open failed with `err`: a link in the way is an escape
// as far as this walk can tell.
int classify(int dir_fd, const std::string& name, int err) {
  // With O_NOFOLLOW, a symbolic link as the component shows up as one of these errors; if an
  // lstat-style check confirms a link there, the failure becomes EXDEV, otherwise the original
  // errno is kept.
  if (err == ELOOP || err == ENOTDIR || err == EMLINK) {
    struct stat st;
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return -EXDEV;
  }
  return -err;
}

int walk_beneath(int root_fd, const std::string& relative, int flags, unsigned mode) {
  Descriptor current;
  int dir_fd = root_fd;
  size_t start = 0;
  while (true) {
    size_t slash = relative.find('/', start);
    std::string name = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    bool last = slash == std::string::npos;
    if (name.empty() || name == ".") {
      if (last) {
        // A path ending in "/" or "." names the directory reached so far; it is duplicated for
        // reading, and write access is refused with EISDIR.
        if (flags & (O_WRONLY | O_RDWR)) return -EISDIR;
        int dup = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
        return dup >= 0 ? dup : -errno;
      }
      start = slash + 1;
      continue;
    }
    if (name == "..") return -EXDEV;
    int step_flags = last ? flags | O_NOFOLLOW : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd;
    do {
      fd = openat(dir_fd, name.c_str(), step_flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return classify(dir_fd, name, errno);
    if (last) return fd;
    // Move-assigning closes the previous intermediate directory, so at most one is held open at a
    // time.
    current = Descriptor(fd);
    dir_fd = current.get();
    start = slash + 1;
  }
}

}  // namespace

int open_beneath(int root_fd, const std::string& relative, int flags, unsigned mode) {
  if (!forced_walk.load() && !kernel_lacks_openat2.load()) {
    int fd = openat2_beneath(root_fd, relative, flags, mode);
    if (fd >= 0) return fd;
    if (fd == -ENOSYS) {
      kernel_lacks_openat2.store(true);
    } else if (fd != -EPERM) {
      return fd;
    }
  }
  return walk_beneath(root_fd, relative, flags, mode);
}

void force_component_walk_for_testing(bool on) { forced_walk.store(on); }

}  // namespace mq::projection
