// The SDL scancodes the input model names. They are USB HID usage numbers and
// agree with SDL3's SDL_scancode.h (the tests check each one), so the model
// needs no SDL header and no window.
#pragma once

#include <cstdint>

namespace q9native::input::sc {

// The codes name key positions, not the characters printed on them: on a French AZERTY keyboard
// the key marked A reports kQ. Letters run in alphabetical order from 4, so a letter's code is 4
// plus its place counted from 0.
inline constexpr uint16_t kA = 4;
inline constexpr uint16_t kB = 5;
inline constexpr uint16_t kC = 6;
inline constexpr uint16_t kD = 7;
inline constexpr uint16_t kE = 8;
inline constexpr uint16_t kF = 9;
inline constexpr uint16_t kG = 10;
inline constexpr uint16_t kH = 11;
inline constexpr uint16_t kI = 12;
inline constexpr uint16_t kJ = 13;
inline constexpr uint16_t kK = 14;
inline constexpr uint16_t kL = 15;
inline constexpr uint16_t kM = 16;
inline constexpr uint16_t kN = 17;
// The step from 17 to 19 is right: 18 belongs to O, which has no name here.
inline constexpr uint16_t kP = 19;
inline constexpr uint16_t kQ = 20;
inline constexpr uint16_t kR = 21;
inline constexpr uint16_t kS = 22;
inline constexpr uint16_t kT = 23;
inline constexpr uint16_t kU = 24;
inline constexpr uint16_t kV = 25;
inline constexpr uint16_t kW = 26;
inline constexpr uint16_t kX = 27;
inline constexpr uint16_t kY = 28;
inline constexpr uint16_t kZ = 29;
// The digit row counts 1 to 9 as 30 to 38 and puts 0 last, at 39, so a digit cannot be turned into
// its code by adding it to k0.
inline constexpr uint16_t k1 = 30;
inline constexpr uint16_t k3 = 32;
inline constexpr uint16_t k4 = 33;
inline constexpr uint16_t k5 = 34;
inline constexpr uint16_t k6 = 35;
inline constexpr uint16_t k0 = 39;
inline constexpr uint16_t kReturn = 40;
inline constexpr uint16_t kEscape = 41;
inline constexpr uint16_t kBackspace = 42;
inline constexpr uint16_t kTab = 43;
inline constexpr uint16_t kSpace = 44;
inline constexpr uint16_t kMinus = 45;
inline constexpr uint16_t kEquals = 46;
inline constexpr uint16_t kLeftBracket = 47;
inline constexpr uint16_t kRightBracket = 48;
inline constexpr uint16_t kBackslash = 49;
inline constexpr uint16_t kApostrophe = 52;
inline constexpr uint16_t kGrave = 53;
inline constexpr uint16_t kComma = 54;
inline constexpr uint16_t kPeriod = 55;
inline constexpr uint16_t kSlash = 56;
inline constexpr uint16_t kCapsLock = 57;
// F1 to F12 are contiguous (58 to 69), but F13 starts a separate run at 104.
inline constexpr uint16_t kF1 = 58;
inline constexpr uint16_t kF3 = 60;
inline constexpr uint16_t kF4 = 61;
inline constexpr uint16_t kF5 = 62;
inline constexpr uint16_t kF6 = 63;
inline constexpr uint16_t kF8 = 65;
inline constexpr uint16_t kF9 = 66;
inline constexpr uint16_t kF10 = 67;
inline constexpr uint16_t kF11 = 68;
inline constexpr uint16_t kF12 = 69;
inline constexpr uint16_t kScrollLock = 71;
inline constexpr uint16_t kPageUp = 75;
inline constexpr uint16_t kPageDown = 78;
// The arrows are numbered right, left, down, up.
inline constexpr uint16_t kRight = 79;
inline constexpr uint16_t kLeft = 80;
inline constexpr uint16_t kDown = 81;
inline constexpr uint16_t kUp = 82;
inline constexpr uint16_t kKpMinus = 86;
inline constexpr uint16_t kKpPlus = 87;
// A different code from kReturn, so the two Enter keys can be told apart.
inline constexpr uint16_t kKpEnter = 88;
// The keypad follows the digit row's order, with 0 after 9: 89 to 97, then 98.
inline constexpr uint16_t kKp1 = 89;
inline constexpr uint16_t kKp0 = 98;
inline constexpr uint16_t kF13 = 104;
// Modifiers are ordinary codes, left and right apart; a right-hand one is its left-hand twin plus
// 4.
inline constexpr uint16_t kLCtrl = 224;
inline constexpr uint16_t kLShift = 225;
inline constexpr uint16_t kLAlt = 226;
inline constexpr uint16_t kRCtrl = 228;
inline constexpr uint16_t kRShift = 229;
inline constexpr uint16_t kRAlt = 230;

// The highest code a binding may hold, itself included; it is the top of SDL's 512 scancodes, 0 to
// 511.
inline constexpr uint16_t kLastBindable = 511;

}  // namespace q9native::input::sc
