// The bar-code reader that can give the operator's name, the DUT type and
// serial number, and the options from a calibration card.
#pragma once

#include <string>

namespace vrx {

// One scanned card's text. -1 after recording why: no reader is attached
// to this build, so the settings that ask for one end with a clear error
// instead of scanning for ever.
[[nodiscard]] int ReadBarCode(std::string* text);

}  // namespace vrx
