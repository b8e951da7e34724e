// The certificate (metrology) questions of q_config, whose answers fill the
// data log's sequence header and footer.
#pragma once

#include <cstdint>

namespace vrx {

// At DUT set-up: the header questions (or the test-system certificate
// number). 0 or -1.
[[nodiscard]] int cert_prepare();
// At sequence end, from inside the footer: the footer questions. 0 or -1.
int log_app_sf_data(std::int16_t end_code);

}  // namespace vrx
