// The launcher's texts of a rebinding flow, title case, the status notes,
// the analog arming of the per-frame poller, and the translation tables'
// coverage of every piece.
#include <SDL3/SDL_scancode.h>
#include <gtest/gtest.h>

#include "input/defaults.h"
#include "input/port_actions.h"
#include "input/rebind_dialog.h"
#include "settings/translate.h"

namespace in = q9native::input;
using in::Device;
using in::Ds2;
using in::FlowState;
using in::KeyCtx;
using in::PadInput;
using in::PadStyle;
using in::PortAction;

// The first letter of a word stays as it is and the following ones are lowered; anything that is
// no letter starts a new word. In "ŁÓDŹ" the Ł counts as no letter, so Ó begins a word, D is
// lowered, and Ź is copied unchanged.
TEST(RebindDialog, TitleCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"D-PAD UP", "D-Pad Up"},
        {"LEFT STICK LEFT", "Left Stick Left"},
        {"ÉCRAN", "Écran"},
        {"L3", "L3"},
        {"PHOTO: FOCUS ON CAR / CENTRE", "Photo: Focus On Car / Centre"},
        {"ÄÖÜ×ÉÀ", "Äöü×Éà"},  // the multiplication sign is no letter
        {"STRAßE", "Straße"},
        {"ŁÓDŹ", "ŁÓdŹ"},  // letters outside U+00C0..U+00FF are not letters here
        {"already MIXED", "already Mixed"},
        // Abbreviations and names keep their capitals, in every language.
        {"HD TEXTURES ON / OFF", "HD Textures On / Off"},
        {"AI DRIVER", "AI Driver"},
        {"KI-FAHRER", "KI-Fahrer"},
        {"PILOTE IA", "Pilote IA"},
        {"FPS COUNTER VIEW", "FPS Counter View"},
        {"LB", "LB"},
        {"PS", "PS"},
        {"HDMI", "Hdmi"},  // only whole words are kept
        {"", ""},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(in::title_case(text), want) << text;
    // 0xC3 opens a two-byte UTF-8 sequence whose second byte is absent here. It must be copied as
    // it stands, without reading past the end of the text.
    EXPECT_EQ(in::title_case(std::string("AB\xC3")), "Ab\xC3") << "a cut sequence stays";
}

TEST(RebindDialog, WaitingDialogCountsDownToOne) {
    in::RebindFlow f;
    // Players count from 0 in the code and from 1 in the texts, so index 1 reads as Player 2. The
    // last argument is false for replacing a binding and true for adding one.
    f.begin(1, Device::keyboard, Ds2::steer_left, KeyCtx::driving, false);
    in::FlowDialog d = in::flow_dialog(f, PadStyle::generic);
    EXPECT_TRUE(d.open);
    EXPECT_EQ(d.title, "Press a key for Left Stick Left");
    EXPECT_EQ(d.buttons, std::vector<std::string>{"Cancel"});
    // The body is checked before each tick, so 6 is seen at the start and 1 after five seconds.
    // The sixth tick reaches the limit and cancels the flow, and the dialog closes without showing
    // 0.
    for (int left = 6; left >= 1; --left) {
        EXPECT_EQ(in::flow_dialog(f, PadStyle::generic).body,
                  "Player 2, keyboard while driving. Press the key now. Esc cancels (" + std::to_string(left) + " s).");
        f.tick(1);
    }
    EXPECT_EQ(f.state, FlowState::cancelled);
    EXPECT_FALSE(in::flow_dialog(f, PadStyle::generic).open);
    // The flag tells a time-out from a cancel by the player, and just the time-out gets the reason
    // in brackets.
    EXPECT_EQ(in::cancelled_note(true), "Rebinding cancelled (no input in 6 s).");
    EXPECT_EQ(in::cancelled_note(false), "Rebinding cancelled.");

    // The other contexts and devices.
    struct Case {
        bool port;
        Device device;
        KeyCtx ctx;
        const char* title;
        const char* body;
    };
    // The context both still has to be put into words, and the result depends on the flow: for
    // this action the controller row says while driving and the keyboard row says in menus. A
    // shortcut has no player or context, so its body begins with Shortcuts.
    const Case cases[] = {
        {false, Device::gamepad, KeyCtx::menus, "Press a controller input for D-Pad Up",
         "Player 1, controller in menus. Press a button, or push a stick or trigger, on any controller. Esc cancels (6 s)."},
        {false, Device::gamepad, KeyCtx::both, "Press a controller input for D-Pad Up",
         "Player 1, controller while driving. Press a button, or push a stick or trigger, on any controller. Esc cancels (6 s)."},
        {false, Device::keyboard, KeyCtx::both, "Press a key for D-Pad Up",
         "Player 1, keyboard in menus. Press the key now. Esc cancels (6 s)."},
        {true, Device::gamepad, KeyCtx::both, "Press a controller input for Photo: Help",
         "Shortcuts, controller. Press a button, or push a stick or trigger, on any controller. Esc cancels (6 s)."},
    };
    // One flow object serves all the rows. begin and begin_port reset the state and the clock,
    // which is why each body shows the full 6 s although the flow above had timed out.
    for (const Case& c : cases) {
        if (c.port) {
            f.begin_port(PortAction::photo_help, c.device, false);
        } else {
            f.begin(0, c.device, Ds2::up, c.ctx, false);
        }
        d = in::flow_dialog(f, PadStyle::xbox);
        EXPECT_EQ(d.title, c.title);
        EXPECT_EQ(d.body, c.body);
    }
}

