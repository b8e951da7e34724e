// The multimeter drivers' readers of meter replies, on the simulated
// station: a device answers every message with the input after its first
// byte, and serial polls with that first byte. Whatever it says, each
// statement gives a finite result or -1 with a message, and nothing waits
// past its limit.
#include <cmath>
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
#include "dut/gpib/gpib.h"
#include "instruments/families.h"
#include "instruments/inst_config.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "sim/bus/message_device.h"
#include "sim/station/station.h"

namespace {

using namespace vrx;

class Answering final : public sim::MessageDevice {
public:
    Answering(std::uint8_t stb, std::string answer) : stb_(stb), answer_(std::move(answer)) {}
    std::uint8_t serial_poll_byte() override { return stb_; }
    // The service request line stays idle whatever the status byte holds, so a driver sees that
    // byte only by polling.
    bool requests_service() const override { return false; }

protected:
    void on_message(const std::string&) override { reply(answer_); }

private:
    std::uint8_t stb_;
    std::string answer_;
};

// One meter of each driver, at addresses 21, 22, 23 (units 1, 2, 3).
constexpr const char* IDS[] = {"rm72", "hp3478a", "fl8840a"};

// Held in a function so that remove_drive, which atexit calls without arguments, can reach the
// path.
std::filesystem::path& drive_root()
{
    static std::filesystem::path root;
    return root;
}

void remove_drive()
{
    // The error_code overload keeps a failed removal from throwing while the process exits.
    std::error_code ec;
    std::filesystem::remove_all(drive_root(), ec);
}

bool set_up_once()
{
    // Set only once g_config has loaded; a failed load returns false and the caller aborts.
    static bool done = false;
    if (done)
        return true;
    char tmpl[] = "/tmp/vrxfuzz-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(tmpl);
    drive_root() = root;
    // Registered after drive_root() has built its static, so at exit the handler runs before that
    // path is destroyed.
    std::atexit(remove_drive);
    std::filesystem::create_directories(root / "c" / "vorevud");
    std::ofstream g(root / "c" / "vorevud" / "g_config");
    g << "GVERSION \"$Revision: 1.4 $\"\n";
    // Unit 2, for example, becomes an hp3478a at address 22.
    for (int u = 1; u <= 3; ++u)
        g << "CEDAT ( ISYSTEMNO \"1\" INAME \"Dm\" IDDRIVER \"" << IDS[u - 1] << "\" IUNIT \"" << u
          << "\" IIDNO \"P" << u << "\" IDUEDATE \"n/a\" IADDRESS \"" << 20 + u << "\" )\n";
    // Flushes the text to disk before ensure_g_config reads it below.
    g.close();
    ::setenv("VRXDRIVES", root.c_str(), 1);
    ::setenv("GPIB0", "PC2A 1 7 0", 1);
    for (const char* n : {"GPIB1", "GPIB2", "VRXDRIVE"})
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
    // Bytes 40 31 32 (hex) give status 0x40 and the answer "12". An empty input gives status 0 and
    // an empty answer, and the size tests keep size - 1 from wrapping round.
    const std::uint8_t stb = size ? data[0] : 0;
    const std::string answer(reinterpret_cast<const char*>(data) + (size ? 1 : 0), size ? size - 1 : 0);
    gpib_forget_boards();
    auto st = std::make_unique<sim::Station>();
    // Board 0 and addresses 21 to 23 must match the GPIB0 setting and the records written to
    // g_config.
    for (int u = 1; u <= 3; ++u) {
        if (st->add_device(0, 20 + u, -1, std::make_unique<Answering>(stb, answer)) != 0)
            std::abort();
    }
    if (sim::attach_station(std::move(st)) != 0)
        std::abort();
    gpib_set_timeout(200);
    inst_state().instruments_initialised = 1;  // no resets first

    for (int unit = 1; unit <= 3; ++unit) {
        for (const char* command : {"RANGE 5 DCV", "RANGE?", "TESTAMPS?", "ACCURACY VOLTS AC 1000HZ", "SEND 1"}) {
            // Cleared before each statement, so that a message pending afterwards belongs to this
            // one and not to an earlier refusal.
            clear_error();
            double result = 0.0;
            const Micros before = station_clock().now_us();
            const int rc = Dm(command, &result, unit);
            // The result must be finite even when the statement fails; it starts at 0.0, so a call
            // that leaves it alone passes.
            if ((rc == -1 && !error_pending()) || !std::isfinite(result))
                std::abort();
            // Ten seconds in microseconds, measured on the station's virtual clock and not in real
            // time.
            if (station_clock().now_us() - before > 10'000'000)
                std::abort();
        }
    }
    sim::detach_station();
    return 0;
}
