// The per-frame widget registry and the plain widgets every page draws with.
//
// The UI is immediate-mode: each frame the page functions draw their controls
// and register one Widget per control that can be focused, pointed at or
// pressed, in the frame's Ui. A Widget is a rectangle, up to five callbacks
// and a help text; it draws nothing itself. After the page is drawn, the
// frame moves the list into the App (App::widgets), and every input handled
// before the next frame acts on that list by index: a callback runs between
// frames, never while drawing, and must not touch the list it is called from.
//
//   ui_add             registers a widget; its index is its identity this frame
//   ui_stub            registers a widget that is only its rectangle (a row far off the view)
//   page_view, row_show  which rows of a long page are drawn, registered or stubs
//   ui_button          registers and draws a button in one of four styles
//   button_row         flows buttons left to right, wrapping to new lines
//   draw_paragraph     wrapped text; returns its height
//   draw_plain_button  a button drawn without a widget (the own file list)
//
// The pure parts (button_look, place_in_row, inside) decide colours and
// geometry without a window. Main thread only.
#pragma once

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_rect.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace q9launcher {

struct App;

// One registered control. Every callback may be empty: that input then does
// nothing for the widget (with the fallbacks named here).
struct Widget {
    SDL_FRect rect{};                  // logical pixels, as drawn this frame (after scrolling)
    std::function<void()> on_press;    // Select; a left click when on_press_at is empty
    std::function<void(int)> on_step;  // Left / Right with -1 / +1; a right click (-1) when on_alt is empty
    std::function<void(float, float)> on_press_at;  // a left click inside rect, at the pointer's logical x, y
    std::function<void()> on_alt;                   // a right click inside rect
    std::function<void()> on_secondary;             // Delete, or the controller's West button
    std::string description;                        // the help line's text; may be empty
    int32_t up = -1;                                // the widget Up goes to; -1: the nearest one above
    int32_t down = -1;                              // the widget Down goes to; -1: the nearest one below
};

// The drawing context of one frame, handed to every page function.
struct Ui {
    App* app = nullptr;                      // never null while drawing
    std::vector<Widget>* widgets = nullptr;  // the list being built, owned by the frame
    // False while a page builds rows the window does not show: ui_button and
    // setting_row then register their widget as usual and draw nothing.
    bool drawing = true;
};

// A flow of buttons, left to right; a page sets next_x to left to start.
struct ButtonRow {
    Ui* ui = nullptr;
    float left = 0;    // left edge of every line
    float y = 0;       // top of the current line
    float width = 0;   // room of a line
    float height = 0;  // of every button
    float gap = 0;     // between buttons and between lines
    float next_x = 0;  // where the next button starts
};

enum ButtonStyle : int { kPrimaryButton = 0, kNormalButton = 1, kDangerButton = 2, kQuietButton = 3 };

// Moves the widget to the end of the frame's list; returns its index.
int ui_add(Ui& ui, Widget&& widget);
// Registers and draws a button; returns its index. A disabled button is
// registered and can be focused, but Select and clicks do nothing.
int ui_button(Ui& ui, SDL_FRect rect, const std::string& label, int style, bool enabled, const std::string& description,
              std::function<void()> action);
// Places the next button of the row (a new line when it would pass the
// row's right edge, unless it is a line's first) and calls ui_button.
void button_row(ButtonRow& row, const std::string& label, int style, bool enabled, const std::string& description,
                std::function<void()> action, float min_width);
// Draws the text wrapped to `width`; returns lines x 1.32 x size.
float draw_paragraph(App& app, std::string_view text, bool bold, float x, float y, float width, float size,
                     SDL_FColor colour);
// A button that registers nothing; hovered only in pointer mode.
void draw_plain_button(App& app, const SDL_FRect& rect, const std::string& label, bool primary);

// ---- Rows beside the view ----
//
// A page with a row per item (a card per mod, a row per replay) draws only
// the rows the window shows, so that its frame costs one screen of rows
// whatever the count. Rows near the view, and near the focus, are registered
// whole but not drawn: a focus move and a press that arrive before the next
// frame find them as they would have. Rows further off register each of their
// controls as a stub, its rectangle alone, which keeps every index, focus
// moves, the scroll that follows the focus and the mouse's hit tests as they
// were.

// The part of the page area the window shows, in the coordinates the page
// draws in (its y already holds the scroll).
struct PageView {
    float top = 0;
    float bottom = 0;
};
PageView page_view(const App& app);

// How a row is built this frame.
enum class RowShow { drawn, registered, stub };

// Whether the focused widget is among the row's widgets (`count` from
// `first`) or within kFocusReach of them: the row's neighbours that a focus
// move can reach before the next frame.
inline constexpr int kFocusReach = 8;
bool near_focus(const App& app, int first, int count);

// Registers a widget that is only its rectangle; returns its index.
int ui_stub(Ui& ui, SDL_FRect rect);

// ---- Pure parts ----

// A row from top to bottom: drawn when it meets the view; registered when it
// lies within one view's height of it or near the focus; else a stub.
RowShow row_show(const PageView& view, float top, float bottom, bool focus_near);

// x <= px < x + w and y <= py < y + h.
bool inside(const SDL_FRect& r, float px, float py);

// How a button of ui_button looks, from the current palette.
struct ButtonLook {
    SDL_FColor fill{};
    SDL_FColor label{};
    bool outline = false;  // an outline inside the rectangle
    SDL_FColor outline_colour{};
    float outline_width = 0;
    bool ring = false;  // the focus ring around it
    bool bold = false;
    float label_size = 16;
};
ButtonLook button_look(int style, bool enabled, bool focused, bool hovered, bool game_look, float height);

// The rectangle of the next button of a row whose label is `label_width`
// wide (0 for no label; padding included), moving the row on.
SDL_FRect place_in_row(ButtonRow& row, float label_width, float min_width);

}  // namespace q9launcher
