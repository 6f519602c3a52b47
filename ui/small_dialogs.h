// The smaller dialogs: property of list rows (168), Disk Property (167), About (101), the
// start-up logo (148), the folder chooser (178) with its "New Folder" dialog (179).
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "ui/display_row.h"

class QFileSystemModel;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace ui {

// The row of "O K" (default; accepts) and, with with_cancel, "CANCEL" (rejects), right-aligned;
// the buttons are named okButton and cancelButton.
QHBoxLayout* OkCancelRow(QDialog* dialog, bool with_cancel);

class CPropertyDlg : public QDialog {
    Q_OBJECT
  public:
    CPropertyDlg(const std::vector<DisplayRow>& rows, QWidget* parent = nullptr);
    QString NameText() const;
    QString SizeText() const;
    QString TypeText() const;

  private:
    QLabel* m_name;
    QLabel* m_size;
    QLabel* m_type;
};

struct DiskPropertyValues {
    QString drive;           // 1187, empty unless a logical drive
    QString drive_capacity;  // 1188
    QString disk_number;     // 1189
    QString disk_model;      // 1190
    QString disk_capacity;   // 1191
};

class CDiskPropertyDlg : public QDialog {
    Q_OBJECT
  public:
    CDiskPropertyDlg(const DiskPropertyValues& values, QWidget* parent = nullptr);
};

class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The start-up picture "Logo.jpg" of the program folder, shown centred for about two
// seconds; nothing is shown when the picture is missing.
class CLogoDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CLogoDlg(const QString& picture_path, QWidget* parent = nullptr);
    bool HasPicture() const { return m_has_picture; }

  private:
    bool m_has_picture = false;
    int m_ticks = 0;
};

// Dialog 178: a folder tree, the path edit and "New Folder". check(path) gives 0 or the
// string number of a refusal (the save destination rules).
class CFolderChooserDlg : public QDialog {
    Q_OBJECT
  public:
    CFolderChooserDlg(const QString& initial, std::function<int(const QString&)> check,
                      QWidget* parent = nullptr);
    // The path typed or clicked; once accepted, the path that passed the checks.
    QString Path() const;
    QLineEdit* PathEdit() const { return m_path; }
    QPushButton* NewFolderButton() const { return m_new_folder; }
    // Creates a folder named `name` under the selected one and selects it; false on failure.
    bool CreateSubfolder(const QString& name);

    void accept() override;

  private:
    QFileSystemModel* m_model;
    QTreeView* m_tree;
    QLineEdit* m_path;
    QPushButton* m_new_folder;
    std::function<int(const QString&)> m_check;
};

}  // namespace ui
