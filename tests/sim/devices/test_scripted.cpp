// The scripted device: the rows of its script in the station description,
// echo, its fixed status byte, and the messages it kept, through the board
// driver as the generic Driver family speaks to it.
#include "gpib_fixture.h"

#include <cstring>
#include <string>

#include "sim/devices/scripted.h"

namespace vrx::test {
namespace {

constexpr std::int16_t DEV = 12;

class ScriptedTest : public GpibTest {
protected:
    void load(const std::string& text)
    {
        ASSERT_EQ(station_->load_text("board 0 setting=\"PC2A 1 7 0\"\n" + text), 0) << current_error_text();
        dev_ = dynamic_cast<sim::ScriptedDevice*>(station_->bus(0).device_at(DEV));
        ASSERT_NE(dev_, nullptr);
        attach();
    }
    void send(const std::string& text)
    {
        ASSERT_EQ(gpib_write(DEV, text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
    }
    std::string answer()
    {
        char buf[256];
        const char* got = gpib_read_string(buf, 255, DEV);
        return got ? got : "<none>";
    }
    sim::ScriptedDevice* dev_ = nullptr;
};

TEST_F(ScriptedTest, AnswersItsScriptAndEchoesTheRest)
{
    load("device 0 12 scripted echo\n"
         "reply \"ID?\" \"RO81,SIM 0\"\n"
         "reply \"MEAS*\" 1.25\n"
         "reply INIT \"\"\n"
         "reply \"id?\" \"NEVER: THE FIRST ROW WINS\"\n");
    struct Case {
        const char* message;
        const char* reply;
    };
    const Case cases[] = {
        {"ID?", "RO81,SIM 0\n"},
        {"  id? ", "RO81,SIM 0\n"},  // case and blanks at the ends do not matter
        {"MEAS? 3", "1.25\n"},
        {"meas", "1.25\n"},
        {"HELLO THERE", "HELLO THERE\n"},  // echoed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        send(c.message);
        EXPECT_EQ(answer(), c.reply);
    }
    send("INIT");  // taken, no answer: a new query finds nothing left over
    send("ID?");
    EXPECT_EQ(answer(), "RO81,SIM 0\n");
    ASSERT_EQ(dev_->messages().size(), 7u);
    EXPECT_EQ(dev_->messages()[5], "INIT");
    EXPECT_EQ(dev_->messages()[1], "  id? ");
}

TEST_F(ScriptedTest, WithoutEchoOnlyTheScriptAnswers)
{
    // What the generic driver sends at RESET for an rh9x instrument.
    load("device 0 12 scripted\nreply \"*IDN?\" \"RH91\"\n");
    send("*CLS");
    send("*RST");
    send("FOO?");
    send("*IDN?");
    EXPECT_EQ(answer(), "RH91\n");
    ASSERT_EQ(dev_->messages().size(), 4u);
    EXPECT_EQ(dev_->messages()[0], "*CLS");
    EXPECT_EQ(dev_->messages()[1], "*RST");
}

TEST_F(ScriptedTest, StatusByteAndServiceRequest)
{
    load("device 0 12 scripted stb=0x42\n");
    EXPECT_TRUE(st_->bus(0).srq());
    int byte = -1;
    (void)gpib_serial_poll(DEV, &byte);
    EXPECT_EQ(byte, 0x42);
    (void)gpib_serial_poll(DEV, &byte);
    EXPECT_EQ(byte, 0x02);  // the request was answered; the rest of the byte stays
    EXPECT_FALSE(st_->bus(0).srq());
}

TEST(ScriptedDescription, ReplyRowsNeedTheirDevice)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"reply A B\n", "LINE 1: REPLY NEEDS A SCRIPTED DEVICE ABOVE IT"},
        {"device 0 12 scripted\ndevice 0 5 generic\nreply A B\n", "LINE 3: REPLY NEEDS A SCRIPTED DEVICE"},
        {"device 0 12 scripted\nreply A\n", "REPLY NEEDS A MESSAGE AND AN ANSWER"},
        {"device 0 12 scripted\nreply \"\" B\n", "REPLY NEEDS A MESSAGE AND AN ANSWER"},
        {"device 0 12 scripted\nreply A B C\n", "REPLY NEEDS A MESSAGE AND AN ANSWER"},
        {"device 0 12 scripted stb=256\n", "BAD DEVICE: BAD stb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sim::Station st;
        EXPECT_EQ(st.load_text(c.text), -1);
        EXPECT_NE(std::string(current_error_text()).find(c.message), std::string::npos) << current_error_text();
    }
}

}  // namespace
}  // namespace vrx::test
