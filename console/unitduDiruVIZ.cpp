#include "unitduDiruVIZ.h"

#include "ConsoleApplication.h"
#include "FileVersion.h"
#include "SettingsFile.h"
#include "VersionText.h"
#include "qvSQLLoader.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QScreen>

#include <filesystem>
#include <optional>
#include <span>
#include <system_error>

namespace {

const char *const LibraryName = "roRIVIDI.dll";
const char *const PluginsFolderName = "Plugins";
const std::string RequiredVersion = "1.0.0.0";
const char *const AboutText =
    "duDiruVIZ, a test console for SQL connector libraries. (c) 2026 the duDiruVIZ authors, dudiruviz@example.org";

const char *const DefaultDriverLines[] = {
    "GetDriverFunc=getSQLDriverDBX4Mysql",
    "LibraryName=plugins\\dbx4mysql.dll",
    "VendorLib=notused.dll",
};
const char *const DefaultParamLines[] = {
    "HostName=localhost", "Database=", "User_Name=", "Password=", "BlobSize=-1", "ErrorResourceFile=",
    "LocaleCode=0000",    "",
};
const char *const DefaultSelectLines[] = {""};

// Shows an error from an action in the error box and ends the action there, before it can unwind
// through the toolkit's own code, which is not built to pass exceptions on.
template <typename Action>
void runAction(Action action)
{
    try {
        action();
    } catch (...) {
        ConsoleApplication::showCurrentError();
    }
}

// The text that appending `lines` one by one to an empty area gives: each line ends with CR LF.
std::string linesText(std::span<const char *const> lines)
{
    std::string text;
    for (const char *line : lines)
        text.append(line).append("\r\n");
    return text;
}

// The library reads each text only up to its first zero byte. A text holding one (read from its file, or
// pasted) would reach it cut short and run as something else than the window shows (a DELETE without its
// WHERE): it is not sent. Returns why, or nothing when the text can go.
std::optional<std::string> zeroByteIn(const std::string &text, const std::string &what)
{
    const std::size_t zero = text.find('\0');
    if (zero == std::string::npos)
        return std::nullopt;
    return what + " holds a zero byte (byte " + std::to_string(zero + 1)
        + "): the library would get only the text before it, so nothing was sent.";
}

std::optional<std::string> zeroByteIn(const TextArea &area, const std::string &areaName)
{
    for (std::size_t i = 0, n = area.lineCount(); i < n; ++i)
        if (auto why = zeroByteIn(area.line(i), "Line " + std::to_string(i + 1) + " of the " + areaName))
            return why;
    return std::nullopt;
}

bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

std::string withTrailingSeparator(const QString &folder)
{
    QString native = QDir::toNativeSeparators(folder);
    if (!native.endsWith(QDir::separator()))
        native.append(QDir::separator());
    const QByteArray bytes = QFile::encodeName(native);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

QFont TForm1::WindowFont()
{
    // One face by name. Where it is missing, fontconfig's own aliases (Arial, Helvetica) and its sans-serif
    // stand in; and with no list of faces the toolkit asks fontconfig for fallbacks only when a character is
    // missing, not for every face it loads.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    // Crisp stems at dialog sizes, as the classic dialog faces have; the font's own hinting is also much
    // cheaper per glyph than the light auto-hinting fontconfig asks for by default.
    font.setHintingPreference(QFont::PreferFullHinting);
    // Latin text goes straight through the face's character map, without kerning or ligatures, as dialog
    // text has it on the classic desktop; scripts that cannot be read unshaped are still shaped.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

TForm1::TForm1(QWidget *parent)
    : TForm1(QCoreApplication::applicationDirPath(), parent)
{
}

TForm1::TForm1(const QString &programFolder, QWidget *parent)
    : QWidget(parent)
    , programFolder_(withTrailingSeparator(programFolder))
    , settings_{{&DriverFile, nullptr, false, -1}, {&ConnectionFile, nullptr, false, -1},
                {&SelectFile, nullptr, false, -1}, {&OtherFile, nullptr, false, -1}}
{
    // Font and colours before the controls exist: each control takes them over as it is made, instead of
    // laying its text out a second time when they change afterwards.
    setFont(WindowFont());
    // Button face behind the controls, as dialogs have it.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    setupUi(this);
    setUpControls();
    fillDefaultTexts();
    FormCreate();
}

void TForm1::setUpControls()
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(681, 470);

    // Rows line up in columns: Courier New where it exists, its metric twin Liberation Mono otherwise.
    QFont rowsFont(QStringLiteral("Courier New"));
    rowsFont.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
    rowsFont.setStyleHint(QFont::TypeWriter);
    rowsFont.setFixedPitch(true);
    rowsFont.setPixelSize(13);
    rowsFont.setHintingPreference(QFont::PreferFullHinting);
    memoRows->setFont(rowsFont);

    memoError->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    for (MemoEdit *area : {memoQuerySelect, memoQueryOther, memoError, memoDrivers, memoParams})
        area->setFocusPolicy(Qt::StrongFocus);

    // NOTE: the status line starts as 59 spaces; the form compiler drops a caption made only of spaces.
    Label1->setText(QString(59, u' '));
    for (QLabel *label : findChildren<QLabel *>())
        label->adjustSize();

    connect(buttonOpen, &QPushButton::clicked, this, &TForm1::buttonOpenClick);
    connect(buttonClose, &QPushButton::clicked, this, &TForm1::buttonCloseClick);
    connect(buttonQuerySelect, &QPushButton::clicked, this, &TForm1::buttonQuerySelectClick);
    connect(buttonQueryOther, &QPushButton::clicked, this, &TForm1::buttonQueryOtherClick);
    connect(memoQuerySelect, &MemoEdit::keyDown, this, &TForm1::memoQuerySelectKeyDown);
    connect(memoQueryOther, &MemoEdit::keyDown, this, &TForm1::memoQueryOtherKeyDown);

    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.center() - QPoint(width() / 2, height() / 2));
    }
}

