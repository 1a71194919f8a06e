// A field for an integer between a minimum and a maximum: an EDIT with two arrow buttons inside it.
//
// The text is what the user typed; the value is read from it each time: the integer it holds, or the
// minimum when it holds none. Only leaving the field brings a value back into the range, so a user can type
// freely on the way to a number. The arrow keys and the two buttons step by one; the wheel does nothing, so
// that turning it over the window changes no value unnoticed. Characters other than digits, signs, the
// decimal point and editing keys are refused with a beep.
#pragma once

#include <windows.h>

#include <cstdint>

class SpinEdit {
public:
    SpinEdit(int minimum, int maximum, int value) : minimum_(minimum), maximum_(maximum), initial_(value) {}
    SpinEdit(const SpinEdit &) = delete;
    SpinEdit &operator=(const SpinEdit &) = delete;

    // Makes the field in the rectangle given, its two buttons inside it.
    void create(HWND parent, int editId, int buttonsId, int x, int y, int width, int height, HFONT font);
    HWND edit() const { return edit_; }
    HWND buttons() const { return buttons_; }

    int value() const;
    // Shows `value` brought into the range.
    void setValue(std::int64_t value);
    void stepBy(int steps);

    static bool acceptsCharacter(unsigned char c);

private:
    static LRESULT CALLBACK editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK buttonsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The button under `point` in the buttons' client area: +1 the upper, -1 the lower, 0 none.
    int buttonAt(POINT point) const;
    void press(int button);
    int clamp(std::int64_t value) const;

    int minimum_;
    int maximum_;
    int initial_;
    HWND edit_ = nullptr;
    HWND buttons_ = nullptr;
    WNDPROC editDefault_ = nullptr;
    int held_ = 0;    // the button the mouse went down on, while it is held
    bool shown_ = false; // whether that button shows pressed (the mouse is over it)
};
