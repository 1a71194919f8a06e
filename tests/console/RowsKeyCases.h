// The rows area's keys and wheel, as both windows must answer them: one table of cases, and a small driver
// per window (tst_TextArea for the Qt window, win32/window_test for the Win32 one) that sets the rows area
// to a case's start, gives it the case's input and reports where the rows area stands then. A window that
// answers a key differently from the other fails its driver's run of the table.
//
// The keys and the wheel are those of a read-only text area: Home and End move sideways, to the rows'
// start and to the widest row's end; Ctrl+Home and Ctrl+End go to the first and the last row (with Shift
// they select up to it); a wheel tilted sideways, or turned with Shift, moves sideways too.
#pragma once

#include <string>

namespace RowsKeys {

// The rows every case starts with: one of them much wider than the area, so that there is somewhere to go
// sideways, and more than the area shows, so that there is somewhere to go down.
constexpr int RowCount = 101;
constexpr int LongRow = 50;
inline std::string row(int index)
{
    return "row " + std::to_string(index) + (index == LongRow ? " " + std::string(300, 'w') : std::string());
}

// At a case's start this row is the current one and selected alone, in sight but not at the top.
constexpr int StartRow = 40;

enum class Input {
    Home,
    End,
    CtrlHome,
    CtrlEnd,
    ShiftCtrlHome,
    ShiftCtrlEnd,
    Left,
    Right,
    WheelDown, // turned towards the user, one notch
    ShiftWheelDown,
    WheelRight, // tilted, one notch
    WheelLeft,
};

// Where the columns in sight stand: at the rows' start, between, or with the widest row's end in sight.
// A case starts from Between after Home and three presses of Right.
enum class Sideways { Start, Between, End };

// How the first row in sight moved.
enum class Top { Same, Down, First };

struct Case {
    const char *name;
    Sideways from;
    Input input;
    // After the input:
    int current; // the current row
    int firstSelected, lastSelected; // the selected rows, all of them between these two
    Top top;
    Sideways sideways;
};

constexpr int LastRow = RowCount - 1;

inline constexpr Case Cases[] = {
    {"Home goes to the rows' start on the same row", Sideways::Between, Input::Home, StartRow, StartRow, StartRow,
     Top::Same, Sideways::Start},
    {"End goes to the widest row's end on the same row", Sideways::Start, Input::End, StartRow, StartRow, StartRow,
     Top::Same, Sideways::End},
    {"Ctrl+Home goes to the first row", Sideways::Between, Input::CtrlHome, 0, 0, 0, Top::First, Sideways::Between},
    {"Ctrl+End goes to the last row", Sideways::Between, Input::CtrlEnd, LastRow, LastRow, LastRow, Top::Down,
     Sideways::Between},
    {"Shift+Ctrl+Home selects up to the first row", Sideways::Start, Input::ShiftCtrlHome, 0, 0, StartRow,
     Top::First, Sideways::Start},
    {"Shift+Ctrl+End selects down to the last row", Sideways::Start, Input::ShiftCtrlEnd, LastRow, StartRow, LastRow,
     Top::Down, Sideways::Start},
    {"Right moves on sideways", Sideways::Start, Input::Right, StartRow, StartRow, StartRow, Top::Same,
     Sideways::Between},
    {"Right stops at the widest row's end", Sideways::End, Input::Right, StartRow, StartRow, StartRow, Top::Same,
     Sideways::End},
    {"Left moves back", Sideways::End, Input::Left, StartRow, StartRow, StartRow, Top::Same, Sideways::Between},
    {"Left stops at the start", Sideways::Start, Input::Left, StartRow, StartRow, StartRow, Top::Same,
     Sideways::Start},
    {"the wheel scrolls the rows, not the columns", Sideways::Start, Input::WheelDown, StartRow, StartRow, StartRow,
     Top::Down, Sideways::Start},
    {"Shift turns the wheel sideways", Sideways::Start, Input::ShiftWheelDown, StartRow, StartRow, StartRow,
     Top::Same, Sideways::Between},
    {"a wheel tilted right moves sideways", Sideways::Start, Input::WheelRight, StartRow, StartRow, StartRow,
     Top::Same, Sideways::Between},
    {"a wheel tilted left stops at the start", Sideways::Start, Input::WheelLeft, StartRow, StartRow, StartRow,
     Top::Same, Sideways::Start},
};

} // namespace RowsKeys
