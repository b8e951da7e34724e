// The DUT's NV-RAM write-protect switch: probed through a word of NV RAM,
// and the operator guided until it is where the sequence needs it (open for
// an adjustment, closed afterwards).
#pragma once

#include <string>
#include <vector>

namespace vrx {

enum NvProtection : int { NV_PROTECTED = 0, NV_WRITABLE = 1 };

// Whether the NV RAM takes writes, probed at the word at `address`: it is
// read, another value written and read, the first value written back and
// read. NV_WRITABLE, NV_PROTECTED or -1.
[[nodiscard]] int probe_nv_protection(long address);
// Asks the operator to push the switch until the probe finds the NV RAM as
// `wanted` (NV_WRITABLE or NV_PROTECTED). It does not give up: the operator
// leaves it with the interrupt key. 0 or -1.
[[nodiscard]] int wpSwitchCheck(int wanted, long address);
// The guidance the operator is shown for `wanted`.
std::vector<std::string> write_protect_lines(int wanted);

}  // namespace vrx
