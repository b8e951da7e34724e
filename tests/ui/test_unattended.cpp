// The unattended run in one process: the screen on the null terminal, the
// dialogue routines answered from an answer file as the screen asks, and
// the end of the answers when nothing fits or the station keeps refusing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/brk.h"
#include "platform/error.h"
#include "ui/keyboard.h"
#include "ui/menu_box.h"
#include "ui/menu_foot.h"
#include "ui/menu_init.h"
#include "ui/unattended.h"

namespace vrx {
namespace {

namespace fs = std::filesystem;

class Unattended : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("vrx-unattended-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        clear_queued_keys();
        clear_break();
        footer_init();
    }
    void TearDown() override
    {
        screen_end();
        unattended_end();
        clear_queued_keys();
        clear_break();
        fs::remove_all(dir);
    }

    // Starts the unattended run on `answers` and brings the screen up.
    void start(const std::string& answers)
    {
        const fs::path file = dir / "run.ans";
        std::ofstream(file) << answers;
        ASSERT_EQ(unattended_start(file.string(), (dir / "screens").string()), 0) << current_error_text();
        ASSERT_EQ(screen_init(), 0) << current_error_text();
        ASSERT_TRUE(screen_is_null());
    }

    std::string transcript() const
    {
        std::ifstream in(dir / "screens");
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The run has nobody left: the next key read breaks with a hang-up.
    template <class F>
    static void expect_left_alone(F routine)
    {
        try {
            routine();
            FAIL() << "the routine got an answer";
        } catch (const BreakSignal& b) {
            EXPECT_EQ(b.cause, BreakCause::hangup);
        }
    }

    static bool on_screen(const std::vector<std::string>& rows, const std::string& text)
    {
        for (const std::string& row : rows) {
            if (row.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
};

TEST_F(Unattended, AnswersTypeWhatTheScreenAsksOnceOrAlways)
{
    ASSERT_NO_FATAL_FAILURE(start("once \"NAME OF THE UNIT?\" john<RETURN>\n"
                                  "always \"PRESS RETURN KEY TO CONTINUE\" <RETURN>\n"));
    EXPECT_STREQ(enter_string({"NAME OF THE UNIT?"}), "john");
    show_line_wait("FIRST BOX");
    show_line_wait("SECOND BOX");
    popup_warning("A POP-UP", "OVER THE FRAME");
    EXPECT_TRUE(unattended_stop_reason().empty());

    // The once answer is spent: nobody answers the question again.
    expect_left_alone([] { (void)enter_string({"NAME OF THE UNIT?"}); });
    EXPECT_NE(unattended_stop_reason().find("no answer in "), std::string::npos);
    EXPECT_NE(unattended_stop_reason().find("run.ans fits the screen"), std::string::npos);
    EXPECT_TRUE(on_screen(unattended_stop_screen(), "NAME OF THE UNIT?"));
    EXPECT_TRUE(no_operator());

    const std::string t = transcript();
    EXPECT_NE(t.find("==== screen 1, "), std::string::npos) << t;
    EXPECT_NE(t.find(": line 1 \"NAME OF THE UNIT?\" types john<RETURN>"), std::string::npos) << t;
    EXPECT_NE(t.find("==== screen 4, "), std::string::npos) << t;
    // The pop-up is read where it stands over the frame.
    EXPECT_NE(t.find("A POP-UP"), std::string::npos) << t;
    EXPECT_NE(t.find("==== screen 5, "), std::string::npos) << t;
    EXPECT_NE(t.find("no answer in "), std::string::npos) << t;
    // The frame's lines read as plain characters.
    EXPECT_NE(t.find("\n+------"), std::string::npos) << t;
}

TEST_F(Unattended, KeysAheadComeFirstThenTheFirstFittingAnswerOfTheFile)
{
    ASSERT_NO_FATAL_FAILURE(start("keys ahead<RETURN>\n"
                                  "once \"WHICH?\" first<RETURN>\n"
                                  "always \"WHICH?\" second<RETURN>\n"
                                  "always \"WHI\" never<RETURN>\n"));
    EXPECT_STREQ(enter_string({"WHICH?"}), "ahead");
    EXPECT_STREQ(enter_string({"WHICH?"}), "first");
    EXPECT_STREQ(enter_string({"WHICH?"}), "second");
    EXPECT_STREQ(enter_string({"WHICH?"}), "second");
    // A text is found within one row only: "WHICH" split over two rows
    // fits nothing but the shorter text.
    EXPECT_STREQ(enter_string({"WHI", "CH?"}), "never");
}

TEST_F(Unattended, AScreenAnsweredAgainAndAgainEndsTheAnswers)
{
    // Out of range every time: the station asks the same again.
    ASSERT_NO_FATAL_FAILURE(start("always \"RELATIVE HUMIDITY\" 150<RETURN>\n"));
    float h = 0;
    expect_left_alone([&] { (void)Humidity(&h); });
    EXPECT_NE(unattended_stop_reason().find("the same screen was answered 50 times in a row"),
              std::string::npos)
        << unattended_stop_reason();
    EXPECT_NE(unattended_stop_reason().find("run.ans line 1"), std::string::npos);
    EXPECT_TRUE(on_screen(unattended_stop_screen(), "RELATIVE HUMIDITY"));
}

TEST_F(Unattended, APollingWaitIsAnsweredOrEndsTheRun)
{
    ASSERT_NO_FATAL_FAILURE(start("once \"OPERATOR ASSISTANCE\" <SPACE>\n"));
    show_line("*** OPERATOR ASSISTANCE ***");
    EXPECT_EQ(poll_key(), ' ');
    EXPECT_EQ(poll_key(), -1);
    EXPECT_TRUE(break_pending());
    EXPECT_EQ(pending_break_cause(), BreakCause::hangup);
    EXPECT_FALSE(unattended_stop_reason().empty());
}

TEST_F(Unattended, AnAnswerFileThatDoesNotReadIsRefusedWithItsLine)
{
    std::ofstream(dir / "bad.ans") << "# fine\nonce \"X\" <RETRUN>\n";
    int line = 0;
    EXPECT_EQ(unattended_start((dir / "bad.ans").string(), "", &line), -1);
    EXPECT_EQ(line, 2);
    EXPECT_STREQ(current_error_text(), "VEXA ERROR-> UNKNOWN KEY NAME <RETRUN> (<LT> TYPES A <)");
    EXPECT_FALSE(unattended());

    EXPECT_EQ(unattended_start((dir / "missing.ans").string(), "", &line), -1);
    EXPECT_EQ(line, 0);
    EXPECT_NE(std::string(current_error_text()).find("VEXA ERROR-> CAN'T OPEN ANSWER FILE "), std::string::npos);

    std::ofstream(dir / "good.ans") << "keys 1\n";
    EXPECT_EQ(unattended_start((dir / "good.ans").string(), (dir / "no-such-dir" / "screens").string()), -1);
    EXPECT_NE(std::string(current_error_text()).find("VEXA ERROR-> CAN'T WRITE SCREEN TRANSCRIPT"),
              std::string::npos);
    EXPECT_FALSE(unattended());
    EXPECT_FALSE(keys_queued()) << "a refused run types nothing";
}

}  // namespace
}  // namespace vrx
