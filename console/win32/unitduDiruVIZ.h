// The console's one window, made of the system's own controls: the texts a user edits, the four actions
// and what they answer.
#pragma once

#include "ConsoleCore.h"
#include "EditArea.h"
#include "RowsList.h"
#include "SpinEdit.h"

#include <windows.h>

#include <cstdint>
#include <string>

// The window only maps its controls onto the console's core (ConsoleCore.h), which holds the logic.
class TForm1 final : private ConsoleView {
public:
    // `programFolder`: where the settings files and the Plugins folder are; the executable's folder.
    explicit TForm1(std::string programFolder);
    ~TForm1() override;
    TForm1(const TForm1 &) = delete;
    TForm1 &operator=(const TForm1 &) = delete;

    // Makes the window and its controls with their default texts, centred on the desktop, then runs the
    // start-up; the window is not shown yet.
    void create(HINSTANCE instance);
    HWND handle() const { return window_; }
    // Whether `message` was one of the window's keys (Tab, the access keys) and is done with.
    bool dialogMessage(MSG &message);

    ConsoleCore core;
    // The connector the actions work on; 0 when none was created.
    std::int32_t &ConnectorNumber = core.ConnectorNumber;

    // The message area, as the window shows what the library answers.
    EditArea &messageArea() { return memoError_; }

    // The status line as it stands, for whoever reads the window.
    static constexpr int StatusSpaces = 59;

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void createControls();
    void fillDefaultTexts();
    void setLabel(int id, const std::string &caption);
    // The size `label` takes to show `caption`, as it will draw it.
    static SIZE labelExtent(HWND label, const std::string &caption);
    // The design's layout is in pixels at 96 dots per inch: a length of it on this display.
    int scaled(int pixels) const { return pixels * dpi_ / 96; }
    // The design's rectangle (left, top, width, height) on this display; its edges are scaled, so that
    // controls that meet or keep apart in the design do so here too.
    RECT scaledPlace(int x, int y, int width, int height) const;
    HWND control(int id) const { return GetDlgItem(window_, id); }

    void buttonOpenClick();
    void buttonCloseClick();
    void buttonQuerySelectClick();
    void buttonQueryOtherClick();
    // Runs an event handler the way the platform would: an error escaping it goes to the error box. One at
    // a time: an event that comes while another is handled (from a library's message loop) is refused.
    template <typename Handler>
    void event(Handler handler);

    EditArea &area(EditedText which);
    TextArea &editedText(EditedText which) override;
    void loadEditedText(EditedText which, std::string_view bytes) override;
    std::uint64_t editedTextRevision(EditedText which) const override;
    bool editedTextModified(EditedText which) const override;
    LineList &rows() override;
    std::int32_t keyField() override;
    std::int32_t maximumRows() override;
    void showMessage(std::string_view bytes) override;
    void showStatus(const std::string &text) override;
    void showCaption(const std::string &text) override;
    void showAbout(const std::string &text) override;
    void showError(const std::string &text) override;

    HWND window_ = nullptr;
    HFONT windowFont_ = nullptr;
    HFONT rowsFont_ = nullptr;
    int dpi_ = 96; // the display's, as the system gives it to the program
    EditArea memoDrivers_, memoParams_, memoQuerySelect_, memoQueryOther_, memoError_;
    SpinEdit SpinEdit1{-1, 999999, -1};
    SpinEdit SpinEdit2{0, 999999, 0};
    RowsList memoRows_;
    bool handlingEvent_ = false;
};
