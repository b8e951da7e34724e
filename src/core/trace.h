// Tracing: when its category is switched on by VEXATRACE a routine writes its
// title to the trace file (VRXTRACEFILE, never over the operator screen) and
// the run pauses VEXALEEP seconds on the station clock.
#pragma once

namespace vrx {

void trace_driver(const char* name);
void trace_gpib(const char* name);
void trace_dut_io(const char* name, const char* data);
void trace_dut(const char* name);
void trace_monitor(const char* name);
void trace_data_log(const char* name);

}  // namespace vrx
