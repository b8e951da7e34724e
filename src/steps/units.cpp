/*
 * Converts between base units and a prefixed unit by the first letter of the unit text,
 * multiplying one way and dividing the other with the same factor. A refused unit leaves the value
 * unchanged.
 */
#include "steps/units.h"

#include <cctype>

#include "platform/error.h"

namespace vrx {

int unitsMult(const char* text, double* factor)
{
    *factor = 1.0;
    if (!text || !std::isalpha(static_cast<unsigned char>(text[0])))
        return record_error("unitsMult():  INVLAID UNITS");
    // Case matters for 'm' and 'M': 0.005 scaled to "mV" becomes 5, while 5000000 scaled to "MHz"
    // also becomes 5.
    switch (text[0]) {
    case 'p': *factor = 1e12; break;
    case 'n': *factor = 1e9; break;
    case 'u': *factor = 1e6; break;
    case 'm': *factor = 1e3; break;
    case 'k':
    case 'K': *factor = 1e-3; break;
    case 'M': *factor = 1e-6; break;
    case 'G': *factor = 1e-9; break;
    default: break;
    }
    return 0;
}

int scaleToUnits(double* value, const char* text)
{
    double f = 1.0;
    if (unitsMult(text, &f) == -1)
        return -1;
    *value *= f;
    return 0;
}

int scaleFromUnits(double* value, const char* text)
{
    double f = 1.0;
    if (unitsMult(text, &f) == -1)
        return -1;
    *value /= f;
    return 0;
}

}  // namespace vrx
