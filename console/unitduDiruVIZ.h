// The console's one window: the texts a user edits, the four actions and what they answer.
#pragma once

#include "ui_unitduDiruVIZ.h"

#include <QWidget>

#include <cstdint>
#include <string>

class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    // The program folder is the folder of the running executable.
    explicit TForm1(QWidget *parent = nullptr);
    // The program folder given, for running the window in a folder of one's choosing.
    explicit TForm1(const QString &programFolder, QWidget *parent = nullptr);

    // The connector the actions work on; 0 when none was created.
    std::int32_t ConnectorNumber = 0;

    // The program folder, with its trailing separator.
    const std::string &programFolder() const { return programFolder_; }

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

    std::string programFolder_;
};
