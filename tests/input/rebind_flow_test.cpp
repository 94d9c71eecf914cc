// The rebinding state machine: prompts, the time-out, ignored and refused
// inputs, conflicts and how each choice is applied.
#include <SDL3/SDL_scancode.h>
#include <gtest/gtest.h>

#include "input/defaults.h"
#include "input/rebind.h"
#include "input/rebind_flow.h"

namespace in = q9native::input;
using in::Device;
using in::Ds2;
using in::FlowState;
using in::KeyCtx;
using in::PadInput;
using in::PadStyle;
using in::PortAction;
using in::Resolve;

namespace {

// A fresh flow for player 1's Cross key while driving, in replace mode. By default this key is UP,
// and Q is in use by L1, which the conflicts below build on.
in::RebindFlow cross_while_driving() {
    in::RebindFlow f;
    f.begin(0, Device::keyboard, Ds2::cross, KeyCtx::driving, false);
    return f;
}

}  // namespace

TEST(RebindFlow, WaitingPromptAndQConflict) {
    in::Controls c = in::default_controls();
    in::RebindFlow f = cross_while_driving();
    EXPECT_EQ(f.message(PadStyle::generic), "PRESS A KEY FOR PLAYER 1 CROSS (WHILE DRIVING).  ESCAPE CANCELS (6)");

    // input finds the other use and stops in the conflict state. The controls are written later,
    // by choose.
    EXPECT_EQ(f.input(c, in::key_input(SDL_SCANCODE_Q)), FlowState::conflict);
    EXPECT_EQ(f.message(PadStyle::generic),
              "Q ALSO DRIVES L1 (WHILE DRIVING).  SWAP: THEY GET UP.  CLEAR: THEY LOSE Q.  KEEP BOTH: Q DRIVES ALL OF "
              "THEM.      > SWAP <   CLEAR   KEEP BOTH      (LEFT / RIGHT, CONFIRM; BACK CANCELS)");
    EXPECT_EQ(c, in::default_controls()) << "nothing changes before the choice";
    f.step(1);
    EXPECT_NE(f.message(PadStyle::generic).find("SWAP   > CLEAR <   KEEP BOTH"), std::string::npos);

    // Each choice applies exactly what rebind does with that resolve.
    for (int choice = 0; choice < 3; ++choice) {
        // Each round starts from fresh controls, since the choice before has changed its copy. The
        // wanted result comes from rebind itself, and the cast relies on Resolve listing swap,
        // clear and keep both in the order in which step walks through them.
        in::Controls got = in::default_controls();
        in::RebindFlow g = cross_while_driving();
        g.input(got, in::key_input(SDL_SCANCODE_Q));
        for (int i = 0; i < choice; ++i) g.step(1);
        EXPECT_EQ(g.choose(got), FlowState::done);
        in::Controls want = in::default_controls();
        in::rebind(want, 0, Device::keyboard, Ds2::cross, in::key_input(SDL_SCANCODE_Q), KeyCtx::driving,
                   static_cast<Resolve>(choice), false);
        EXPECT_EQ(got, want) << "choice " << choice;
        // A finished flow has no message, so a caller can show the text without asking for the
        // state.
        EXPECT_EQ(g.message(PadStyle::generic), "");
    }
}

TEST(RebindFlow, CountdownShowsSixToOneAndTimesOut) {
    in::RebindFlow f = cross_while_driving();
    std::vector<int> shown;
    // The limit of 12 rounds ends the loop even if the flow failed to time out.
    for (int i = 0; i < 12 && f.state == FlowState::waiting; ++i) {
        shown.push_back(f.seconds_left());
        const std::string m = f.message(PadStyle::generic);
        // The prompt has an earlier bracket, (WHILE DRIVING), so the countdown is found from the
        // last one.
        EXPECT_EQ(m.substr(m.rfind('(')), "(" + std::to_string(shown.back()) + ")");
        f.tick(0.5f);
    }
    // The remaining time is rounded up. After 0.5 s there are 5.5 s left, shown as 6; after 5.5 s
    // the remaining 0.5 s shows as 1. Halves are exact in a float, so the twelfth tick lands on 6
    // precisely.
    EXPECT_EQ(shown, (std::vector<int>{6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1}));
    EXPECT_EQ(f.state, FlowState::cancelled) << "ticks that bring elapsed to exactly 6 cancel";
    EXPECT_EQ(f.message(PadStyle::generic), "");

    in::RebindFlow g = cross_while_driving();
    // A negative step is dropped, so the clock can't run backwards and lengthen the wait.
    EXPECT_EQ(g.tick(-1), FlowState::waiting);
    EXPECT_EQ(g.elapsed, 0.0f);
    // About 0.0001 s is left, which still rounds up to 1.
    EXPECT_EQ(g.tick(5.9999f), FlowState::waiting);
    EXPECT_EQ(g.seconds_left(), 1) << "never 0";
    EXPECT_EQ(cross_while_driving().tick(6), FlowState::cancelled);
}

