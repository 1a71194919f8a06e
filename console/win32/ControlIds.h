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

// The window class, as other programs look it up.
#define DUDIRUVIZ_WINDOW_CLASS "TForm1"
