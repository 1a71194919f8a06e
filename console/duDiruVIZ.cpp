// The console program: the binding starts before the window and ends after it.
#include "ConsoleApplication.h"
#include "qvSQLLoader.h"
#include "unitduDiruVIZ.h"

#include <fontconfig/fontconfig.h>

#include <thread>

int main(int argc, char **argv)
{
    qvSQLLoaderStartUp();
    int result = 0;
    {
        // Reading the system's font configuration is the longest single step before the window can show
        // text, so it runs on a second thread while the toolkit starts on this one; the toolkit then finds
        // it done.
        std::jthread fontConfiguration([] { FcInit(); });
        ConsoleApplication application(argc, argv);
        fontConfiguration.join();
        // Every window of the program in the window's face; the text areas then lay out their first,
        // empty text in the face they keep instead of loading the toolkit's default face for it.
        QApplication::setFont(TForm1::WindowFont());
        TForm1 Form1;
        Form1.show();
        result = application.exec();
    }
    qvSQLLoaderFinish();
    return result;
}
