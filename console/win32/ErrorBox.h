// The message box that tells the user about an error nothing else handled.
//
// Tests in the program's own process answer it through a handler of their own, so that none waits on a
// modal box; a test driving the program from outside finds the box as a window of the program and answers it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace ErrorBox {

using Handler = std::function<void(HWND owner, const std::string &text)>;

// Shows `text` (bytes in the ANSI code page) in a modal error box owned by `owner`, or hands it to the
// handler when one is set.
void show(HWND owner, const std::string &text);
// Replaces the box by `handler`; an empty handler brings the box back. Returns the previous handler.
Handler setHandler(Handler handler);

} // namespace ErrorBox
