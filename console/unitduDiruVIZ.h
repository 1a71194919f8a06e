// The console's one window: the texts a user edits, the four actions and what they answer.
#pragma once

#include "ConsoleCore.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class MemoEdit;
class RowsView;
class SpinField;

namespace Ui {
class TForm1;
}

// The window only maps its controls onto the console's core (ConsoleCore.h), which holds the logic.
class TForm1 : public QWidget, private ConsoleView {
    Q_OBJECT

public:
    // The program folder is the folder of the running executable.
    explicit TForm1(QWidget *parent = nullptr);
    // The program folder given, for running the window in a folder of one's choosing.
    explicit TForm1(const QString &programFolder, QWidget *parent = nullptr);
    ~TForm1() override;

    // The window's own face: Liberation Sans (Arial's metrics) at the classic dialog size, fully hinted.
    static QFont WindowFont();

    ConsoleCore core;
    // The connector the actions work on; 0 when none was created.
    std::int32_t &ConnectorNumber = core.ConnectorNumber;

    // The program folder, with its trailing separator.
    const std::string &programFolder() const { return core.programFolder(); }

    // The settings files, fixed at start-up.
    const std::string &DriverFile = core.settingsFile(EditedText::Drivers);
    const std::string &ConnectionFile = core.settingsFile(EditedText::Params);
    const std::string &SelectFile = core.settingsFile(EditedText::Select);
    const std::string &OtherFile = core.settingsFile(EditedText::Other);

private:
    // The class the form compiler writes stays inside the window: users of the window never include it.
    // Declared ahead of the controls below, which are taken from it as it is made.
    std::unique_ptr<Ui::TForm1> ui;

public:
    // The controls under the names the form gives them. Fixed for the window's life, so no user can point
    // one elsewhere.
    QPushButton *const buttonOpen;
    QPushButton *const buttonClose;
    MemoEdit *const memoQuerySelect;
    QPushButton *const buttonQuerySelect;
    MemoEdit *const memoQueryOther;
    QPushButton *const buttonQueryOther;
    SpinField *const SpinEdit1;
    SpinField *const SpinEdit2;
    RowsView *const memoRows;
    MemoEdit *const memoError;
    MemoEdit *const memoDrivers;
    MemoEdit *const memoParams;
    QLabel *const Label1;
    QLabel *const Label2;
    QLabel *const Label3;
    QLabel *const Label4;
    QLabel *const Label5;
    QLabel *const Label6;
    QLabel *const Label7;
    QLabel *const Label8;
    QLabel *const Label9;

public slots:
    void buttonOpenClick();
    void buttonCloseClick();
    void buttonQuerySelectClick();
    void buttonQueryOtherClick();
    void memoQuerySelectKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void memoQueryOtherKeyDown(int key, Qt::KeyboardModifiers modifiers);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<Ui::TForm1> makeControls();
    void setUpControls();
    void fillDefaultTexts();
    void setStatus(QLabel *label, const QString &caption);
    void FormCreate();
    bool FormClose();

    MemoEdit *area(EditedText which) const;
    TextArea &editedText(EditedText which) override;
    void loadEditedText(EditedText which, std::string_view bytes) override;
    std::uint64_t editedTextRevision(EditedText which) const override;
    bool editedTextModified(EditedText which) const override;
    LineList &rows() override;
    std::int32_t keyField() override;
    std::int32_t maximumRows() override;
    void showMessage(std::string_view bytes) override;
    void showStatus(const std::string &text) override;
    void showCaption(const std::string &text) override;
    void showAbout(const std::string &text) override;
    void showError(const std::string &text) override;
};
