/*
 * Writes a text report when the process dies from a crash signal, with the signal, fault address,
 * backtrace and memory map. install() does all that needs memory or Qt beforehand: it builds the
 * paths and header, opens the report file and only then sets the handlers. handleCrash() works
 * from the global state alone, gives the report its final name and raises the signal again with
 * its default action. uninstall() puts the earlier handlers back. The state exists once per
 * process, so only one client can be installed at a time.
 */
#include "app/crash_report_client.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(RIGWRIGHT_SANITIZER_BUILD)
// The sanitizers handle such signals themselves, so in these builds install() declines.
#define TAMSOR_NO_CRASH_HANDLER 1
#endif

namespace tamsor {

namespace {

// SIGABRT also covers failed assertions and uncaught exceptions, which end in abort(). The
// position of a signal here is also its position in CrashState::previous.
constexpr int handledSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t pathCapacity = 4096;
constexpr std::size_t headerCapacity = 4096;

// Everything the handler touches, prepared before any crash can happen.
struct CrashState
{
    std::atomic<bool> installed{false};
    // The thread writing the report, 0 while none is.
    std::atomic<pid_t> handlingThread{0};
    int dumpFd = -1;
    // The report is an anonymous file linked into "pending" at the crash, so a
    // run that ends normally leaves nothing behind.
    bool anonymous = false;
    // Fixed arrays, because the handler must not allocate: the crash may have struck inside the
    // allocator while its lock was held.
    char dumpFdPath[64] = {};
    char dumpPath[pathCapacity] = {};
    char temporaryPath[pathCapacity] = {};
    char attachmentDir[pathCapacity] = {};
    char logPath[pathCapacity] = {};
    char logLinkPath[pathCapacity] = {};
    char header[headerCapacity] = {};
    std::size_t headerLength = 0;
    stack_t alternateStack{};
    struct sigaction previous[std::size(handledSignals)]{};
};

// Global because a signal handler is given no pointer of its own to work with.
CrashState state;

bool copyPath(char* target, const QByteArray& source)
{
    // A path may have at most 4095 bytes, which leaves room for the final null. A longer one is
    // refused, not cut, since a cut path would name another file.
    if (std::size_t(source.size()) >= pathCapacity)
        return false;
    std::memcpy(target, source.constData(), source.size());
    target[source.size()] = '\0';
    return true;
}

void writeAll(int fd, const char* data, std::size_t length)
{
    // write() may take only part of the data, so the rest is sent again. Errors other than an
    // interruption end the writing silently, as the handler has nobody to tell.
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        length -= std::size_t(written);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, std::strlen(text));
}

// Digits without the C library's formatting, which is not async-signal-safe.
void writeNumber(int fd, unsigned long long value, unsigned base)
{
    // The digits come out last first and are then turned round: 255 in base 16 gives f, f and is
    // written as 0xff. The loop runs at least once, so 0 gives a digit too. A 64-bit value needs
    // at most 20 digits.
    char digits[32];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && n < int(sizeof digits));
    char out[34];
    int length = 0;
    if (base == 16) {
        out[length++] = '0';
        out[length++] = 'x';
    }
    while (n > 0)
        out[length++] = digits[--n];
    writeAll(fd, out, std::size_t(length));
}