TEST(RebindFlow, IgnoredInputsKeepWaitingWithTheTimeRunning) {
    const in::Controls before = in::default_controls();
    struct Case {
        Device flow;
        in::PhysInput input;
    };
    // Each row is something the flow can't bind: an input of the other device, an empty one, or a
    // number out of range, such as 600 where SDL's scancodes end below 512. Escape is merely
    // ignored by input; ending the flow takes a call of cancel.
    const Case cases[] = {
        {Device::keyboard, in::pad_input(PadInput::south)},
        {Device::keyboard, in::key_input(SDL_SCANCODE_ESCAPE)},
        {Device::keyboard, in::key_input(0)},
        {Device::keyboard, in::key_input(600)},
        {Device::gamepad, in::key_input(SDL_SCANCODE_Q)},
        {Device::gamepad, in::pad_input(PadInput::none)},
        {Device::gamepad, in::pad_input(static_cast<PadInput>(32))},
    };
    for (const Case& k : cases) {
        in::Controls c = before;
        in::RebindFlow f;
        f.begin(0, k.flow, Ds2::cross, KeyCtx::both, false);
        // Puts time on the clock first, so that a restart by the ignored input would show. A
        // refused input does restart it, as the next test checks.
        f.tick(2);
        EXPECT_EQ(f.input(c, k.input), FlowState::waiting);
        EXPECT_EQ(f.elapsed, 2.0f);
        EXPECT_FALSE(f.refused);
        EXPECT_EQ(c, before);
    }
}

TEST(RebindFlow, PageActionRefusesInputsThePagesRead) {
    in::Controls c = in::default_controls();
    in::RebindFlow f;
    f.begin_port(PortAction::race_time, Device::keyboard, false);
    EXPECT_EQ(f.message(PadStyle::generic), "PRESS A KEY FOR TIME OF DAY PER RACE.  ESCAPE CANCELS (6)");
    f.tick(4);
    // The state stays waiting, just as for an ignored input. The difference is in the message and
    // in the clock, which starts again so that there is time to read the reason.
    EXPECT_EQ(f.input(c, in::key_input(SDL_SCANCODE_RETURN)), FlowState::waiting);
    EXPECT_EQ(f.elapsed, 0.0f) << "a refused input restarts the time-out";
    EXPECT_EQ(f.message(PadStyle::generic),
              "ENTER IS ONE THE TRACK PAGES USE THEMSELVES (CONFIRM, BACK, THE D-PAD): CHOOSE ANOTHER.  PRESS A KEY "
              "FOR TIME OF DAY PER RACE.  ESCAPE CANCELS (6)");
    EXPECT_EQ(c, in::default_controls());

    in::RebindFlow paint;
    // This action belongs to Select Car, so other keys are refused than on the track pages and the
    // message names that screen instead.
    paint.begin_port(PortAction::paint_panel, Device::keyboard, false);
    paint.input(c, in::key_input(SDL_SCANCODE_V));  // square in menus: the car colour
    EXPECT_TRUE(paint.message(PadStyle::generic)
                    .starts_with("V IS ONE SELECT CAR USES ITSELF (CONFIRM, BACK, COLOUR, THE D-PAD): CHOOSE "))
        << paint.message(PadStyle::generic);
}

TEST(RebindFlow, ChoiceStepsAndNoOps) {
    in::Controls c = in::default_controls();
    in::RebindFlow f = cross_while_driving();
    f.step(1);
    EXPECT_EQ(f.choice, 0) << "step while waiting";
    // Without a conflict there is nothing to apply, so choose leaves the flow waiting.
    EXPECT_EQ(f.choose(c), FlowState::waiting);
    f.input(c, in::key_input(SDL_SCANCODE_Q));
    // The choices wrap around: three steps go 0, 1, 2 and back to 0, and one step back from 0
    // gives 2.
    for (int i = 0; i < 3; ++i) f.step(1);
    EXPECT_EQ(f.choice, 0);
    f.step(-1);
    EXPECT_EQ(f.choice, 2);
    f.step(0);
    EXPECT_EQ(f.choice, 2);
    // The conflict is dropped undecided. As choose had not run with it, c needs no undoing.
    f.cancel();
    EXPECT_EQ(f.state, FlowState::cancelled);
    EXPECT_EQ(c, in::default_controls()) << "a cancelled flow leaves the controls alone";

    in::RebindFlow done = cross_while_driving();
    done.input(c, in::key_input(SDL_SCANCODE_F1));  // free key: bound at once
    EXPECT_EQ(done.state, FlowState::done);
    // The binding is already in the controls, so a late cancel must not make the flow look as if
    // nothing had happened.
    done.cancel();
    EXPECT_EQ(done.state, FlowState::done);
}

