// The console's one window: the texts a user edits, the four actions and what they answer.
#pragma once

#include "ConsoleCore.h"
#include "ui_unitduDiruVIZ.h"

#include <QWidget>

#include <cstdint>
#include <string>

// The window only maps its controls onto the console's core (ConsoleCore.h), which holds the logic.
class TForm1 : public QWidget, public Ui::TForm1, private ConsoleView {
    Q_OBJECT

public:
    // The program folder is the folder of the running executable.
    explicit TForm1(QWidget *parent = nullptr);
    // The program folder given, for running the window in a folder of one's choosing.
    explicit TForm1(const QString &programFolder, QWidget *parent = nullptr);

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