TEST(RebindDialog, RefusedInputLeadsTheBody) {
    in::Controls c = in::default_controls();
    in::RebindFlow f;
    f.begin_port(PortAction::race_time, Device::keyboard, false);
    // Return is refused, not bound: the flow keeps waiting, and the dialog puts the reason before
    // the usual prompt.
    f.input(c, in::key_input(SDL_SCANCODE_RETURN));
    EXPECT_EQ(in::flow_dialog(f, PadStyle::generic).body,
              "ENTER is one the track pages use themselves (confirm, back, the D-pad): choose another. Shortcuts, "
              "keyboard. Press the key now. Esc cancels (6 s).");
}

TEST(RebindDialog, ConflictDialogAndItsButtons) {
    in::Controls c = in::default_controls();
    in::RebindFlow f;
    f.begin(0, Device::keyboard, Ds2::cross, KeyCtx::driving, false);
    // Q belongs to L1 by default, so the input opens a conflict and binds nothing yet. UP is the
    // key that Cross would give up, which is what a swap hands to L1.
    f.input(c, in::key_input(SDL_SCANCODE_Q));
    const in::FlowDialog d = in::flow_dialog(f, PadStyle::generic);
    EXPECT_EQ(d.title, "Q is in use");
    EXPECT_EQ(d.body,
              "Player 1, keyboard while driving: Q also drives L1. Swap: they get UP (Cross's before). Clear: they "
              "lose Q. Keep both: Q drives all of them.");
    EXPECT_EQ(d.buttons, (std::vector<std::string>{"Swap", "Clear", "Keep both", "Cancel"}));
    EXPECT_EQ(d.focused, 0);
    // The button index is turned into a meaning by flow_button. The first three buttons are the
    // conflict choices, and the fourth leaves the flow.
    EXPECT_EQ(in::flow_button(f, 1), in::FlowButton::clear);
    EXPECT_EQ(in::flow_button(f, 3), in::FlowButton::cancel);

    // Keep both, then the report of what was bound.
    f.choice = static_cast<int>(in::flow_button(f, 2));
    // choose acts on the number stored in choice, so the FlowButton values of the three choices
    // have to keep the same numbers. The description is read afterwards, when c already holds the
    // new binding.
    f.choose(c);
    EXPECT_EQ(in::binding_description(f, c, PadStyle::generic), "Player 1 Cross: Q");
    EXPECT_EQ(in::saved_note(in::binding_description(f, c, PadStyle::generic)),
              "Player 1 Cross: Q: saved (the game reads it at its next start).");
    EXPECT_FALSE(in::flow_dialog(f, PadStyle::generic).open);
}

