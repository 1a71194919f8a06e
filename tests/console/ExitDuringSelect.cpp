// Helper for the reliability test: runs the window in the program folder given, edits all four texts as a
// user would, tells the library to end the process inside ExecSelect, and runs Query Select.
#include "ConsoleApplication.h"
#include "MemoEdit.h"
#include "qvSQLLoader.h"
#include "unitduDiruVIZ.h"

#include <QPushButton>
#include <QTest>

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    ConsoleApplication application(argc, argv);
    TForm1 form(QString::fromLocal8Bit(argv[1]));
    if (!DllSQLLoaded())
        return 4;
    form.memoDrivers->setPlainText(QStringLiteral("DriverName=edited\r\n"));
    form.memoParams->setPlainText(QStringLiteral("Password=typed just now"));
    form.memoQuerySelect->setPlainText(QStringLiteral("SELECT * FROM edited"));
    form.memoQueryOther->setPlainText(QStringLiteral("DELETE FROM edited"));

    const std::string library = form.programFolder() + "Plugins/roRIVIDI.dll";
    void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto crashIn = handle ? reinterpret_cast<void (*)(const char *, const char *)>(dlsym(handle, "FixtureCrashIn")) : nullptr;
    if (!crashIn)
        return 5;
    crashIn("ExecSelect", "exit");
    QTest::mouseClick(form.buttonQuerySelect, Qt::LeftButton);
    std::fprintf(stderr, "the library did not end the process\n");
    return 6;
}