void TForm1::fillDefaultTexts()
{
    // Each area gets its whole text at once: line by line, it would be laid out again for every line.
    memoDrivers->setText(linesText(DefaultDriverLines));
    memoParams->setText(linesText(DefaultParamLines));
    memoQuerySelect->setText(linesText(DefaultSelectLines));
}

void TForm1::setStatus(QLabel *label, const QString &caption)
{
    label->setText(caption);
    label->adjustSize();
}

void TForm1::FormCreate()
{
    settings_[0].area = memoDrivers;
    settings_[1].area = memoParams;
    settings_[2].area = memoQuerySelect;
    settings_[3].area = memoQueryOther;
    try {
        // A locale with a decimal comma must not change what the number fields accept.
        SpinField::setDecimalSeparator(u'.');

        DriverFile = programFolder_ + "sqldriver.txt";
        ConnectionFile = programFolder_ + "sqlconnection.txt";
        SelectFile = programFolder_ + "sqlselect.txt";
        OtherFile = programFolder_ + "sqlother.txt";

        const std::string pluginsFolder = programFolder_ + PluginsFolderName;
        std::error_code ignored;
        std::filesystem::create_directories(pluginsFolder, ignored);

        // Until a file is read, its area shows the defaults, and those must not replace the file.
        for (Setting &setting : settings_)
            setting.unread = SettingsFileExists(*setting.path);
        for (Setting &setting : settings_) {
            if (setting.unread) {
                setting.area->setText(ReadSettingsFile(*setting.path));
                setting.area->document()->setModified(false);
                setting.unread = false;
                setting.fileRevision = setting.area->document()->revision();
            }
        }

        UnloadDllSQL();
        const std::string libraryPath = pluginsFolder + static_cast<char>(QDir::separator().toLatin1()) + LibraryName;
        const std::string found = GetFileVersionString(libraryPath);
        if (MajorMinorVersion(found) == MajorMinorVersion(RequiredVersion) && !LoadDllSQL(libraryPath)) {
            // A library that crashed or threw while it started is not loaded either; the message area says why.
            memoError->setText(DllSQLLoadFailure());
        }

        std::string caption;
        if (DllSQLLoaded()) {
            std::string ignoredMessage;
            ConnectorNumber = DllSQLCreateConnector(ignoredMessage);
            caption = std::string(" ") + LibraryName + " " + RequiredVersion + " loaded - connector number "
                + std::to_string(ConnectorNumber) + " created";
        } else {
            caption = std::string(" ") + LibraryName + " " + found + " not loaded - I need version "
                + MajorMinorVersion(RequiredVersion) + " in my Plugins folder!";
        }
        setWindowTitle(QString::fromLocal8Bit(caption.data(), static_cast<qsizetype>(caption.size())));

        setStatus(Label9, QString::fromUtf8(AboutText));
    } catch (...) {
        ConsoleApplication::showCurrentError();
    }
}