TEST(RebindDialog, ConflictsOfTheOtherPlayerAndShortcuts) {
    // Player 2 binds F5, which player 1's L3 and the restart shortcut use;
    // player 2 has no key yet, so swap takes it from them.
    in::Controls c = in::default_controls();
    // Replaces all of L3's keys with F5, so that this key has both a player use and a shortcut use
    // to report.
    c.players[0].keys[in::idx(Ds2::l3)] = {{SDL_SCANCODE_F5, KeyCtx::both}};
    in::RebindFlow f;
    f.begin(1, Device::keyboard, Ds2::cross, KeyCtx::both, false);
    // A failed assertion stops the test here, as the texts below exist only in the conflict state.
    ASSERT_EQ(f.input(c, in::key_input(SDL_SCANCODE_F5)), FlowState::conflict);
    EXPECT_EQ(in::flow_dialog(f, PadStyle::generic).body,
              "Player 2, keyboard in menus: F5 also drives player 1 L3, Instant Restart. Swap: they lose it. Clear: "
              "they lose F5. Keep both: F5 drives all of them.");

    in::RebindFlow p;
    p.begin_port(PortAction::screenshot, Device::gamepad, false);
    in::Controls d = in::default_controls();
    // The pad style names the input: north reads as TRIANGLE in the playstation style. Only the
    // start of the body is compared, which leaves the rest of the list of uses open.
    ASSERT_EQ(p.input(d, in::pad_input(PadInput::north)), FlowState::conflict);
    const std::string body = in::flow_dialog(p, PadStyle::playstation).body;
    EXPECT_TRUE(body.starts_with("Shortcuts, controller: TRIANGLE also drives Photo: Help, player 1 Circle")) << body;
    // No step was made, so this applies the first choice, swap. It must get the same controls that
    // input saw, because the conflict was worked out from them.
    p.choose(d);
    EXPECT_EQ(in::binding_description(p, d, PadStyle::playstation), "Shortcuts Screenshot: TRIANGLE");
}

// A controller's input inside the translated sentences is named in the
// language too ("DREIECK steuert auch ..."), never "TRIANGLE" beside "Kreis".
TEST(RebindDialog, ControllerInputsAreNamedInTheLanguage) {
    in::RebindFlow p;
    p.begin_port(PortAction::screenshot, Device::gamepad, false);
    in::Controls d = in::default_controls();
    ASSERT_EQ(p.input(d, in::pad_input(PadInput::north)), FlowState::conflict);
    const in::Translate german = [](std::string_view t) { return q9settings::translate_text(t, "GE"); };
    const in::FlowDialog dialog = in::flow_dialog(p, PadStyle::playstation, german);
    // The two searches for the English name would also pass on an empty text, so the last check
    // asks for the German wording itself.
    EXPECT_EQ(dialog.title.find("TRIANGLE"), std::string::npos) << dialog.title;
    EXPECT_EQ(dialog.body.find("TRIANGLE"), std::string::npos) << dialog.body;
    EXPECT_NE(dialog.body.find("DREIECK steuert auch"), std::string::npos) << dialog.body;
}

TEST(RebindDialog, NotesUseTheTranslation) {
    const in::Translate german = [](std::string_view s) { return q9settings::translate_text(s, "GE"); };
    // An empty Translate leaves the English text as it is.
    EXPECT_EQ(in::save_failed_note("cannot write x: read-only", {}),
              "Cannot save the controls: cannot write x: read-only");
    // Stands for a table entry that has lost its {} slot. The description must not vanish with it,
    // so it is put in front: "Player 1 Cross: Q", then ": ", then "saved.".
    const in::Translate no_slot = [](std::string_view s) -> std::string {
        return s == "{}: saved (the game reads it at its next start)." ? "saved." : std::string(s);
    };
    EXPECT_EQ(in::saved_note("Player 1 Cross: Q", no_slot), "Player 1 Cross: Q: saved.");
    EXPECT_NE(in::saved_note("X", german).find("X"), std::string::npos);
    // An index past the second player is still labelled Player 2.
    EXPECT_EQ(in::player_label(3, german), q9settings::translate_text("Player 2", "GE"));

    in::RebindFlow f;
    f.begin(0, Device::keyboard, Ds2::steer_left, KeyCtx::driving, false);
    const in::FlowDialog d = in::flow_dialog(f, PadStyle::generic, german);
    // The expected title is put together from the table, so the test does not break when the
    // German wording changes. The translation must keep its {}: without it find gives npos and
    // replace throws.
    std::string title = q9settings::translate_text("Press a key for {}", "GE");
    title.replace(title.find("{}"), 2, in::title_case(q9settings::translate_text("LEFT STICK LEFT", "GE")));
    EXPECT_EQ(d.title, title);
    EXPECT_NE(d.title, "Press a key for Left Stick Left");
    EXPECT_EQ(d.body.find("Player"), std::string::npos) << d.body;
}

