// Dialog 218, "Folder Protect Option": the folders a separate protection program guards
// and its on/off switch. Nothing is stored before OK; OK writes the switch and the list file
// and tells a running protection program to read them again.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>

class QListWidget;
class QPushButton;

namespace app {
class CFerromaxDoc;
}

namespace ui {

// 0 when a folder may be protected, else the string number of the refusal: only folders on
// a fixed disk (a drive path "X:\..." by its drive's root, a host path by the device its file
// system lives on).
int ProtectableFolderRefusal(const QString& path);

class CFolderProtectDlg : public QDialog {
    Q_OBJECT
  public:
    // list_file: the list's path (protect::ListFilePath() in the program).
    CFolderProtectDlg(app::CFerromaxDoc& doc, std::string list_file, QWidget* parent = nullptr);

    QListWidget* Folders() const { return m_folders; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* DeleteButton() const { return m_delete; }
    QPushButton* ClearButton() const { return m_clear; }
    QPushButton* SwitchButton() const { return m_switch; }
    bool SwitchOn() const { return m_start == 1; }

    void accept() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void AddFolder();
    void DeleteSelected();
    void ShowSwitch();

    app::CFerromaxDoc& m_doc;
    std::string m_list_file;
    uint32_t m_start = 0;
    QListWidget* m_folders;
    QPushButton* m_add;
    QPushButton* m_delete;
    QPushButton* m_clear;
    QPushButton* m_switch;
};

}  // namespace ui
