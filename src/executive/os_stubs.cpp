/*
 * Gives each function name that this program does not support a body that reports the call. The
 * table answers whether a name is such a function, and the definitions in `stubs` make the same
 * names callable, each handing its own name to stub_call(). stub_message() builds the text for a
 * name. Table and definitions are tied together only by spelling, so a change to one has to be
 * made in the other.
 */
#include "executive/os_stubs.h"

#include <algorithm>
#include <string>

#include "executive/os_run_proc.h"

namespace vrx {

// The names stand in the same order as the definitions below, which makes the two easy to compare.
// STUBBED_FUNCTION_COUNT must match the list: too many names do not compile, but too few would
// leave empty entries at the end, and is_stubbed_function() would then say true for an empty name.
const std::array<std::string_view, STUBBED_FUNCTION_COUNT> stubbed_functions = {
    "ra72", "Cal", "fl5100b", "fl5200a", "fl5700a", "dw4800_dc", "dw4800", "Sa", "hp3585a",
    "rm74", "rm71", "rm73", "hp3456a", "hp3457a", "rp71", "rp72", "ps_man", "scalcf1",
    "hp8642a", "hp8656a", "rs71", "rs31", "rs41", "wt6722a20", "wt6747a20", "wt6759b10",
    "wt6769b2u", "wt6645b40", "hp3325a", "hp8116a", "rf72", "Pm", "ma6960", "hu47770h",
    "hp436a", "hp437b", "rt_rd1200", "rd1200", "rt_tsi8150", "rt_rd1264", "rt_hp3478a",
    "rt_hp3488a", "Sw", "Sm", "swap_rx73", "swap_relay", "Osc", "ro74", "fltosi", "rx73",
    "Relay", "battery", "sysChks", "ReadBarCode", "closeRS232", "initRS232", "openRS232",
    "pollRS232", "getStatRS232", "readRS232", "writeRS232", "write_one_RS232", "writeBinRS232",
    "open_instRS232", "openDUTVXI", "pollVXI", "readVXI", "writeVXI", "IOerror", "wscmdVXI",
    "VXItrig", "closeVXI", "initVXI", "openVXI", "v_poll", "v_input", "v_inputf", "v_print",
    "v_printf", "v_printnot", "resman", "unt_unl_instVXI", "Vtrig", "open_instVXI",
    "formatdate", "genRepStr", "parseline", "formatsec", "formatseqftr", "formatseqhdr",
    "formatstep", "formattestftr", "formattesthdr", "printlastseq", "filetoscreen", "printit",
    "findlastseq",
};

// A linear search for the exact spelling, case included: "Relay" is found, "relay" is not. The
// answer comes from the table alone, so a function defined below but not listed would be reported
// as not stubbed.
bool is_stubbed_function(std::string_view name)
{
    return std::find(stubbed_functions.begin(), stubbed_functions.end(), name) !=
           stubbed_functions.end();
}

// "Cal" gives "Unexpected call to stubbed out function Cal()". The name is not checked against the
// table, so any text is accepted. The string copy is needed because a literal and a string_view
// cannot be joined with + directly.
std::string stub_message(std::string_view name)
{
    return "Unexpected call to stubbed out function " + std::string(name) + "()";
}

namespace stubs {
// The bare ellipsis lets a caller pass whatever arguments the real function would take. They are
// still evaluated at the call, but with no named parameter the body has no standard way to read
// them, so nothing is written back through a pointer argument. The caller gets stub_call()'s
// result. The literal has to repeat the function's name exactly, or the report points to the wrong
// function.
int ra72(...) { return stub_call("ra72"); }
int Cal(...) { return stub_call("Cal"); }
int fl5100b(...) { return stub_call("fl5100b"); }
int fl5200a(...) { return stub_call("fl5200a"); }
int fl5700a(...) { return stub_call("fl5700a"); }
int dw4800_dc(...) { return stub_call("dw4800_dc"); }
int dw4800(...) { return stub_call("dw4800"); }
int Sa(...) { return stub_call("Sa"); }
int hp3585a(...) { return stub_call("hp3585a"); }
int rm74(...) { return stub_call("rm74"); }
int rm71(...) { return stub_call("rm71"); }
int rm73(...) { return stub_call("rm73"); }
int hp3456a(...) { return stub_call("hp3456a"); }
int hp3457a(...) { return stub_call("hp3457a"); }
int rp71(...) { return stub_call("rp71"); }
int rp72(...) { return stub_call("rp72"); }
int ps_man(...) { return stub_call("ps_man"); }
int scalcf1(...) { return stub_call("scalcf1"); }
int hp8642a(...) { return stub_call("hp8642a"); }
int hp8656a(...) { return stub_call("hp8656a"); }
int rs71(...) { return stub_call("rs71"); }
int rs31(...) { return stub_call("rs31"); }
int rs41(...) { return stub_call("rs41"); }
int wt6722a20(...) { return stub_call("wt6722a20"); }
int wt6747a20(...) { return stub_call("wt6747a20"); }
int wt6759b10(...) { return stub_call("wt6759b10"); }
int wt6769b2u(...) { return stub_call("wt6769b2u"); }
int wt6645b40(...) { return stub_call("wt6645b40"); }
int hp3325a(...) { return stub_call("hp3325a"); }
int hp8116a(...) { return stub_call("hp8116a"); }
int rf72(...) { return stub_call("rf72"); }
int Pm(...) { return stub_call("Pm"); }
int ma6960(...) { return stub_call("ma6960"); }
int hu47770h(...) { return stub_call("hu47770h"); }
int hp436a(...) { return stub_call("hp436a"); }
int hp437b(...) { return stub_call("hp437b"); }
int rt_rd1200(...) { return stub_call("rt_rd1200"); }
int rd1200(...) { return stub_call("rd1200"); }
int rt_tsi8150(...) { return stub_call("rt_tsi8150"); }
int rt_rd1264(...) { return stub_call("rt_rd1264"); }
int rt_hp3478a(...) { return stub_call("rt_hp3478a"); }
int rt_hp3488a(...) { return stub_call("rt_hp3488a"); }
int Sw(...) { return stub_call("Sw"); }
int Sm(...) { return stub_call("Sm"); }
int swap_rx73(...) { return stub_call("swap_rx73"); }
int swap_relay(...) { return stub_call("swap_relay"); }
int Osc(...) { return stub_call("Osc"); }
int ro74(...) { return stub_call("ro74"); }
int fltosi(...) { return stub_call("fltosi"); }
int rx73(...) { return stub_call("rx73"); }
int Relay(...) { return stub_call("Relay"); }
int battery(...) { return stub_call("battery"); }
int sysChks(...) { return stub_call("sysChks"); }
// The enclosing namespace keeps this apart from a ReadBarCode declared directly in vrx. An
// unqualified call from vrx code, such as the ones in select_dut(), does not reach this one unless
// a using declaration brings it in.
int ReadBarCode(...) { return stub_call("ReadBarCode"); }
int closeRS232(...) { return stub_call("closeRS232"); }
int initRS232(...) { return stub_call("initRS232"); }
int openRS232(...) { return stub_call("openRS232"); }
int pollRS232(...) { return stub_call("pollRS232"); }
int getStatRS232(...) { return stub_call("getStatRS232"); }
int readRS232(...) { return stub_call("readRS232"); }
int writeRS232(...) { return stub_call("writeRS232"); }
int write_one_RS232(...) { return stub_call("write_one_RS232"); }
int writeBinRS232(...) { return stub_call("writeBinRS232"); }
int open_instRS232(...) { return stub_call("open_instRS232"); }
int openDUTVXI(...) { return stub_call("openDUTVXI"); }
int pollVXI(...) { return stub_call("pollVXI"); }
int readVXI(...) { return stub_call("readVXI"); }
int writeVXI(...) { return stub_call("writeVXI"); }
int IOerror(...) { return stub_call("IOerror"); }
int wscmdVXI(...) { return stub_call("wscmdVXI"); }
int VXItrig(...) { return stub_call("VXItrig"); }
int closeVXI(...) { return stub_call("closeVXI"); }
int initVXI(...) { return stub_call("initVXI"); }
int openVXI(...) { return stub_call("openVXI"); }
int v_poll(...) { return stub_call("v_poll"); }
int v_input(...) { return stub_call("v_input"); }
int v_inputf(...) { return stub_call("v_inputf"); }
int v_print(...) { return stub_call("v_print"); }
// The format text is not interpreted and no output is formed from it; as with the other entries,
// only the function's name goes on to stub_call().
int v_printf(...) { return stub_call("v_printf"); }
int v_printnot(...) { return stub_call("v_printnot"); }
int resman(...) { return stub_call("resman"); }
int unt_unl_instVXI(...) { return stub_call("unt_unl_instVXI"); }
int Vtrig(...) { return stub_call("Vtrig"); }
int open_instVXI(...) { return stub_call("open_instVXI"); }
int formatdate(...) { return stub_call("formatdate"); }
int genRepStr(...) { return stub_call("genRepStr"); }
int parseline(...) { return stub_call("parseline"); }
int formatsec(...) { return stub_call("formatsec"); }
int formatseqftr(...) { return stub_call("formatseqftr"); }
int formatseqhdr(...) { return stub_call("formatseqhdr"); }
int formatstep(...) { return stub_call("formatstep"); }
int formattestftr(...) { return stub_call("formattestftr"); }
int formattesthdr(...) { return stub_call("formattesthdr"); }
int printlastseq(...) { return stub_call("printlastseq"); }
int filetoscreen(...) { return stub_call("filetoscreen"); }
int printit(...) { return stub_call("printit"); }
int findlastseq(...) { return stub_call("findlastseq"); }
}  // namespace stubs

}  // namespace vrx
