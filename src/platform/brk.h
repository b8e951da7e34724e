// The break mechanism. The interrupt key (F2), the help key (F1), SIGINT and
// other signals only set a pending break; every wait and poll point of the
// program calls break_poll(), which throws BreakSignal when a break is
// pending and no critical section is open. The main routine catches it at
// the interrupt return point. Nothing is ever cut from inside a signal
// handler, so destructors run and no record is left half written.
#pragma once

#include <cstdint>

namespace vrx {

enum class BreakCause : int {
    none = 0,
    interrupt_key,  // F2
    help_key,       // F1
    interrupt_signal,  // SIGINT
    other_signal,   // SIGTERM, SIGQUIT, SIGUSR1, ...
    hangup,         // SIGHUP or end of keyboard input: no operator is left
};

// Deliberately not derived from std::exception, so that no generic handler
// swallows a break on its way to the interrupt return point.
struct BreakSignal {
    BreakCause cause;
    int signo;
};

// A routine that must end the run (the documented "terminate with end code
// n") throws this; the executive catches it where it catches breaks and ends
// the program through its orderly exit. Not derived from std::exception
// either, for the same reason.
struct TerminateRequest {
    std::int16_t end_code;
};

// 0 when the interrupt key caused the break, 1 when the help key did.
extern std::int16_t key_source;

// Async-signal-safe: records a break. While breaks are not yet accepted
// (start-up before the interrupt return point is taken) requests are dropped;
// a hang-up is never dropped.
void request_break(BreakCause cause, int signo = 0) noexcept;
bool break_pending() noexcept;
BreakCause pending_break_cause() noexcept;
void clear_break() noexcept;

// The poll point: throws BreakSignal when a break is pending and the
// critical-section count is 0. The pending break is cleared when thrown.
void break_poll();

// Whether the interrupt signal is taken (start-up step "set the handler").
void accept_breaks(bool on) noexcept;
bool breaks_accepted() noexcept;

// The counted critical section. Inner sections do not end outer ones; a break
// that arrives inside is held and thrown at the first poll point after the
// count returns to 0.
void enter_critical() noexcept;
void leave_critical() noexcept;
void leave_all_critical() noexcept;
int critical_depth() noexcept;

class CriticalSection {
public:
    CriticalSection() noexcept { enter_critical(); }
    ~CriticalSection() { leave_critical(); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
};

// The keyboard hook's arm/disarm pair: one key press makes one break. While
// disarmed the interrupt and help keys are swallowed.
void key_hook_arm() noexcept;
void key_hook_disarm() noexcept;
bool key_hook_armed() noexcept;

// A function key that the footer's key table marks as the interrupt (code 1)
// or the help key (code 2) was pressed: sets key_source and requests the
// break unless the hook is disarmed (then the key is swallowed).
void hook_break_key(int code) noexcept;

// Looks at the keyboard without blocking; set by the operator interface. It
// turns the interrupt and help keys into breaks (hook_break_key) and keeps
// every other key for the next key read, so F2 breaks into a running test
// that reads no keys. break_poll calls it, at most every few milliseconds.
using KeyPump = void (*)();
void set_key_pump(KeyPump pump) noexcept;

// Installs the signal handlers: SIGINT requests an interrupt-signal break,
// SIGHUP a hang-up, the other catchable signals of 1..22 that neither stop a
// job nor report a fault an other-signal break. SIGSEGV, SIGBUS, SIGFPE,
// SIGILL and SIGABRT keep their default action: the program cannot resume
// safely after them, and the data log is already whole up to its last record.
void install_signal_handlers();

// Takes note of the terminal's settings now (before the screen changes them)
// and installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT that
// only put those settings back, say which signal ended the program, and let
// it end with that signal's default action.
void install_fault_handlers();

}  // namespace vrx
