/*
 * Reports an error in a modal box, or through one replaceable handler: show and setHandler share a
 * function-local static, and while that is empty the box appears.
 */
#include "ErrorBox.h"

namespace {

ErrorBox::Handler &currentHandler()
{
    static ErrorBox::Handler handler;
    return handler;
}

} // namespace

namespace ErrorBox {

void show(HWND owner, const std::string &text)
{
    if (currentHandler()) {
        currentHandler()(owner, text);
        return;
    }
    MessageBoxA(owner, text.c_str(), "duDiruVIZ", MB_OK | MB_ICONERROR);
}

Handler setHandler(Handler handler)
{
    Handler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

} // namespace ErrorBox
