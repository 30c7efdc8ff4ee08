// Entering the namespaces and replacing the resolver's files inside them.
#include "support/loopback_only.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "support/unique_fd.hpp"

namespace dutylamp::testing {
namespace {

std::optional<std::string>& outcome() {
  static std::optional<std::string> why = "confineToLoopback was never called";
  return why;
}

[[nodiscard]] std::string failed(const std::string& step) {
  return step + ": " + std::strerror(errno);
}

// Writes `text` to a file that exists, such as /proc/self/uid_map.
[[nodiscard]] bool writeExisting(const char* path, const std::string& text) {
  const UniqueFd file(::open(path, O_WRONLY | O_CLOEXEC));
  return file.valid() &&
         ::write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// A private mount namespace, entered as root or, failing that, from a user
// namespace of our own (which then also owns the network namespace made
// later).
[[nodiscard]] std::optional<std::string> enterMountNamespace() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWNS) == 0) return std::nullopt;
  const std::string direct = failed("unshare(CLONE_NEWNS)");
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return direct + "; " + failed("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
  }
  // setgroups must be denied before an unprivileged process may map a group.
  if (!writeExisting("/proc/self/setgroups", "deny") ||
      !writeExisting("/proc/self/uid_map",
                     std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
      !writeExisting("/proc/self/gid_map",
                     std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
    return failed("mapping the user namespace");
  }
  return std::nullopt;
}

// A new network namespace starts with its loopback interface down: with it
// still down every test server would fail, so on any failure the process
// goes back to the network it came from.
[[nodiscard]] std::optional<std::string> enterLoopbackNetwork() {
  const UniqueFd host(::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC));
  if (!host.valid()) return failed("opening this process's network namespace");
  if (::unshare(CLONE_NEWNET) != 0) return failed("unshare(CLONE_NEWNET)");
  const auto back = [&host](const std::string& step) {
    std::string why = failed(step);
    if (::setns(host.get(), CLONE_NEWNET) != 0) {
      why += "; " + failed("returning to the host's network, so no test server can listen");
    }
    return why;
  };
  const UniqueFd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!control.valid()) return back("socket for the loopback interface");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(control.get(), SIOCGIFFLAGS, &request) != 0) return back("reading lo's flags");
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  if (::ioctl(control.get(), SIOCSIFFLAGS, &request) != 0) return back("bringing lo up");
  return std::nullopt;
}

// Mounts a file holding `content` over `target`. The file is removed once
// mounted: the mount keeps it for as long as the namespace lives. A missing
// target is left missing: the resolver's defaults stay on the machine too
// (no resolv.conf means a name server on 127.0.0.1, no nsswitch.conf means
// hosts from dns and files).
[[nodiscard]] std::optional<std::string> replaceFile(const char* target,
                                                     const std::string& content) {
  struct stat status {};
  if (::stat(target, &status) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return failed(std::string("stat ") + target);
  }
  std::string source = (std::filesystem::temp_directory_path() / "dutylamp-etc-XXXXXX").string();
  const UniqueFd file(::mkstemp(source.data()));
  if (!file.valid()) return failed("creating a file to mount over " + std::string(target));
  const bool written =
      ::write(file.get(), content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
      ::fchmod(file.get(), 0644) == 0;
  std::optional<std::string> error;
  if (!written) {
    error = failed("writing the file to mount over " + std::string(target));
  } else if (::mount(source.c_str(), target, nullptr, MS_BIND, nullptr) != 0) {
    error = failed(std::string("bind-mounting over ") + target);
  }
  ::unlink(source.c_str());
  return error;
}

[[nodiscard]] std::optional<std::string> confine() {
  if (auto error = enterMountNamespace()) return error;
  // Before any mount: propagation private, so the host never sees ours.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return failed("making mount propagation private");
  }
  const struct {
    const char* path;
    const char* content;
  } kFiles[] = {
      {"/etc/resolv.conf", "nameserver 127.0.0.1\noptions attempts:1 timeout:1\n"},
      {"/etc/hosts", "127.0.0.1 localhost\n::1 localhost\n"},
      {"/etc/nsswitch.conf", "passwd: files\ngroup: files\nhosts: files dns\n"},
  };
  for (const auto& file : kFiles) {
    if (auto error = replaceFile(file.path, file.content)) return error;
  }
  return enterLoopbackNetwork();
}

}  // namespace

void confineToLoopback() { outcome() = confine(); }

const std::optional<std::string>& notConfinedToLoopback() { return outcome(); }

}  // namespace dutylamp::testing
