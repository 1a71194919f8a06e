// Large statements into the library, through the binding alone and through the console's Query Other
// (text area, settings saved before the call, binding): the cost per byte must not grow with the size of
// the statement (no copies that grow with it, no quadratic work).
#include "Measure.h"
#include "MemoEdit.h"
#include "qvSQLLoader.h"
#include "unitduDiruVIZ.h"

#include <QApplication>
#include <QLabel>
#include <QTextCursor>
#include <QTextDocument>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

double perByte(std::size_t bytes)
{
    std::string statement = "insert into t values ";
    while (statement.size() < bytes)
        statement += "('0123456789abcdef'),";
    statement.resize(bytes);
    auto statementBytes = reinterpret_cast<std::size_t (*)()>(dlsym(DllSQLState().LibraryHandle, "BenchStatementBytes"));
    std::string message;
    // Small statements run many times per timing, so the clock's resolution does not decide the figure.
    const int repeat = static_cast<int>(std::max<std::size_t>(1, (std::size_t{100} << 20) / bytes));
    const double time = Bench::median(
        7,
        [&] {
            for (int i = 0; i < repeat; ++i)
                if (DllSQLExecSQL(1, statement, message) != 1 || statementBytes() != bytes)
                    std::abort();
        },
        [] { Bench::evictCaches(); });
    return time / repeat / static_cast<double>(bytes);
}

// The statement as a user pastes it into the OTHER area: lines of about 100 characters.
QString pastedStatement(std::size_t bytes)
{
    QString text = QStringLiteral("insert into t values ");
    while (static_cast<std::size_t>(text.size()) < bytes)
        text += QStringLiteral("('0123456789abcdef', 'some more text to make a line of it', 42, 3.25),\n");
    text.truncate(static_cast<qsizetype>(bytes));
    return text;
}

// Whether each press follows an edit of the statement, and so saves it before the call.
enum class Press { Unchanged, AfterAnEdit };

double queryOtherPerByte(TForm1 &form, std::size_t bytes, Press press)
{
    form.memoQueryOther->setPlainText(pastedStatement(bytes));
    auto statementBytes = reinterpret_cast<std::size_t (*)()>(dlsym(DllSQLState().LibraryHandle, "BenchStatementBytes"));
    std::size_t reached = 0;
    if (press == Press::Unchanged)
        form.buttonQueryOtherClick(); // saves the pasted text; the timed presses then find it saved
    // The statement was pasted a while ago: it is not in the cache when the button is pressed. After an
    // edit (a space typed at its end) every press saves it before the call; a press on an unchanged text
    // skips the saving, whose fixed cost (creating a file, waiting for the disk) would otherwise hide how
    // the rest grows with the statement at 100 KB.
    const double time = Bench::median(
        5,
        [&] {
            form.buttonQueryOtherClick();
            reached = statementBytes();
        },
        [&] {
            if (press == Press::AfterAnEdit) {
                QTextCursor end(form.memoQueryOther->document());
                end.movePosition(QTextCursor::End);
                end.insertText(QStringLiteral(" "));
            }
            Bench::evictCaches();
        });
    // Every line break reaches the library as CR LF.
    if (reached < bytes || form.Label1->text() != QStringLiteral("rows affected: 1"))
        std::abort();
    return time / static_cast<double>(reached);
}

} // namespace

int main(int argc, char **argv)
{
    if (!LoadDllSQL(BENCH_ROW_SOURCE)) {
        std::fprintf(stderr, "cannot load %s\n", BENCH_ROW_SOURCE);
        return 2;
    }
    const double small = perByte(100 * 1000);
    const double large = perByte(10 * 1000 * 1000);
    UnloadDllSQL();

    // The console in a program folder of its own, with the benchmark library as its plug-in.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path folder = fs::temp_directory_path() / ("statement-bench-" + std::to_string(getpid()));
    fs::create_directories(folder / "Plugins");
    fs::create_directories(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (folder / "runtime").c_str(), 1);
    fs::copy_file(BENCH_ROW_SOURCE, folder / "Plugins" / "roRIVIDI.dll");
    double consoleSmall = 0, consoleLarge = 0, editedSmall = 0, editedLarge = 0;
    {
        QApplication application(argc, argv);
        TForm1 form(QString::fromStdString(folder.string()));
        if (!DllSQLLoaded()) {
            std::fprintf(stderr, "the console did not load the benchmark library\n");
            return 2;
        }
        consoleSmall = queryOtherPerByte(form, 100 * 1000, Press::Unchanged);
        consoleLarge = queryOtherPerByte(form, 10 * 1000 * 1000, Press::Unchanged);
        editedSmall = queryOtherPerByte(form, 100 * 1000, Press::AfterAnEdit);
        editedLarge = queryOtherPerByte(form, 10 * 1000 * 1000, Press::AfterAnEdit);
    }
    UnloadDllSQL();
    fs::remove_all(folder);

    bool met = true;
    met &= Bench::report("statement through the binding, per byte at 10 MB vs 100 KB", "ns", large * 1e9,
                         "per byte at 100 KB", small * 1e9, large / small, "<= 1.5", large / small <= 1.5);
    met &= Bench::report("statement through Query Other, per byte at 10 MB vs 100 KB", "ns", consoleLarge * 1e9,
                         "per byte at 100 KB", consoleSmall * 1e9, consoleLarge / consoleSmall, "<= 1.5",
                         consoleLarge / consoleSmall <= 1.5);
    met &= Bench::report("statement through Query Other after an edit (saving included), per byte at 10 MB vs 100 KB",
                         "ns", editedLarge * 1e9, "per byte at 100 KB", editedSmall * 1e9, editedLarge / editedSmall,
                         "<= 1.5", editedLarge / editedSmall <= 1.5);
    return met ? 0 : 1;
}
