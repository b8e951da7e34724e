// Values the data log header and footer take from subsystems that set them
// here: the certificate answers and the sequence-end certificate questions,
// the control file's revision and path, the routing file's version and path.
// An unset text source gives "" (the field is then left out, as when there is
// no answer); the certificate questions, when nobody installed them, ask
// nothing.
#pragma once

#include <cstdint>
#include <string>

namespace vrx {

struct LogSources {
    // The answer to the certificate question of that name ("SINOP", "SCMCR",
    // ...), "" when there is none.
    std::string (*cert_answer)(const char* name) = nullptr;
    std::string (*control_revision)() = nullptr;
    std::string (*control_path)() = nullptr;
    std::string (*r_config_version)() = nullptr;
    std::string (*r_config_path)() = nullptr;
    // The sequence-end certificate questions; 0 or -1. Called outside no
    // critical section of its own: it leaves and re-enters the caller's.
    int (*log_app_sf_data)(std::int16_t end_code) = nullptr;
    // Ends the run with an end code (the executive's terminate_system). Until
    // it is installed a writer that must end the run returns -1 instead.
    void (*terminate)(std::int16_t end_code) = nullptr;
};

LogSources& log_sources();

}  // namespace vrx
