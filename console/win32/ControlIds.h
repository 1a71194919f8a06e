// The identifiers of the window's controls. Win32 controls carry no names: a program that drives the window
// from outside (the tests, an accessibility tool) finds each control by its identifier.
#pragma once

namespace ControlId {

// NOTE: 1 and 2 are IDOK and IDCANCEL, which the dialog keys (Enter, Escape) send to the window.
enum : int {
    buttonOpen = 100,
    buttonClose,
    memoQuerySelect,
    buttonQuerySelect,
    memoQueryOther,
    buttonQueryOther,
    SpinEdit1,
    SpinEdit1Buttons,
    SpinEdit2,
    SpinEdit2Buttons,
    memoRows,
    memoError,
    memoDrivers,
    memoParams,
    Label1,
    Label2,
    Label3,
    Label4,
    Label5,
    Label6,
    Label7,
    Label8,
    Label9,
};

} // namespace ControlId

// What the rows list answers besides a list box's own messages, for a program that reads it from outside
// (an accessibility tool, the tests): it has no horizontal scroll bar to ask. The first column in sight,
// and the farthest the first column goes, where the widest row's end comes in sight.
namespace RowsMessage {

enum : unsigned {
    GetFirstColumn = 0x0400 + 1, // WM_USER + 1: a list box's own messages are all below WM_USER
    GetLastFirstColumn,
};

} // namespace RowsMessage

// The window class, as other programs look it up.
#define DUDIRUVIZ_WINDOW_CLASS "TForm1"
