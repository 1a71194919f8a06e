// The console program on Windows: the binding starts before the window and ends after it.
#include "unitduDiruVIZ.h"

#include "ErrorBox.h"
#include "WidePath.h"
#include "qvSQLLoader.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// The folder of the running executable, with its trailing separator, in UTF-8 as the core holds paths: the
// folder may be named in any script, and be longer than MAX_PATH.
std::string programFolder()
{
    const std::wstring folder = WidePath::programFolder();
    return folder.empty() ? std::string() : WidePath::toUtf8(folder + L"\\");
}

} // namespace

// The program reads no command line.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    qvSQLLoaderStartUp();
    int result = 0;
    try {
        TForm1 Form1(programFolder());
        Form1.create(instance);
        ShowWindow(Form1.handle(), show);
        UpdateWindow(Form1.handle());
        MSG message;
        BOOL got;
        while ((got = GetMessageA(&message, nullptr, 0, 0)) != 0) {
            if (got == -1)
                break;
            if (Form1.dialogMessage(message))
                continue;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        result = got == -1 ? 1 : static_cast<int>(message.wParam);
    } catch (const std::exception &error) {
        ErrorBox::show(nullptr, error.what());
        result = 1;
    }
    qvSQLLoaderFinish();
    if (DllSQLLeftInProcess()) {
        // A library failed while it was loaded or released, and the system would finalise what is left of it
        // as the process ends, unguarded: end here instead. Everything of ours is saved and closed by now.
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}
