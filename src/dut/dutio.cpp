#include "dut/dutio.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "core/settings.h"
#include "core/trace.h"
#include "dut/dut_state.h"
#include "dut/dutintfc.h"
#include "dut/initdut.h"
#include "platform/brk.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/text.h"
#include "ui/menu_box.h"

namespace vrx {
namespace {

// How long a drain lets one poll go on swallowing ignored events: an SRQ
// that brings nothing but ignored events never ends a drain otherwise.
constexpr Micros DRAIN_POLL_LIMIT_US = 1'000'000;
// Notices one drain shows before it calls the request stuck.
constexpr int SPURIOUS_NOTICES_MAX = 10;
// Polls the end of the DUT initialisation makes before it gives up.
constexpr int INIT_DRAIN_MAX = 50;
// On the virtual clock a wait lets this much time pass between polls, as
// the driver's phase waits do; on real hardware it polls without pause.
constexpr Micros WAIT_POLL_STEP_US = 100;

void trace_call(const char* name, std::string_view data = {})
{
    if (!ctl().trace_g)
        return;
    const std::string text(data.substr(0, 76));
    trace_dut_io(name, text.c_str());
}

// Opening the link: the interface chosen and opened, then initialised.
int open_link()
{
    DutState& s = dut_state();
    if (s.link_open)
        return 0;
    if (select_dut_interface() == -1 || d_open_comm() == -1)
        return -1;
    s.link_open = true;
    if (d_init_comm() == -1) {
        // Not initialised is not open: the next access tries again.
        s.link_open = false;
        return -1;
    }
    return 0;
}

// A notice for the operator (it waits for RETURN), kept in the trace too
// for whoever reads an unattended run afterwards.
void notice(const Lines& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += (text.empty() ? "" : " / ") + l;
    trace_dut(text.c_str());
    show_lines_wait(lines);
}

int write_failed() { return record_error("DUT I/O ERROR-> WRITE FAILED"); }

// The message between its quotes: from after the opening quote up to the
// closing one, or to the end.
std::string unquoted(std::string_view message)
{
    if (!message.empty() && message.front() == '"')
        message.remove_prefix(1);
    const auto close = message.find('"');
    return std::string(message.substr(0, close));
}

std::string_view without_line_end(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

int event_text_hook(std::string_view reply, int* code, std::string_view* message)
{
    *code = 0;
    *message = reply;
    if (reply.empty())
        return -1;
    for (char c : reply) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t')
            return -1;
    }
    const auto quote = reply.find('"');
    if (quote == std::string_view::npos)
        return 0;
    *message = reply.substr(quote);
    if (reply.find(',') != std::string_view::npos) {
        // The code is the decimal number before the first comma of the reply.
        *code = static_cast<int>(std::clamp<long>(leading_long(reply), INT_MIN, INT_MAX));
    }
    return 0;
}

int DutWrite(const char* command)
{
    const std::string_view text = command ? command : "";
    trace_call("DutWrite()", text);
    if (open_link() == -1)
        return -1;
    d_clear();
    const int n = d_write(text);
    return n == -1 ? write_failed() : n;
}

int DutRWrite(const char* command)
{
    const std::string_view text = command ? command : "";
    trace_call("DutRWrite()", text);
    if (open_link() == -1)
        return -1;
    const int n = d_write(text);
    return n == -1 ? write_failed() : n;
}

int DutWriteN(std::string_view data)
{
    trace_call("DutWriteN()", data);
    if (open_link() == -1)
        return -1;
    d_clear();
    const int n = d_write(data);
    return n == -1 ? write_failed() : n;
}

int DutOneChar(std::string_view data)
{
    trace_call("DutOneChar()", data);
    if (open_link() == -1)
        return -1;
    const int n = d_write_one(data);
    return n == -1 ? write_failed() : n;
}

int DutRead(std::string* reply)
{
    trace_call("DutRead()");
    reply->clear();
    if (open_link() == -1)
        return -1;
    const int n = d_read(reply, DUT_REPLY);
    if (n == -1)
        return -1;
    d_clear();
    return n;
}

int DutNRead(std::string* data, int count)
{
    trace_call("DutNRead()");
    data->clear();
    if (open_link() == -1)
        return -1;
    const int n = d_read(data, count);
    if (n == -1)
        return -1;
    d_clear();
    return n;
}

int DutRRead(std::string* reply)
{
    trace_call("DutRRead()");
    reply->clear();
    if (open_link() == -1)
        return -1;
    CriticalSection cs;
    return d_read(reply, DUT_REPLY);
}

int dut_query(const char* command, std::string* reply)
{
    reply->clear();
    if (DutWrite(command) == -1)
        return -1;
    return DutRead(reply);
}

int DutWait(int* event, int timeout_s)
{
    trace_call("DutWait()");
    int unused = -1;
    if (!event)
        event = &unused;
    *event = -1;
    if (open_link() == -1)
        return -1;
    if (timeout_s < 0)
        return record_error("DUT I/O ERROR-> NEGATIVE TIMEOUT VALUE SPECIFIED");
    Clock& clock = station_clock();
    // On the monotonic clock: the time of day in seconds would cut a wait
    // short by up to a second, and would never reach a limit past midnight.
    const Micros deadline = clock.now_us() + static_cast<Micros>(timeout_s) * 1'000'000;
    std::string text;
    int status = 0;
    for (;;) {
        status = d_poll(event, &text, deadline);
        if (status != 0 || clock.now_us() >= deadline)
            break;
        break_poll();
        if (clock.is_virtual())
            clock.sleep_us(WAIT_POLL_STEP_US);
    }
    if (status > 0 && *event < 0) {
        *event = -1;
        return record_error("DUT I/O ERROR-> CAN'T INTERPRET EVENT? RESPONSE");
    }
    // A request that was no request of the DUT's (its status 0) is no event.
    if (status == 0)
        *event = -1;
    return status;
}

int DutSrqOK()
{
    trace_call("DutSrqOK()");
    if (open_link() == -1)
        return -1;
    DutState& s = dut_state();
    if (s.srq_nesting++ == 0)
        d_clear();
    s.srq_expected = true;
    return 0;
}

int DutSrqNOK()
{
    trace_call("DutSrqNOK()");
    DutState& s = dut_state();
    if (s.srq_nesting > 0)
        --s.srq_nesting;
    if (s.srq_nesting == 0) {
        s.srq_expected = false;
        d_clear();
    }
    return 0;
}

void dutSrqRST()
{
    trace_call("dutSrqRST()");
    {
        CriticalSection cs;
        dut_state().srq_expected = false;
        dut_state().srq_nesting = 0;
    }
    if (dut_state().link_open)
        d_clear();
}

int DutIgnore(std::span<const int> codes)
{
    trace_call("DutIgnore()");
    if (!dut_state().link_open && dut_init() == -1)
        return -1;
    std::vector<int> list;
    for (int c : codes) {
        if (c < 0)
            break;
        list.push_back(c);
    }
    dut_state().ignore_list = std::move(list);
    d_clear();
    return 0;
}

bool read_event(int* code, std::string* text)
{
    trace_call("d_event()");
    *code = -1;
    std::string reply;
    if (d_write(dut_state().event_query) == -1 || d_read(&reply, DUT_REPLY) == -1) {
        if (text)
            *text = "(Event query failed)";
        (void)record_error("DUT I/O ERROR-> EVENT QUERY FAILED");
        return false;
    }
    std::string_view message;
    if (event_text_hook(without_line_end(reply), code, &message) == -1) {
        *code = -1;
        if (text)
            *text = "(Can't interpret event? response)";
        (void)record_error("DUT I/O ERROR-> CAN'T INTERPRET EVENT? RESPONSE");
        return false;
    }
    if (text)
        *text = unquoted(message);
    return true;
}

int d_event(std::string* text)
{
    if (open_link() == -1)
        return -1;
    int code = -1;
    return read_event(&code, text) ? code : -1;
}

void dut_set_event_query(const char* query)
{
    if (query && *query)
        dut_state().event_query = query;
}

void d_clear()
{
    DutState& s = dut_state();
    if (!s.link_open || s.srq_expected || s.init_in_progress)
        return;
    trace_call("d_clear()");
    for (int shown = 0;;) {
        int event = -1;
        std::string text;
        const int status = d_poll(&event, &text, station_clock().now_us() + DRAIN_POLL_LIMIT_US);
        if (status == 0) {
            s.srq_stuck = false;
            return;
        }
        if (s.srq_stuck)
            return;
        char line[80];
        if (shown == SPURIOUS_NOTICES_MAX) {
            // A request that comes back after every poll would ask the
            // operator for ever; once told, the station goes on.
            s.srq_stuck = true;
            std::snprintf(line, sizeof line, "Spurious SRQ keeps coming back: %d in a row, no more notices",
                          shown + 1);
            notice({line, "(The DUT or the bus needs attention)"});
            return;
        }
        std::snprintf(line, sizeof line, "Spurious SRQ, status=%d, event=%d%s", status, event,
                      status == -1 ? " (SRQ poll failed)" : "");
        notice({line, text});
        ++shown;
    }
}

int dut_init()
{
    trace_call("dut_init()");
    if (open_link() == -1)
        return -1;
    DutState& s = dut_state();
    // Draining stays off for the initialisation only: also when it fails,
    // or a break cuts it short.
    struct InitInProgress {
        DutState& s;
        explicit InitInProgress(DutState& state) : s(state) { s.init_in_progress = true; }
        ~InitInProgress() { s.init_in_progress = false; }
    } in_progress(s);
    trace_dut("init_dut()");
    if (init_dut() == -1)
        return -1;
    for (int polls = 0;; ++polls) {
        int event = -1;
        std::string text;
        const int status = d_poll(&event, &text, station_clock().now_us() + DRAIN_POLL_LIMIT_US);
        if (status == 0) {
            s.srq_expected = false;
            return 0;
        }
        if (status == -1) {
            notice({"Spurious SRQ", "(SRQ poll failed)"});
            return -1;
        }
        if (polls + 1 >= INIT_DRAIN_MAX)
            return record_error("DUT I/O ERROR-> SRQ STILL PENDING AFTER %d POLLS AT DUT INIT", INIT_DRAIN_MAX);
    }
}

void dut_link_reset() { dut_state().link_open = false; }

int getVXIdevinfo()
{
    trace_call("getVXIdevinfo()");
    if (open_link() == -1)
        return -1;
    return record_error("VEXAOS ERROR-> getVXIdevinfo(): FUNCTION NOT SUPPORTED");
}

}  // namespace vrx
