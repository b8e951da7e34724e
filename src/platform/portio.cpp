/*
 * Gives the program one current port backend and implements the one that drives the host's real
 * ports. On x86 Linux, open must succeed before in or out is used, since the processor faults on a
 * port the process has no permission for.
 */
#include "platform/error.h"
#include "platform/portio.h"

#include <cerrno>
#include <cstring>

#if defined(__linux__) && (defined(__x86_64__) || defined(__i386__))
#include <sys/io.h>
#define VRX_HAVE_HOST_PORTS 1
#endif


namespace vrx {
namespace {
PortIo* current = nullptr;
}

int HostPortIo::open(std::uint16_t first, unsigned count)
{
#ifdef VRX_HAVE_HOST_PORTS
    // first 0x300 with count 8 covers 0x300 to 0x307.
    if (::ioperm(first, count, 1) != 0)
        return record_error("VEXA ERROR-> NO ACCESS TO PORTS 0x%X-0x%X: %s (RUN AS ROOT)", first,
                            first + count - 1, std::strerror(errno));
    return 0;
#else
    (void)first;
    (void)count;
    return record_error("VEXA ERROR-> THIS HOST HAS NO PORT I/O");
#endif
}

std::uint8_t HostPortIo::in(std::uint16_t port)
{
#ifdef VRX_HAVE_HOST_PORTS
    return ::inb(port);
#else
    (void)port;
    // All bits set is what a read without port support returns.
    return 0xFF;
#endif
}

void HostPortIo::out(std::uint16_t port, std::uint8_t value)
{
#ifdef VRX_HAVE_HOST_PORTS
    ::outb(value, port);
#else
    (void)port;
    (void)value;
#endif
}

PortIo* port_io() { return current; }

// Only the pointer is kept, so the caller must keep the backend alive while it is set.
void set_port_io(PortIo* io) { current = io; }

}  // namespace vrx
