// The window's key events as the viewer's actions: which keys are the viewer's, with which
// modifiers, how held keys repeat, and that a release goes where its press went.
#include "hosts/desktop/viewer_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

SDL_KeyboardEvent Key(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod = KMOD_NONE,
                      uint8_t repeat = 0) {
    SDL_KeyboardEvent event{};
    event.type = SDL_KEYDOWN;
    event.repeat = repeat;
    event.keysym.scancode = scancode;
    event.keysym.sym = sym;
    event.keysym.mod = mod;
    return event;
}

using A = ViewerAction;

struct Case {
    const char* what;
    SDL_KeyboardEvent key;
    ViewerAction action;  // None: the demo's key
};

TEST(ViewerKeys, KeysToActions) {
    const std::vector<Case> cases = {
        {"Space", Key(SDL_SCANCODE_SPACE, SDLK_SPACE), {A::Pause}},
        {"Left", Key(SDL_SCANCODE_LEFT, SDLK_LEFT), {A::Seek, -5}},
        {"Right", Key(SDL_SCANCODE_RIGHT, SDLK_RIGHT), {A::Seek, 5}},
        {"Shift+Right", Key(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LSHIFT), {A::Seek, 5}},
        {"Page Up", Key(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP), {A::SceneStep, -1}},
        {"Page Down", Key(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN), {A::SceneStep, 1}},
        {"1", Key(SDL_SCANCODE_1, SDLK_1), {A::Scene, 1}},
        {"5", Key(SDL_SCANCODE_5, SDLK_5), {A::Scene, 5}},
        {"6 is the demo's", Key(SDL_SCANCODE_6, SDLK_6), {}},
        {"0 is the demo's", Key(SDL_SCANCODE_0, SDLK_0), {}},
        // AZERTY's digit row names other keys; the place counts.
        {"1 on AZERTY", Key(SDL_SCANCODE_1, SDLK_AMPERSAND), {A::Scene, 1}},
        {"keypad 3", Key(SDL_SCANCODE_KP_3, SDLK_KP_3), {A::Scene, 3}},
        {"keypad 3, no Num Lock", Key(SDL_SCANCODE_KP_3, SDLK_PAGEDOWN), {A::Scene, 3}},
        {"keypad 6 is the demo's", Key(SDL_SCANCODE_KP_6, SDLK_KP_6), {}},
        {"Home", Key(SDL_SCANCODE_HOME, SDLK_HOME), {A::Restart}},
        {"M", Key(SDL_SCANCODE_M, SDLK_m), {A::Mute}},
        {"Shift+M", Key(SDL_SCANCODE_M, SDLK_m, KMOD_RSHIFT | KMOD_CAPS), {A::Mute}},
        // On AZERTY the key labelled M is where QWERTY has the semicolon.
        {"M on AZERTY", Key(SDL_SCANCODE_SEMICOLON, SDLK_m), {A::Mute}},
        {"A on AZERTY (Q's place)", Key(SDL_SCANCODE_Q, SDLK_a), {}},
        {"L", Key(SDL_SCANCODE_L, SDLK_l), {A::Loop}},
        {"=", Key(SDL_SCANCODE_EQUALS, SDLK_EQUALS), {A::Volume, 1}},
        {"Shift+= (+)", Key(SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_LSHIFT), {A::Volume, 1}},
        {"- ", Key(SDL_SCANCODE_MINUS, SDLK_MINUS), {A::Volume, -1}},
        {"Shift+- (_)", Key(SDL_SCANCODE_MINUS, SDLK_MINUS, KMOD_LSHIFT), {A::Volume, -1}},
        {"+ of a German keyboard", Key(SDL_SCANCODE_RIGHTBRACKET, SDLK_PLUS), {A::Volume, 1}},
        {"keypad +", Key(SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS), {A::Volume, 1}},
        {"keypad -", Key(SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS), {A::Volume, -1}},
        {"Num Lock held does not matter",
         Key(SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NUM),
         {A::Pause}},
        // With Ctrl, Alt or the GUI key the key is the demo's (and the desktop's shortcuts').
        {"Ctrl+Left", Key(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL), {}},
        {"Alt+1", Key(SDL_SCANCODE_1, SDLK_1, KMOD_RALT), {}},
        {"GUI+M", Key(SDL_SCANCODE_M, SDLK_m, KMOD_LGUI), {}},
        {"Ctrl+-", Key(SDL_SCANCODE_MINUS, SDLK_MINUS, KMOD_RCTRL), {}},
        {"Escape is the demo's", Key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), {}},
        {"Enter is the demo's", Key(SDL_SCANCODE_RETURN, SDLK_RETURN), {}},
        {"F12 is the demo's", Key(SDL_SCANCODE_F12, SDLK_F12), {}},
        {"End is the demo's", Key(SDL_SCANCODE_END, SDLK_END), {}},
    };
    for (const Case& c : cases) {
        ViewerAction got = ViewerActionOf(c.key.keysym);
        EXPECT_EQ(got.kind, c.action.kind) << c.what;
        EXPECT_EQ(got.amount, c.action.amount) << c.what;
        // A fresh press: taken exactly when it is the viewer's, and acted on at once.
        ViewerKeys keys;
        ViewerAction now;
        EXPECT_EQ(keys.Take(c.key, true, &now), c.action.kind != A::None) << c.what;
        EXPECT_EQ(now, c.action) << c.what;
        EXPECT_EQ(keys.Take(c.key, false, &now), c.action.kind != A::None) << c.what;
        EXPECT_EQ(now, ViewerAction{}) << c.what;
    }
}

