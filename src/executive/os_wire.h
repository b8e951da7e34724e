// Connects the subsystems present in this build to the executive's seams
// and to each other, once at start-up.
#pragma once

namespace vrx {

// Wires the seams; attaches the simulated station when VRXSIM names one.
// Returns 0, or -1 after recording why the station could not be attached.
[[nodiscard]] int wire_subsystems();

}  // namespace vrx
