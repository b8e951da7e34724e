// Errors a test procedure finds itself, in the TESTERROR form.
#pragma once

namespace vrx {

// Records "TESTERROR-> %s: %s" as the pending error; a text of more than 76
// characters keeps its first 74 and "..". 0.
int testError(const char* name, const char* message);

}  // namespace vrx
