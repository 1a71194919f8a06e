// The console program: the binding starts before the window and ends after it.
#include "ConsoleApplication.h"
#include "FontConfiguration.h"
#include "ProgramIcon.h"
#include "SideThread.h"
#include "qvSQLLoader.h"
#include "unitduDiruVIZ.h"

#include <QIcon>

#include <cstdio>
#include <cstdlib>

int main(int, char **argv)
{
    // The program takes no command line, and neither does the toolkit: its own options (another
    // platform, style sheet or plug-in folder) would change what the window loads and shows.
    int toolkitArgc = 1;
    char *toolkitArgv[] = {argv[0], nullptr};
    // Reading the system's font configuration is the longest single step before the window can show
    // text, so it starts first, on a second processor, while the toolkit and the binding start on this
    // one; the toolkit then finds it done.
    SideThread fontConfiguration([] { loadFontConfiguration(); });
    int result = 0;
    {
        ConsoleApplication application(toolkitArgc, toolkitArgv);
        // The toolkit starts sooner than the font configuration is read: the binding's own start-up
        // takes some of that wait.
        qvSQLLoaderStartUp();
        fontConfiguration.join();
        // Every window of the program in the window's face; the text areas then lay out their first,
        // empty text in the face they keep instead of loading the toolkit's default face for it.
        QApplication::setFont(TForm1::WindowFont());
        QApplication::setWindowIcon(programIcon());
        TForm1 Form1;
        Form1.show();
        result = application.exec();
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
