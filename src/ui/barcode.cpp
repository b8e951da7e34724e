/*
 * Refuses every scan with a recorded error, leaving the text untouched.
 */
#include "ui/barcode.h"

#include "platform/error.h"

namespace vrx {

int ReadBarCode(std::string*)
{
    return record_error("VEXA ERROR-> BAR-CODE READER (ReadBarCode) IS NOT AVAILABLE IN THIS BUILD");
}

}  // namespace vrx
