#pragma once

// File systems that a test mounts for itself: in a child process with a mount
// namespace of its own (and a user namespace, for a user who may not mount),
// so that nothing mounted there reaches the rest of the machine, and nothing
// is left mounted when the child ends, however it ends.

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace rw::test {

// Runs what in a child process and hands back the text it returns ("exception: " and the text
// of one it throws). A child that hangs is ended after the seconds.
inline std::string inChild(const std::function<std::string()>& what, unsigned seconds = 600)
{
    int pipe[2] = {-1, -1};
    if (::pipe(pipe) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        ::alarm(seconds); // a hang fails the test instead of holding it
        std::string text;
        try {
            text = what();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
        }
        for (std::size_t written = 0; written < text.size();) {
            const ssize_t n = ::write(pipe[1], text.data() + written, text.size() - written);
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        text += " (the child ended with " + std::to_string(status) + ")";
    return text;
}

// In a child of inChild only: gives the process mounts of its own, once. Empty, or why not.
inline std::string ownMounts()
{
    static std::string outcome = [] {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("no namespace of its own: ") + std::strerror(errno);
        if (uid != 0) {
            const auto write = [](const char* file, const std::string& text) {
                std::ofstream out(file);
                out << text;
                return static_cast<bool>(out.flush());
            };
            if (!write("/proc/self/setgroups", "deny")
                || !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
                || !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
                return std::string("no user mapping");
        }
        // Nothing mounted here reaches the rest of the machine.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("no private mounts: ") + std::strerror(errno);
        return std::string();
    }();
    return outcome;
}

// In a child of inChild only: a new memory file system of the given size at folder (which must
// exist). Empty, or why not.
inline std::string mountSmallFileSystem(const std::string& folder, std::size_t bytes)
{
    if (std::string why = ownMounts(); !why.empty())
        return why;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return std::string("no small file system: ") + std::strerror(errno);
    return {};
}

// In a child of inChild only: the file system mounted at folder becomes read-only, or writable
// again. Empty, or why not.
inline std::string remount(const std::string& folder, bool readOnly)
{
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", flags, nullptr) != 0)
        return std::string("no remount: ") + std::strerror(errno);
    return {};
}

} // namespace rw::test