TEST(RebindFlow, AddModeAddsAndSwapActsAsClear) {
    in::Controls c = in::default_controls();
    in::RebindFlow f;
    f.begin(0, Device::keyboard, Ds2::cross, KeyCtx::driving, true);
    EXPECT_TRUE(f.message(PadStyle::generic).starts_with("PRESS ANOTHER KEY FOR PLAYER 1 CROSS ("))
        << f.message(PadStyle::generic);
    // F1 has no other use, so the flow is done at once and the new key joins the existing one for
    // Cross.
    EXPECT_EQ(f.input(c, in::key_input(SDL_SCANCODE_F1)), FlowState::done);
    in::Controls want = in::default_controls();
    in::rebind(want, 0, Device::keyboard, Ds2::cross, in::key_input(SDL_SCANCODE_F1), KeyCtx::driving,
               Resolve::keep_both, true);
    EXPECT_EQ(c, want);

    in::Controls d = in::default_controls();
    // begin on a finished flow starts it afresh, so one object can serve many rebindings.
    f.begin(0, Device::keyboard, Ds2::cross, KeyCtx::driving, true);
    EXPECT_EQ(f.input(d, in::key_input(SDL_SCANCODE_Q)), FlowState::conflict);
    EXPECT_FALSE(f.displaced) << "add displaces nothing";
    EXPECT_NE(f.message(PadStyle::generic).find("SWAP: THEY LOSE Q."), std::string::npos);
    // The choice is still 0, swap. Cross keeps its old key in add mode, so there is nothing to
    // hand over and L1 simply loses Q. The result must therefore equal a rebind with clear.
    f.choose(d);
    in::Controls cleared = in::default_controls();
    in::rebind(cleared, 0, Device::keyboard, Ds2::cross, in::key_input(SDL_SCANCODE_Q), KeyCtx::driving, Resolve::clear,
               true);
    EXPECT_EQ(d, cleared);
}

TEST(RebindFlow, GamepadAndPortPromptsNameTheOtherPlayer) {
    in::Controls c = in::default_controls();
    in::RebindFlow f;
    // A player number past the second is brought down to index 1, so it can't reach outside the
    // two players.
    f.begin(3, Device::gamepad, Ds2::l3, KeyCtx::both, false);
    EXPECT_EQ(f.player, 1);
    // With the context both the prompt has no bracket after the action; the menus flow below does.
    EXPECT_EQ(f.message(PadStyle::xbox), "PRESS A BUTTON, STICK OR TRIGGER FOR PLAYER 2 L3.  ESCAPE CANCELS (6)");
    f.begin(1, Device::gamepad, Ds2::l3, KeyCtx::menus, true);
    EXPECT_EQ(f.message(PadStyle::xbox),
              "PRESS ANOTHER CONTROLLER INPUT FOR PLAYER 2 L3 (IN MENUS).  ESCAPE CANCELS (6)");

    // Player 2 binding Q: player 1's L1 is named with its player.
    f.begin(1, Device::keyboard, Ds2::cross, KeyCtx::both, false);
    // Player 2 has no key for Cross to give in return, so swap reads as a loss. c stays at the
    // defaults because choose isn't called, and the shortcut flow below can use it again.
    EXPECT_EQ(f.input(c, in::key_input(SDL_SCANCODE_Q)), FlowState::conflict);
    EXPECT_TRUE(f.message(PadStyle::generic).starts_with("Q ALSO DRIVES PLAYER 1 L1.  SWAP: THEY LOSE Q.  "))
        << f.message(PadStyle::generic);

    // A port flow names every player use with its player, and port uses by label.
    in::RebindFlow p;
    p.begin_port(PortAction::screenshot, Device::keyboard, false);
    // F12 is the screenshot's own key, so swap offers it to the restart shortcut.
    EXPECT_EQ(p.input(c, in::key_input(SDL_SCANCODE_F5)), FlowState::conflict);
    EXPECT_TRUE(p.message(PadStyle::generic).starts_with("F5 ALSO DRIVES INSTANT RESTART.  SWAP: THEY GET F12."))
        << p.message(PadStyle::generic);
    // Starting again drops the open F5 conflict without applying it.
    p.begin_port(PortAction::screenshot, Device::keyboard, false);
    p.input(c, in::key_input(SDL_SCANCODE_Q));
    EXPECT_TRUE(p.message(PadStyle::generic).starts_with("Q ALSO DRIVES PHOTO: MOVE DOWN, PLAYER 1 L1.  "))
        << p.message(PadStyle::generic);
}