bool TForm1::keepsFileAsItIs(const Setting &setting) const
{
    return setting.unread && !setting.area->document()->isModified();
}

bool TForm1::fileHoldsTheText(const Setting &setting) const
{
    return setting.fileRevision == setting.area->document()->revision();
}

void TForm1::saveSetting(Setting &setting)
{
    WriteSettingsFile(*setting.path, setting.area->text());
    setting.fileRevision = setting.area->document()->revision();
}

void TForm1::saveSettings()
{
    for (Setting &setting : settings_) {
        if (!keepsFileAsItIs(setting))
            saveSetting(setting);
    }
}

void TForm1::saveSettingsBeforeLibraryCall()
{
    if (!DllSQLLoaded())
        return;
    // Only texts changed since their file was last read or written: an action must not pay for writing
    // and syncing four files it already has on disk.
    for (Setting &setting : settings_) {
        if (keepsFileAsItIs(setting) || fileHoldsTheText(setting))
            continue;
        try {
            saveSetting(setting);
        } catch (const SettingsFileError &) {
            // Shown when the window closes, if it still fails then.
        }
    }
}

bool TForm1::FormClose()
{
    try {
        saveSettings();
        return true;
    } catch (...) {
        ConsoleApplication::showCurrentError();
        return false;
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (FormClose())
        event->accept();
    else
        event->ignore();
}

void TForm1::buttonOpenClick()
{
    runAction([this] {
        memoRows->clearLines();
        std::optional<std::string> why = zeroByteIn(*memoDrivers, "drivers");
        if (!why)
            why = zeroByteIn(*memoParams, "connection params");
        if (why) {
            // Nothing reached the library: a connection it holds from before is still there.
            memoError->setText(*why);
            return;
        }
        saveSettingsBeforeLibraryCall();
        std::string message;
        const bool connected = DllSQLConnect(ConnectorNumber, *memoDrivers, *memoParams, message);
        memoError->setText(message);
        setStatus(Label1, connected ? QStringLiteral("connected") : QString());
    });
}

void TForm1::buttonCloseClick()
{
    runAction([this] {
        memoRows->clearLines();
        saveSettingsBeforeLibraryCall();
        DllSQLDisconnect(ConnectorNumber);
        memoError->setText("");
        setStatus(Label1, QString());
    });
}

void TForm1::buttonQuerySelectClick()
{
    runAction([this] {
        memoRows->clearLines();
        const std::int32_t maxRows = SpinEdit2->value();
        const std::int32_t keyField = SpinEdit1->value();
        const std::string statement = memoQuerySelect->text();
        if (const auto why = zeroByteIn(statement, "The SELECT statement")) {
            memoError->setText(*why);
            setStatus(Label1, QStringLiteral("rows shown: -1"));
            return;
        }
        saveSettingsBeforeLibraryCall();
        std::string message;
        const std::int32_t shown = DllSQLExecSelect(ConnectorNumber, statement, *memoRows, maxRows, keyField, message);
        memoError->setText(message);
        setStatus(Label1, QStringLiteral("rows shown: %1").arg(shown));
    });
}

void TForm1::buttonQueryOtherClick()
{
    runAction([this] {
        memoRows->clearLines();
        const std::string statement = memoQueryOther->text();
        if (const auto why = zeroByteIn(statement, "The OTHER statement")) {
            memoError->setText(*why);
            setStatus(Label1, QStringLiteral("rows affected: -1"));
            return;
        }
        saveSettingsBeforeLibraryCall();
        std::string message;
        const std::int32_t affected = DllSQLExecSQL(ConnectorNumber, statement, message);
        memoError->setText(message);
        setStatus(Label1, QStringLiteral("rows affected: %1").arg(affected));
    });
}

void TForm1::memoQuerySelectKeyDown(int key, Qt::KeyboardModifiers)
{
    if (isEnter(key))
        buttonQuerySelectClick();
}

void TForm1::memoQueryOtherKeyDown(int key, Qt::KeyboardModifiers)
{
    if (isEnter(key))
        buttonQueryOtherClick();
}
