#include "unitduDiruVIZ.h"

#include "ConsoleApplication.h"
#include "qvSQLLoader.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QScreen>

namespace {

const char *const DefaultDriverLines[] = {
    "GetDriverFunc=getSQLDriverDBX4Mysql",
    "LibraryName=plugins\\dbx4mysql.dll",
    "VendorLib=notused.dll",
};
const char *const DefaultParamLines[] = {
    "HostName=localhost", "Database=", "User_Name=", "Password=", "BlobSize=-1", "ErrorResourceFile=",
    "LocaleCode=0000",    "",
};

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

TForm1::TForm1(QWidget *parent)
    : TForm1(QCoreApplication::applicationDirPath(), parent)
{
}

TForm1::TForm1(const QString &programFolder, QWidget *parent)
    : QWidget(parent)
    , programFolder_(withTrailingSeparator(programFolder))
{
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

    // The window's own font; Liberation Sans stands in where the classic dialog faces are missing.
    QFont windowFont(QStringLiteral("Liberation Sans"));
    windowFont.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    windowFont.setStyleHint(QFont::SansSerif);
    windowFont.setPixelSize(11);
    setFont(windowFont);

    // Rows line up in columns: Courier New where it exists, its metric twin Liberation Mono otherwise.
    QFont rowsFont(QStringLiteral("Courier New"));
    rowsFont.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
    rowsFont.setStyleHint(QFont::TypeWriter);
    rowsFont.setFixedPitch(true);
    rowsFont.setPixelSize(13);
    memoRows->setFont(rowsFont);

    // Button face behind the controls, as dialogs have it.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);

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
    for (const char *line : DefaultDriverLines)
        memoDrivers->appendLine(line);
    for (const char *line : DefaultParamLines)
        memoParams->appendLine(line);
    memoQuerySelect->appendLine("");
}

void TForm1::setStatus(QLabel *label, const QString &caption)
{
    label->setText(caption);
    label->adjustSize();
}

void TForm1::FormCreate()
{
}

bool TForm1::FormClose()
{
    return true;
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
    memoRows->clearLines();
    std::string message;
    const bool connected = DllSQLConnect(ConnectorNumber, *memoDrivers, *memoParams, message);
    memoError->setText(message);
    setStatus(Label1, connected ? QStringLiteral("connected") : QString());
}

void TForm1::buttonCloseClick()
{
    memoRows->clearLines();
    DllSQLDisconnect(ConnectorNumber);
    memoError->setText("");
    setStatus(Label1, QString());
}

void TForm1::buttonQuerySelectClick()
{
    memoRows->clearLines();
    const std::int32_t maxRows = SpinEdit2->value();
    const std::int32_t keyField = SpinEdit1->value();
    const std::string statement = memoQuerySelect->text();
    std::string message;
    const std::int32_t shown = DllSQLExecSelect(ConnectorNumber, statement, *memoRows, maxRows, keyField, message);
    memoError->setText(message);
    setStatus(Label1, QStringLiteral("rows shown: %1").arg(shown));
}

void TForm1::buttonQueryOtherClick()
{
    memoRows->clearLines();
    const std::string statement = memoQueryOther->text();
    std::string message;
    const std::int32_t affected = DllSQLExecSQL(ConnectorNumber, statement, message);
    memoError->setText(message);
    setStatus(Label1, QStringLiteral("rows affected: %1").arg(affected));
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