void copyFile(int targetFd, const char* sourcePath)
{
    const int source = ::open(sourcePath, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return;
    char buffer[4096];
    for (;;) {
        // Read to the end instead of by size, because files under /proc report a size of 0.
        const ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        writeAll(targetFd, buffer, std::size_t(n));
    }
    ::close(source);
}

void restoreAndRaise(int signal)
{
    // Raising the signal again with the default action lets the process end by the signal that
    // struck, so its parent sees the true cause and a core dump remains possible. At the end of
    // handleCrash() the signal is still blocked and takes effect once the handler returns.
    struct sigaction defaultAction
    {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
}

void handleCrash(int signal, siginfo_t* info, void*)
{
    const pid_t thread = pid_t(::syscall(SYS_gettid));
    pid_t idle = 0;
    if (!state.handlingThread.compare_exchange_strong(idle, thread)) {
        // A fault inside the handler ends the process at once; another thread that crashes
        // meanwhile waits, so that the first report is written whole before the process ends.
        if (idle == thread)
            restoreAndRaise(signal);
        for (;;)
            ::pause();
    }
    {
        const int fd = state.dumpFd;
        writeAll(fd, state.header, state.headerLength);
        writeText(fd, "signal: ");
        writeNumber(fd, unsigned(signal), 10);
        writeText(fd, "\nfault_address: ");
        writeNumber(fd, reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16);
        writeText(fd, "\n\nbacktrace:\n");
        // At most 128 frames are kept. The symbols go straight to the descriptor because the
        // variant that returns strings allocates memory.
        void* frames[128];
        const int count = ::backtrace(frames, 128);
        ::backtrace_symbols_fd(frames, count, fd);
        // Libraries load at other addresses in each run, so the map is needed to assign the
        // backtrace's addresses to their files later.
        writeText(fd, "\nmaps:\n");
        copyFile(fd, "/proc/self/maps");
        ::fsync(fd);
        // The report gets its final name only after its content is written and synced, so a reader
        // of "pending" finds no half-written one. The anonymous file has no name to rename; it is
        // linked through its /proc entry, where following the symlink reaches the file itself.
        if (state.anonymous)
            ::linkat(AT_FDCWD, state.dumpFdPath, AT_FDCWD, state.dumpPath, AT_SYMLINK_FOLLOW);
        else
            ::rename(state.temporaryPath, state.dumpPath);
        // An empty logPath means no log was given. The log is hard-linked, not copied, which works
        // only within one file system. mkdir() creates just the last level, so "attachments" must
        // already exist. If either step fails, the report stands without its log.
        if (state.logPath[0] != '\0' && ::mkdir(state.attachmentDir, 0700) == 0)
            ::link(state.logPath, state.logLinkPath);
    }
    restoreAndRaise(signal);
}

} // namespace

bool crashHandlingAvailable()
{
#ifdef TAMSOR_NO_CRASH_HANDLER
    return false;
#else
    return true;
#endif
}

CrashReportClient::~CrashReportClient()
{
    uninstall();
}

bool CrashReportClient::install(const QString& databasePath, const QString& logFilePath,
                                const std::vector<Annotation>& annotations)
{
    if (!crashHandlingAvailable() || state.installed.load())
        return false;
    // One id names the report, its attachment folder and the first header line, which ties them
    // together.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    const QDir database(databasePath);
    const QByteArray pendingDir = QFile::encodeName(database.filePath(QStringLiteral("pending")));
    const QByteArray dumpPath = QFile::encodeName(database.filePath(QStringLiteral("pending/%1.dmp").arg(id)));
    const QByteArray attachmentDir = QFile::encodeName(database.filePath(QStringLiteral("attachments/%1").arg(id)));
    QByteArray logPath, logLinkPath;
    if (!logFilePath.isEmpty()) {
        logPath = QFile::encodeName(QFileInfo(logFilePath).absoluteFilePath());
        logLinkPath = attachmentDir + '/' + QFile::encodeName(QFileInfo(logFilePath).fileName());
    }
    // In the same folder as the final path, so the rename stays within one file system.
    const QByteArray temporaryPath = pendingDir + "/." + id.toLatin1() + ".tmp";
    if (!copyPath(state.dumpPath, dumpPath) || !copyPath(state.attachmentDir, attachmentDir)
        || !copyPath(state.logPath, logPath) || !copyPath(state.logLinkPath, logLinkPath)
        || !copyPath(state.temporaryPath, temporaryPath))
        return false;

    QByteArray header = "report: " + id.toLatin1() + '\n';
    for (const Annotation& annotation : annotations)
        header += QByteArray::fromStdString(annotation.key) + ": " + QByteArray::fromStdString(annotation.value) + '\n';
    // The header is written by its length, so it needs no final null.
    if (std::size_t(header.size()) >= headerCapacity)
        return false;
    std::memcpy(state.header, header.constData(), header.size());
    state.headerLength = std::size_t(header.size());

    // Not every file system supports unnamed files. The fallback is a hidden named file, which
    // uninstall() has to delete. Both ways need the "pending" folder to exist.
    state.dumpFd = ::open(pendingDir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    state.anonymous = state.dumpFd >= 0;
    if (!state.anonymous)
        state.dumpFd = ::open(temporaryPath.constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (state.dumpFd < 0)
        return false;
    const QByteArray fdPath = "/proc/self/fd/" + QByteArray::number(state.dumpFd);
    std::memcpy(state.dumpFdPath, fdPath.constData(), fdPath.size() + 1);

    // The first call loads the unwinder, which must not happen inside the handler.
    void* frames[4];
    ::backtrace(frames, 4);

    // After a stack overflow the normal stack has no room left for the handler. sigaltstack()
    // applies to the calling thread only, so this stack serves the thread that runs install().
    const std::size_t stackSize = std::max<std::size_t>(SIGSTKSZ, 64 * 1024);
    state.alternateStack.ss_sp = ::operator new(stackSize);
    state.alternateStack.ss_size = stackSize;
    state.alternateStack.ss_flags = 0;
    ::sigaltstack(&state.alternateStack, nullptr);

    struct sigaction action
    {};
    action.sa_sigaction = &handleCrash;
    // SA_SIGINFO supplies the fault address, and SA_ONSTACK moves the handler to the alternate
    // stack. The handlers come last because a signal may arrive as soon as they are set, when the
    // state must be complete.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(handledSignals); ++i)
        ::sigaction(handledSignals[i], &action, &state.previous[i]);
    state.installed = true;
    // state.installed bars a second client, while installed_ marks this one as the client whose
    // uninstall() has an effect.
    installed_ = true;
    reportId_ = id;
    return true;
}

void CrashReportClient::uninstall()
{
    if (!installed_)
        return;
    // The handlers go before the descriptor is closed, so that a crash in between doesn't write to
    // a closed or reused one.
    for (std::size_t i = 0; i < std::size(handledSignals); ++i)
        ::sigaction(handledSignals[i], &state.previous[i], nullptr);
    ::close(state.dumpFd);
    // The unnamed file vanishes when it is closed; the named one has to be deleted.
    if (!state.anonymous)
        ::unlink(state.temporaryPath);
    state.dumpFd = -1;
    // The alternate stack stays: another thread might still be on it, and it is small.
    state.installed = false;
    installed_ = false;
}

} // namespace tamsor