// Held down: seeks and volume repeat, toggles are taken but do nothing again, and the release
// is the viewer's.
TEST(ViewerKeys, HeldKeysRepeatOnlySeeksAndVolume) {
    struct Held {
        SDL_KeyboardEvent key;
        bool repeats;
    };
    for (const Held& h :
         {Held{Key(SDL_SCANCODE_LEFT, SDLK_LEFT), true},
          Held{Key(SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS), true},
          Held{Key(SDL_SCANCODE_SPACE, SDLK_SPACE), false},
          Held{Key(SDL_SCANCODE_M, SDLK_m), false}, Held{Key(SDL_SCANCODE_L, SDLK_l), false},
          Held{Key(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN), false},
          Held{Key(SDL_SCANCODE_2, SDLK_2), false}}) {
        ViewerKeys keys;
        ViewerAction first;
        ASSERT_TRUE(keys.Take(h.key, true, &first));
        SDL_KeyboardEvent again = h.key;
        again.repeat = 1;
        for (int i = 0; i < 3; ++i) {
            ViewerAction now;
            EXPECT_TRUE(keys.Take(again, true, &now)) << SDL_GetScancodeName(h.key.keysym.scancode);
            EXPECT_EQ(now, h.repeats ? first : ViewerAction{})
                << SDL_GetScancodeName(h.key.keysym.scancode);
        }
        ViewerAction now;
        EXPECT_TRUE(keys.Take(h.key, false, &now));
        EXPECT_EQ(now, ViewerAction{});
    }
}

// A modifier pressed or let go while a key is held does not move the key between the viewer
// and the demo: the demo never sees a release without its press, nor a press never released.
TEST(ViewerKeys, ReleaseAndRepeatFollowThePress) {
    ViewerAction now;
    {
        // Ctrl+Left goes to the demo; Ctrl let go, Left's repeats and release still do.
        ViewerKeys keys;
        EXPECT_FALSE(keys.Take(Key(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL), true, &now));
        EXPECT_FALSE(keys.Take(Key(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, 1), true, &now));
        EXPECT_FALSE(keys.Take(Key(SDL_SCANCODE_LEFT, SDLK_LEFT), false, &now));
        // A release of a key the viewer never took is the demo's.
        EXPECT_FALSE(keys.Take(Key(SDL_SCANCODE_SPACE, SDLK_SPACE), false, &now));
    }
    {
        // Right taken; Ctrl pressed while it is held: it keeps seeking, and its release is
        // the viewer's.
        ViewerKeys keys;
        EXPECT_TRUE(keys.Take(Key(SDL_SCANCODE_RIGHT, SDLK_RIGHT), true, &now));
        EXPECT_TRUE(keys.Take(Key(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LCTRL, 1), true, &now));
        EXPECT_EQ(now, (ViewerAction{A::Seek, 5}));
        EXPECT_TRUE(keys.Take(Key(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LCTRL), false, &now));
        // Pressed again with Ctrl held, it is the demo's now.
        EXPECT_FALSE(keys.Take(Key(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LCTRL), true, &now));
    }
    {
        // Two viewer keys held at once are each their own.
        ViewerKeys keys;
        EXPECT_TRUE(keys.Take(Key(SDL_SCANCODE_M, SDLK_m), true, &now));
        EXPECT_TRUE(keys.Take(Key(SDL_SCANCODE_MINUS, SDLK_MINUS), true, &now));
        EXPECT_TRUE(keys.Take(Key(SDL_SCANCODE_M, SDLK_m), false, &now));
        EXPECT_TRUE(keys.Take(Key(SDL_SCANCODE_MINUS, SDLK_MINUS, KMOD_NONE, 1), true, &now));
        EXPECT_EQ(now, (ViewerAction{A::Volume, -1}));
        EXPECT_TRUE(keys.Take(Key(SDL_SCANCODE_MINUS, SDLK_MINUS), false, &now));
    }
    // A scancode beyond SDL's table is not the viewer's.
    ViewerKeys keys;
    EXPECT_FALSE(keys.Take(Key(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES), SDLK_m), true, &now));
}

}  // namespace
