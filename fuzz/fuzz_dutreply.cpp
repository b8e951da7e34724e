// The DUT link's readers of DUT replies, through the whole link on the
// simulated station: a device on board 1 answers every query with the
// input (status-mode choice from "*STB?", the event split of "EVENT?", the
// status of "*ESR?" on an SRQ, a framed read). Whatever it says, each call
// gives a result or -1 with a message, and nothing waits past its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "core/run.h"
#include "core/settings.h"
#include "dut/dut_state.h"
#include "dut/dutio.h"
#include "dut/gpib/gpib.h"
#include "instruments/inst_config.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "sim/bus/message_device.h"
#include "sim/station/station.h"

namespace {

using namespace vrx;

class Answering final : public sim::MessageDevice {
public:
    explicit Answering(std::string answer) : answer_(std::move(answer)) {}
    void request_service()
    {
        ese = 1;
        sre = 0x20;
        set_esr_bits(ESR_OPC);
    }

protected:
    void on_message(const std::string& message) override
    {
        if (!message.empty() && message.back() == '?')
            reply(answer_);
    }

private:
    std::string answer_;
};

std::filesystem::path& drive_root()
{
    static std::filesystem::path root;
    return root;
}

void remove_drive()
{
    std::error_code ec;
    std::filesystem::remove_all(drive_root(), ec);
}

bool set_up_once()
{
    static bool done = false;
    if (done)
        return true;
    char tmpl[] = "/tmp/vrxfuzz-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(tmpl);
    drive_root() = root;
    std::atexit(remove_drive);
    std::filesystem::create_directories(root / "c" / "vorevud");
    std::ofstream(root / "c" / "vorevud" / "g_config")
        << "GVERSION \"$Revision: 1.4 $\"\n"
           "CEDAT ( ISYSTEMNO \"1\" INAME \"Dut\" IDDRIVER \"vrx20\" IUNIT \"1\" IIDNO \"DUT\" "
           "IDUEDATE \"n/a\" IADDRESS \"1\" )\n";
    ::setenv("VRXDRIVES", root.c_str(), 1);
    ::setenv("GPIB1", "PC2 2 5 88", 1);
    for (const char* n : {"GPIB0", "GPIB2", "DUTPORT", "VRXDRIVE"})
        ::unsetenv(n);
    ctl() = ControlVariables{};
    run().station_number = 1;
    set_station_clock(std::make_unique<VirtualClock>(std::time_t{1766397600}, false));
    done = ensure_g_config(1) == 0;
    return done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!set_up_once())
        std::abort();
    const std::string answer(reinterpret_cast<const char*>(data), size);
    gpib_forget_boards();
    reset_dut_state();
    auto st = std::make_unique<sim::Station>();
    auto dev = std::make_unique<Answering>(answer);
    Answering* device = dev.get();
    if (st->add_device(1, 1, -1, std::move(dev)) != 0 || sim::attach_station(std::move(st)) != 0)
        std::abort();
    gpib_set_timeout(200);

    const auto check = [](int rc) {
        if (rc == -1 && !error_pending())
            std::abort();
        clear_error();
    };
    clear_error();
    check(DutWrite("HEADER OFF"));
    std::string text, reply;
    check(d_event(&text));
    check(dut_query("ID?", &reply));
    if (reply.size() > 32000)
        std::abort();
    device->request_service();
    int event = 0;
    const Micros before = station_clock().now_us();
    check(DutWait(&event, 1));
    if (station_clock().now_us() - before > 5'000'000)
        std::abort();
    sim::detach_station();
    return 0;
}
