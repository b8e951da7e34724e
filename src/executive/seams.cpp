#include "executive/seams.h"

#include "executive/syserr.h"

namespace vrx {

namespace {

int missing_setupdut()
{
    return record_error("VEXA ERROR-> DUT PREPARATION (setupdut) IS NOT AVAILABLE IN THIS BUILD");
}

int missing_certificate()
{
    return record_error("VEXA ERROR-> CERTIFICATE PREPARATION IS NOT AVAILABLE IN THIS BUILD");
}

int missing_init_instr()
{
    return record_error("VEXA ERROR-> INSTRUMENT RESET (init_instr) IS NOT AVAILABLE IN THIS BUILD");
}

int missing_dut_init()
{
    return record_error("VEXA ERROR-> DUT LINK (dut_init) IS NOT AVAILABLE IN THIS BUILD");
}

int missing_d_close_comm()
{
    return record_error("VEXA ERROR-> DUT LINK (d_close_comm) IS NOT AVAILABLE IN THIS BUILD");
}

int missing_dut_write(const char*)
{
    return record_error("VEXA ERROR-> DUT I/O (DutWrite) IS NOT AVAILABLE IN THIS BUILD");
}

int missing_dut_query(const char*, std::string*)
{
    return record_error("VEXA ERROR-> DUT I/O (DutRead) IS NOT AVAILABLE IN THIS BUILD");
}

int missing_bar_code(std::string*)
{
    return record_error("VEXA ERROR-> BAR-CODE READER (ReadBarCode) IS NOT AVAILABLE IN THIS BUILD");
}

void nothing_to_do() {}

constexpr StationSeams DEFAULT_SEAMS = {
    missing_setupdut,   missing_certificate, missing_init_instr, missing_dut_init,
    missing_d_close_comm, missing_dut_write, missing_dut_query,  missing_bar_code,
    nothing_to_do,      nothing_to_do,       nothing_to_do,
};

StationSeams seams_in_use = DEFAULT_SEAMS;

}  // namespace

StationSeams& station_seams()
{
    return seams_in_use;
}

void restore_default_seams()
{
    seams_in_use = DEFAULT_SEAMS;
}

namespace seam {
int setupdut() { return seams_in_use.setupdut(); }
int prepare_certificate() { return seams_in_use.prepare_certificate(); }
int init_instr() { return seams_in_use.init_instr(); }
int dut_init() { return seams_in_use.dut_init(); }
int d_close_comm() { return seams_in_use.d_close_comm(); }
int dut_write(const char* command) { return seams_in_use.dut_write(command); }
int dut_query(const char* command, std::string* reply) { return seams_in_use.dut_query(command, reply); }
int read_bar_code(std::string* text) { return seams_in_use.read_bar_code(text); }
void reset_danger_instruments() { seams_in_use.reset_danger_instruments(); }
void clear_instrument_used_marks() { seams_in_use.clear_instrument_used_marks(); }
void mark_dut_link_closed() { seams_in_use.mark_dut_link_closed(); }
}  // namespace seam

}  // namespace vrx
