/*
 * Turns signals and break keys into one pending cause and signal number, held in atomics, which
 * break_poll later throws as a BreakSignal from ordinary code. Handlers and the key hook go
 * through request_break, which drops or keeps a request by its cause and the accepting flag; the
 * critical-section count only delays the throw. Fatal signals take a separate path that restores
 * the terminal and lets the process die, so install_fault_handlers has to run while the terminal
 * still has its normal settings.
 */
#include "platform/brk.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace vrx {

std::int16_t key_source = 0;

namespace {

std::atomic<int> pending_cause{0};
std::atomic<int> pending_signo{0};
std::atomic<bool> accepting{false};
// Cleared by the first accepted break key and set again only by key_hook_arm, so further presses
// are swallowed in between.
std::atomic<bool> hook_armed{true};
int depth = 0;
KeyPump key_pump = nullptr;
bool pumping = false;
std::chrono::steady_clock::time_point last_pump{};

void pump_keys()
{
    // The pumping flag stops recursion when the pump itself reaches break_poll. The 5 ms limit
    // keeps tight poll loops from spending their time on the keyboard.
    if (!key_pump || pumping)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_pump < std::chrono::milliseconds(5))
        return;
    last_pump = now;
    pumping = true;
    key_pump();
    pumping = false;
}

extern "C" void on_signal(int signo)
{
    if (signo == SIGINT)
        request_break(BreakCause::interrupt_signal, signo);
    else if (signo == SIGHUP)
        request_break(BreakCause::hangup, signo);
    else
        request_break(BreakCause::other_signal, signo);
}

termios saved_terminal{};
bool have_saved_terminal = false;

// Async-signal-safe: tcsetattr, write, signal and raise only.
extern "C" void on_fault(int signo)
{
    if (have_saved_terminal)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    // Leave the alternate screen and reset the attributes the screen set.
    static const char reset[] = "\033[0m\033[?1049l\r\n";
    ssize_t n = write(STDERR_FILENO, reset, sizeof reset - 1);
    char text[] = "vrxcal: ended by a fatal signal 00\n";
    // sizeof counts the closing NUL, so the two zeros sit at sizeof - 4 and sizeof - 3. Signal 11
    // gives "11" and signal 6 gives "06". The digits are set by hand because printf is not
    // async-signal-safe.
    text[sizeof text - 4] = static_cast<char>('0' + signo / 10 % 10);
    text[sizeof text - 3] = static_cast<char>('0' + signo % 10);
    n = write(STDERR_FILENO, text, sizeof text - 1);
    (void)n;
    // With the default action back in place, the raised signal ends the process with its true
    // cause as exit status.
    signal(signo, SIG_DFL);
    raise(signo);
}

bool is_caught(int signo)
{
    switch (signo) {
    case SIGKILL: case SIGSTOP:                       // cannot be caught
    case SIGSEGV: case SIGBUS: case SIGFPE: case SIGILL:
    case SIGABRT:                                     // faults: cannot resume
    case SIGCHLD: case SIGCONT: case SIGTSTP:
    case SIGTTIN: case SIGTTOU:                       // job control
    case SIGWINCH:
        return false;
    default:
        return true;
    }
}

}  // namespace

void request_break(BreakCause cause, int signo) noexcept
{
    if (cause == BreakCause::none)
        return;
    if (cause != BreakCause::hangup && !accepting.load())
        return;
    // A hang-up outranks any other pending break: nobody is left to answer.
    if (pending_cause.load() == static_cast<int>(BreakCause::hangup))
        return;
    // The number is stored before the cause, because break_poll tests the cause first and then
    // reads the number that belongs to it.
    pending_signo.store(signo);
    pending_cause.store(static_cast<int>(cause));
}

bool break_pending() noexcept { return pending_cause.load() != 0; }

BreakCause pending_break_cause() noexcept { return static_cast<BreakCause>(pending_cause.load()); }

void clear_break() noexcept
{
    pending_cause.store(0);
    pending_signo.store(0);
}

void break_poll()
{
    // Keys are pumped even inside a critical section, so a press there is recorded and held until
    // the count is back at 0.
    pump_keys();
    if (depth > 0)
        return;
    // The exchange takes the cause and clears it in one step, so one request is thrown once.
    const int cause = pending_cause.exchange(0);
    if (cause == 0)
        return;
    throw BreakSignal{static_cast<BreakCause>(cause), pending_signo.exchange(0)};
}

void set_key_pump(KeyPump pump) noexcept { key_pump = pump; }

void accept_breaks(bool on) noexcept { accepting.store(on); }

bool breaks_accepted() noexcept { return accepting.load(); }

void enter_critical() noexcept { ++depth; }

void leave_critical() noexcept
{
    // Stopping at 0 matters after leave_all_critical: CriticalSection objects still alive then run
    // their destructors without driving the count negative.
    if (depth > 0)
        --depth;
}

void leave_all_critical() noexcept { depth = 0; }

int critical_depth() noexcept { return depth; }

void key_hook_arm() noexcept { hook_armed.store(true); }

void key_hook_disarm() noexcept { hook_armed.store(false); }

bool key_hook_armed() noexcept { return hook_armed.load(); }

void hook_break_key(int code) noexcept
{
    if (code != 1 && code != 2)
        return;
    key_source = code == 1 ? 0 : 1;
    if (!hook_armed.load() || !accepting.load())
        return;
    // Disarmed before the request, so a held or repeated key makes no second break until the hook
    // is armed again.
    hook_armed.store(false);
    request_break(code == 1 ? BreakCause::interrupt_key : BreakCause::help_key);
}

void install_signal_handlers()
{
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // Interrupted system calls resume where the system allows it, so callers see fewer EINTR
    // failures; the break is noticed at the next poll.
    sa.sa_flags = SA_RESTART;
    for (int signo = 1; signo <= 22; ++signo) {
        if (is_caught(signo))
            sigaction(signo, &sa, nullptr);
    }
}

void install_fault_handlers()
{
#if defined(__SANITIZE_ADDRESS__)
    return;  // the sanitizer reports these itself
#endif
    // Fails when standard input is not a terminal; on_fault then leaves the terminal settings
    // alone.
    have_saved_terminal = tcgetattr(STDIN_FILENO, &saved_terminal) == 0;
    struct sigaction sa {};
    sa.sa_handler = on_fault;
    sigemptyset(&sa.sa_mask);
    // The handler is removed on entry, so a second fault of the same kind inside it ends the
    // process instead of looping.
    sa.sa_flags = SA_RESETHAND;
    for (int signo : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(signo, &sa, nullptr);
}

}  // namespace vrx
