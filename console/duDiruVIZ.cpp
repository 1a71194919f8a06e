// The console program: the binding starts before the window and ends after it.
#include "ConsoleApplication.h"
#include "qvSQLLoader.h"
#include "unitduDiruVIZ.h"

int main(int argc, char **argv)
{
    qvSQLLoaderStartUp();
    int result = 0;
    {
        ConsoleApplication application(argc, argv);
        TForm1 Form1;
        Form1.show();
        result = application.exec();
    }
    qvSQLLoaderFinish();
    return result;
}
