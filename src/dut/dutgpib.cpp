#include "dut/dutgpib.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/run.h"
#include "core/trace.h"
#include "dut/dut_state.h"
#include "dut/dutio.h"
#include "dut/gpib/gpib.h"
#include "platform/error.h"
#include "platform/text.h"
#include "platform/wait.h"

namespace vrx {
namespace {

constexpr int DUT_BOARD_INDEX = 1;
constexpr int HIGHEST_ADDRESS = 30;  // the scan tries 0-30, as the bus numbers them
constexpr std::int32_t STATUS_MODE_WAIT_MS = 2000;
constexpr int STATUS_REPLY_MAX = 255;
constexpr int MAX_TRANSFER = 65535;
// An over-long reply is read on to its end, but not for ever.
constexpr int DISCARD_READS_MAX = 64;
constexpr std::uint8_t RQS = 0x40;

void unaddress() { (void)gpib_command(DUT_BOARD, "_?", 2); }

// The device handle of a DUT at `primary` (a stored 100 or more is taken as
// it is) and `secondary` (-1: none).
std::int16_t device_of(int primary, int secondary)
{
    int handle = primary >= 100 ? primary : primary + 100;
    if (secondary >= 0)
        handle += (secondary + 0x60) * 256;
    return static_cast<std::int16_t>(handle);
}

// Whether a device takes "EVENT?" at this handle; the reply is never read
// (the next message to the DUT discards it).
bool takes_event_query(std::int16_t device)
{
    const bool ok = gpib_write_string("EVENT?", device) != 0;
    unaddress();
    return ok;
}

int read_failed() { return record_error("DUT I/O ERROR-> CANNOT READ STRING FROM DUT!"); }

bool reply_ended() { return (gpib_status(DUT_BOARD_INDEX) & GPIB_NEND) == 0; }

// Reads and drops the rest of a reply too long to keep, so it is not taken
// for the next one.
void discard_rest(std::vector<char>& buffer)
{
    for (int i = 0; i < DISCARD_READS_MAX; ++i) {
        const int n = gpib_read(dut_state().device, buffer.data(), static_cast<int>(buffer.size()));
        if (n < 0 || reply_ended())
            break;
    }
    unaddress();
}

// The decimal status of a "*ESR?" reply; false when the reply has none.
bool esr_value(const std::string& reply, int* value)
{
    const char* p = reply.c_str();
    return scan_int(&p, value);
}

}  // namespace

int gpib_dut_open()
{
    trace_dut_io("gpib_dut_open()", "");
    DutState& s = dut_state();
    if (!s.gpib_opened) {
        if (!dut_entry())
            return record_error("DUT I/O ERROR-> NO DUT IN G_CONFIG FILE FOR SYSTEM %d", run().station_number);
        if (gpib_reset(DUT_BOARD) < 0) {
            // Say why: a board that is not there is not a DUT that is not there.
            const std::string why = gpib_board_problem(DUT_BOARD_INDEX);
            return record_error("DUT I/O ERROR-> %s", why.empty() ? "GPIB BOARD 1 DOES NOT RESPOND" : why.c_str());
        }
        (void)gpib_clear(DUT_BOARD);
        s.gpib_opened = true;
    }
    if (locate_dut() == -1)
        return -1;
    choose_status_mode();
    return 0;
}

int locate_dut()
{
    DutState& s = dut_state();
    InstRecord* entry = dut_entry();
    if (!entry)
        return record_error("DUT I/O ERROR-> NO DUT IN G_CONFIG FILE FOR SYSTEM %d", run().station_number);
    const int secondary = entry->secondary_address;
    s.device = device_of(entry->address, secondary);
    (void)gpib_clear(s.device);
    if (takes_event_query(s.device))
        return 0;

    int found_primary = -1, found_secondary = -1;
    {
        // Each absent address costs a full limit under DMA: a short one.
        BusTimeLimit limit(DUT_SCAN_LIMIT_MS);
        for (int p = 0; p <= HIGHEST_ADDRESS && found_primary < 0; ++p) {
            if (secondary < 0) {
                if (takes_event_query(device_of(p, -1)))
                    found_primary = p;
                continue;
            }
            for (int sa = 0; sa <= HIGHEST_ADDRESS; ++sa) {
                if (takes_event_query(device_of(p, sa))) {
                    found_primary = p;
                    found_secondary = sa;
                    break;
                }
            }
        }
    }
    unaddress();
    if (found_primary < 0)
        return record_error("DUT I/O ERROR->  NO DUT FOUND ON THE BUS");
    s.device = device_of(found_primary, found_secondary);
    // Kept for the rest of the run: the next opening looks there first.
    entry->address = static_cast<std::int16_t>(entry->address >= 100 ? 100 + found_primary : found_primary);
    if (secondary >= 0)
        entry->secondary_address = static_cast<std::int16_t>(found_secondary);
    return 0;
}

void choose_status_mode()
{
    DutState& s = dut_state();
    s.status_mode = STATUS_FROM_POLL;
    const bool sent = gpib_write_string("*STB?", s.device) != 0;
    unaddress();
    if (!sent)
        return;
    delay_ms(STATUS_MODE_WAIT_MS);
    std::array<char, STATUS_REPLY_MAX + 1> reply{};
    const char* r = gpib_read_string(reply.data(), STATUS_REPLY_MAX, s.device);
    unaddress();
    if (r && std::isalnum(static_cast<unsigned char>(r[0])))
        s.status_mode = STATUS_FROM_ESR;
}

int gpib_dut_init()
{
    if (gpib_clear(DUT_BOARD) < 0)
        return record_error("DUT I/O ERROR-> DEVICE CLEAR ON THE DUT'S BUS FAILED");
    return 0;
}

int gpib_dut_close()
{
    dut_state().gpib_opened = false;
    // A board that is not fitted is offline already: nothing to judge.
    for (std::int16_t board : {std::int16_t{-1}, std::int16_t{-2}, std::int16_t{-3}})
        (void)gpib_offline(board);
    return 0;
}

int gpib_dut_poll(int* event, std::string* text, Micros deadline_us)
{
    DutState& s = dut_state();
    *event = -1;
    while (gpib_srq(DUT_BOARD) & GPIB_SRQ) {
        int stb = -1;
        (void)gpib_serial_poll(s.device, &stb);
        if (stb < 0)
            return record_error("DUT I/O ERROR-> SERIAL POLL OF THE DUT FAILED");
        int status = stb;
        if (s.status_mode == STATUS_FROM_ESR) {
            std::string reply;
            if (writeGPIB("*ESR?") == -1 || readGPIB(&reply, DUT_REPLY) == -1)
                return -1;
            // A reply without a number would make the request look like none.
            if (!esr_value(reply, &status))
                return record_error("DUT I/O ERROR-> CAN'T INTERPRET *ESR? RESPONSE");
        }
        int code = -1;
        if (!read_event(&code, text))
            return -1;
        const bool ignore = std::find(s.ignore_list.begin(), s.ignore_list.end(), code) != s.ignore_list.end();
        if (!(stb & RQS) || !ignore) {
            *event = code;
            return status;
        }
        trace_dut_io("d_poll() ignored event", std::to_string(code).c_str());
        // A request that brings nothing but ignored events is no request
        // once the caller's time is up.
        if (station_clock().now_us() >= deadline_us)
            return 0;
    }
    return 0;
}

int readGPIB(std::string* data, int count)
{
    DutState& s = dut_state();
    data->clear();
    const bool framed = count == DUT_REPLY;
    const int wanted = framed ? DUT_REPLY_MAX : count;
    if (wanted < 0 || wanted > MAX_TRANSFER)
        return read_failed();
    if (wanted == 0)
        return 0;
    s.reply.resize(static_cast<std::size_t>(wanted));
    const int n = gpib_read(s.device, s.reply.data(), wanted);
    const bool ended = reply_ended();
    unaddress();
    if (n < 0)
        return read_failed();
    if (framed && n == wanted && !ended) {
        discard_rest(s.reply);
        return read_failed();
    }
    data->assign(s.reply.data(), static_cast<std::size_t>(n));
    return n;
}

int writeGPIB(std::string_view data)
{
    // Nothing to send, or more than one transfer takes: refused before the bus.
    if (data.empty() || data.size() > static_cast<std::size_t>(MAX_TRANSFER))
        return record_error("DUT I/O ERROR-> CANNOT WRITE STRING TO DUT!");
    const int size = static_cast<int>(data.size());
    const int sent = gpib_write(dut_state().device, data.data(), size);
    unaddress();
    if (sent != size)
        return record_error("DUT I/O ERROR-> CANNOT WRITE STRING TO DUT!");
    return size;
}

int gpib_dut_bus_command(DutBusCommand command)
{
    const std::int16_t dev = dut_state().device;
    std::int16_t status = 0;
    const char* name = "";
    switch (command) {
    case BUS_REMOTE:
        status = gpib_remote_lockout(dev);
        name = "REMOTE";
        break;
    case BUS_LOCAL:
        status = gpib_local(dev);
        name = "LOCAL";
        break;
    case BUS_DEVICE_CLEAR:
        status = gpib_clear(dev);
        name = "DEVICE CLEAR";
        break;
    case BUS_TRIGGER:
        status = gpib_trigger(dev);
        name = "TRIGGER";
        break;
    default:
        return record_error("DUT I/O ERROR-> NO BUS COMMAND %d", static_cast<int>(command));
    }
    unaddress();
    if (status < 0)
        return record_error("DUT I/O ERROR-> %s OF THE DUT FAILED", name);
    return 0;
}

}  // namespace vrx
