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

    // The window's own face: Liberation Sans (Arial's metrics) at the classic dialog size, fully hinted.
    static QFont WindowFont();

    // The connector the actions work on; 0 when none was created.
    std::int32_t ConnectorNumber = 0;

    // The program folder, with its trailing separator.
    const std::string &programFolder() const { return programFolder_; }

    // The settings files, fixed at start-up.
    std::string DriverFile;
    std::string ConnectionFile;
    std::string SelectFile;
    std::string OtherFile;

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

    struct Setting {
        const std::string *path;
        MemoEdit *area;
        // The file existed at start-up but its text never reached the area.
        bool unread;
        // The area's document revision that the file holds (read or written); -1 when none.
        int fileRevision;
    };
    // Writes the texts to their files in order; the first failure ends it with an exception.
    void saveSettings();
    // Writes one text and notes which revision of it the file now holds.
    void saveSetting(Setting &setting);
    // Writes every text it can, quietly: a library call may end the process, and the user's texts must
    // not go with it.
    void saveSettingsBeforeLibraryCall();
    bool keepsFileAsItIs(const Setting &setting) const;
    bool fileHoldsTheText(const Setting &setting) const;

    std::string programFolder_;
    Setting settings_[4];
};