TEST(RebindDialog, EveryPieceIsInEveryTable) {
    // Gathers each text the dialog can ask a translation for: its own sentences, the action labels
    // and the shortcut labels. The loop over the shortcuts relies on their values running from 0
    // without gaps.
    std::vector<std::string> texts(in::rebind_texts().begin(), in::rebind_texts().end());
    for (Ds2 a : in::action_order()) texts.push_back(in::action_label(a));
    for (int i = 0; i < q9native::input::kPortActionCount; ++i)
        texts.push_back(in::port_label(static_cast<PortAction>(i)));
    for (const char* code : {"FR", "GE", "IT", "SP", "DU", "SW"}) {
        const q9settings::LanguageForm* form = q9settings::language_tables(code);
        // The table is dereferenced right below, so an absent language has to end the test here.
        ASSERT_NE(form, nullptr) << code;
        for (const std::string& text : texts) {
            bool found = form->exact.count(text) > 0;
            // A pattern is stored as the text before and after its slot. Joining both around {}
            // gives the source text back: "Press a key for " with an empty suffix matches "Press a
            // key for {}".
            for (const q9settings::TranslationPattern& p : form->patterns)
                found = found || p.prefix + "{}" + p.suffix == text;
            EXPECT_TRUE(found) << code << ": \"" << text << "\"";
        }
    }
}

TEST(RebindDialog, AnalogInputsMustRestBeforeTheyFire) {
    in::Controls c = in::default_controls();
    in::RebindFlow f;
    f.begin(0, Device::gamepad, Ds2::steer_left, KeyCtx::both, false);
    in::AnalogArming arming;
    in::GamepadState s;
    s.left_x = -30000;  // resting off-centre when the flow starts
    s.left_trigger = 16000;
    // Both inputs are away from rest on the first look, so neither may fire. Otherwise a drifting
    // stick or a held trigger would bind itself as soon as the flow starts.
    EXPECT_FALSE(in::feed_analog(f, c, arming, s));
    EXPECT_EQ(f.state, FlowState::waiting);
    s.left_x = 0;
    s.left_trigger = 0;
    // Seeing both at rest arms them. arming carries this from one call to the next, so the same
    // object must be passed for the whole flow.
    EXPECT_FALSE(in::feed_analog(f, c, arming, s));
    s.left_trigger = 16000;  // 0.49: between arming and firing
    EXPECT_FALSE(in::feed_analog(f, c, arming, s));
    s.left_x = -30000;
    // -30000 is about 0.92 of full travel, and the stick has been armed since the last look, so it
    // fires. The negative side is reported as left_x_minus.
    EXPECT_TRUE(in::feed_analog(f, c, arming, s));
    EXPECT_NE(f.state, FlowState::waiting);
    EXPECT_EQ(f.received, in::pad_input(PadInput::left_x_minus));

    // A keyboard flow never takes analog inputs.
    in::RebindFlow k;
    k.begin(0, Device::keyboard, Ds2::cross, KeyCtx::both, false);
    // The stick is still pushed far out here, so it is the device of the flow that keeps it from
    // being taken.
    EXPECT_FALSE(in::feed_analog(k, c, arming, s));
}
