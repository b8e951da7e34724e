// A generic IEEE 488.2 instrument: the common commands (*IDN?, *RST, *CLS,
// *OPC, *OPC?, *WAI, *STB?, *ESR?, *ESE, *SRE, *TST?, *TRG), an output
// queue, SRQ through the 488.2 status model, and a few words of its own to
// exercise the bus: "DATA? n" answers n bytes, "DATA <bytes>" takes any
// payload, "RQS" asks for service (ESR URQ). Anything else is a command
// error (ESR CME).
#pragma once

#include <cstddef>
#include <string>

#include "sim/bus/message_device.h"

namespace vrx::sim {

class Generic488 final : public MessageDevice {
public:
    explicit Generic488(std::string idn = "VOREVUD,SIM488,0,1.00");

    const std::string& idn() const { return idn_; }
    int triggers() const { return triggers_; }
    int clears() const { return clears_; }
    const std::string& last_message() const { return last_; }
    std::size_t last_data_size() const { return data_size_; }

    void trigger() override { ++triggers_; }
    void device_clear() override;
    // Nothing here moves by itself: advance() is the message layer's.
    Micros quiet_until() const override { return message_quiet_until(); }

protected:
    void on_message(const std::string& message) override;

private:
    void run_unit(const std::string& unit);

    std::string idn_;
    std::string last_;
    std::size_t data_size_ = 0;
    int triggers_ = 0;
    int clears_ = 0;
};

}  // namespace vrx::sim
