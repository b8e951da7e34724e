// What a simulated VRX20 keeps between runs of the station: per unit (the
// serial number it left the factory with) the serial number the station
// set, its NV RAM and its error log, in one station state file. The file is
// replaced whole (temporary file in the same directory, rename), so a kill
// at any moment leaves the old or the new file, never a torn one; its last
// line is a CRC-32 of the rest, so a damaged file is known as such. The
// file and its directory are synced at most twice a second of host time
// and when the file is let go: an adjustment stores a constant every few
// milliseconds, and a sync each costs more than the run on a busy disk
// (only a crash of the host itself can lose the last half second).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vrx::sim::vrx20 {

struct UnitState {
    std::string serial;                         // what the DUT reports as its serial number
    std::map<std::uint32_t, std::uint8_t> nv;   // NV RAM bytes that are not 0
    std::vector<std::string> errlog;            // oldest first

    bool operator==(const UnitState&) const = default;
};
using Units = std::map<std::string, UnitState>;

std::string format_state(const Units& units);
// False with *why on any fault of form, checksum or size.
bool parse_state(std::string_view text, Units* units, std::string* why);

class StateFile {
public:
    explicit StateFile(std::string host_path) : path_(std::move(host_path)) {}
    ~StateFile();
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;
    const std::string& path() const { return path_; }

    // 1 when the unit's record was read into *out, 0 when there is no file
    // or no record of the unit, -1 when the file cannot be read or is
    // damaged (*why says how; *out is left alone).
    int load(const std::string& unit, UnitState* out, std::string* why);
    // Writes the unit's record and keeps every other unit's. A damaged file
    // is first moved aside to <file>.bad, so that nothing in it is lost.
    // 0, or -1 with *why.
    int save(const std::string& unit, const UnitState& state, std::string* why);

private:
    int read_all(std::string* text, std::string* why) const;
    void sync_directory() const;

    std::string path_;
    std::int64_t synced_at_us_ = 0;  // host time of the last sync (0: none yet)
    bool unsynced_ = false;          // a save since then is not on the disk yet
};

}  // namespace vrx::sim::vrx20
