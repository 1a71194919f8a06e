#include "unitduDiruVIZ.h"

#include "ErrorBox.h"
#include "MemoEdit.h"
#include "RowsView.h"
#include "SpinField.h"
#include "ui_unitduDiruVIZ.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QScreen>

#include <span>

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
const char *const DefaultSelectLines[] = {""};

// The text that appending `lines` one by one to an empty area gives: each line ends with CR LF.
std::string linesText(std::span<const char *const> lines)
{
    std::string text;
    for (const char *line : lines)
        text.append(line).append("\r\n");
    return text;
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
    , core(*this, withTrailingSeparator(programFolder))
    , ui(makeControls())
    , buttonOpen(ui->buttonOpen)
    , buttonClose(ui->buttonClose)
    , memoQuerySelect(ui->memoQuerySelect)
    , buttonQuerySelect(ui->buttonQuerySelect)
    , memoQueryOther(ui->memoQueryOther)
    , buttonQueryOther(ui->buttonQueryOther)
    , SpinEdit1(ui->SpinEdit1)
    , SpinEdit2(ui->SpinEdit2)
    , memoRows(ui->memoRows)
    , memoError(ui->memoError)
    , memoDrivers(ui->memoDrivers)
    , memoParams(ui->memoParams)
    , Label1(ui->Label1)
    , Label2(ui->Label2)
    , Label3(ui->Label3)
    , Label4(ui->Label4)
    , Label5(ui->Label5)
    , Label6(ui->Label6)
    , Label7(ui->Label7)
    , Label8(ui->Label8)
    , Label9(ui->Label9)
{
    setUpControls();
    fillDefaultTexts();
    FormCreate();
}

TForm1::~TForm1() = default;

std::unique_ptr<Ui::TForm1> TForm1::makeControls()
{
    // Font and colours before the controls exist: each control takes them over as it is made, instead of
    // laying its text out a second time when they change afterwards.
    setFont(WindowFont());
    // Button face behind the controls, as dialogs have it.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setAutoFillBackground(true);
    auto controls = std::make_unique<Ui::TForm1>();
    controls->setupUi(this);
    return controls;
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
    // A locale with a decimal comma must not change what the number fields accept.
    SpinField::setDecimalSeparator(u'.');
    core.start();
}

bool TForm1::FormClose()
{
    return core.close();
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
    core.connect();
}

void TForm1::buttonCloseClick()
{
    core.disconnect();
}

void TForm1::buttonQuerySelectClick()
{
    core.querySelect();
}

void TForm1::buttonQueryOtherClick()
{
    core.queryOther();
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

MemoEdit *TForm1::area(EditedText which) const
{
    switch (which) {
    case EditedText::Drivers:
        return memoDrivers;
    case EditedText::Params:
        return memoParams;
    case EditedText::Select:
        return memoQuerySelect;
    case EditedText::Other:
        break;
    }
    return memoQueryOther;
}

TextArea &TForm1::editedText(EditedText which)
{
    return *area(which);
}

void TForm1::loadEditedText(EditedText which, std::string_view bytes)
{
    MemoEdit *memo = area(which);
    memo->setText(bytes);
    memo->document()->setModified(false);
}

std::uint64_t TForm1::editedTextRevision(EditedText which) const
{
    return static_cast<std::uint64_t>(area(which)->document()->revision());
}

bool TForm1::editedTextModified(EditedText which) const
{
    return area(which)->document()->isModified();
}

LineList &TForm1::rows()
{
    return *memoRows;
}

std::int32_t TForm1::keyField()
{
    return SpinEdit1->value();
}

std::int32_t TForm1::maximumRows()
{
    return SpinEdit2->value();
}

void TForm1::showMessage(std::string_view bytes)
{
    memoError->setText(bytes);
}

void TForm1::showStatus(const std::string &text)
{
    setStatus(Label1, QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
}

void TForm1::showCaption(const std::string &text)
{
    setWindowTitle(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
}

void TForm1::showAbout(const std::string &text)
{
    setStatus(Label9, QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
}

void TForm1::showError(const std::string &text)
{
    ErrorBox::show(QApplication::activeWindow(), QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
}
