/*
 * Edits the folders a separate protection program guards and its on/off switch, starting from the
 * document's stored switch and the list file. Until OK, edits live only in the list widget and in
 * m_start: Add runs a folder chooser that refuses folders not on a fixed disk, Delete and the
 * Delete key remove the selected rows, All Clear empties the list. OK stores the switch in the
 * document, writes the list file in row order and then notifies the protection program, so it
 * rereads the file after it has been written.
 */
#include "ui/protect_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <cctype>

#include "app/ferromax_doc.h"
#include "app/lang/string_ids.h"
#include "platform/win32_files.h"
#include "protect/folder_protection.h"
#include "ui/small_dialogs.h"
#include "ui/text.h"

namespace ui {

int ProtectableFolderRefusal(const QString& path) {
    const std::string text = path.toStdString();
    // A drive path is a letter followed by a colon, so "D:\data" and "D:" are both judged by the
    // root "D:\".
    const bool drive_path = text.size() >= 2 && std::isalpha(uint8_t(text[0])) && text[1] == ':';
    // A drive path is judged by its drive's root (its first three characters).
    const std::string root = drive_path ? text.substr(0, 2) + "\\" : text;
    // A path of MAX_PATH_BYTES or more is refused whatever its drive; a path without a drive
    // letter is passed whole.
    if (text.size() >= protect::MAX_PATH_BYTES ||
        platform::GetDriveTypeA(root.c_str()) != platform::DRIVE_FIXED)
        return int(app::IDS_SELECT_HARD_DISK_DRIVE);
    return 0;
}

CFolderProtectDlg::CFolderProtectDlg(app::CFerromaxDoc& doc, std::string list_file, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_list_file(std::move(list_file)) {
    setObjectName(QStringLiteral("folderProtectDialog"));
    setWindowTitle(Text(int(app::IDS_FOLDER_PROTECT_OPTION)));
    m_folders = new QListWidget(this);
    m_folders->setObjectName(QStringLiteral("protectedFolders"));
    // Several rows can be selected and deleted at once.
    m_folders->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto button = [this](int string_id, const char* name) {
        auto* b = new QPushButton(Text(string_id), this);
        b->setObjectName(QLatin1String(name));
        // With autoDefault off, Enter is not taken by whichever side button has focus.
        b->setAutoDefault(false);
        return b;
    };
    m_add = button(int(app::IDS_PROTECT_ADD), "protectAdd");
    m_delete = button(int(app::IDS_PROTECT_DELETE), "protectDelete");
    m_clear = button(int(app::IDS_PROTECT_ALL_CLEAR), "protectAllClear");
    m_switch = button(int(app::IDS_PROTECT_START), "protectSwitch");
    connect(m_add, &QPushButton::clicked, this, [this] { AddFolder(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    // Only the widget is emptied; the list file keeps its folders unless OK is pressed.
    connect(m_clear, &QPushButton::clicked, m_folders, &QListWidget::clear);
    // The switch only flips what OK will store.
    connect(m_switch, &QPushButton::clicked, this, [this] {
        // m_start stays either 0 or 1, the only values SwitchOn and ShowSwitch tell apart.
        m_start = m_start == 1 ? 0 : 1;
        ShowSwitch();
    });
    auto* side = new QVBoxLayout;
    for (QPushButton* b : {m_add, m_delete, m_clear, m_switch}) side->addWidget(b);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(m_folders, 1);
    top->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(OkCancelRow(this, true));

    // Any stored value other than 1 counts as off.
    m_start = m_doc.GetProtectionStart() == 1 ? 1 : 0;
    ShowSwitch();
    for (const std::string& folder : protect::ReadFolderList(m_list_file))
        m_folders->addItem(QString::fromStdString(folder));
}

void CFolderProtectDlg::ShowSwitch() {
    m_switch->setText(Text(int(m_start == 1 ? app::IDS_PROTECT_STOP : app::IDS_PROTECT_START)));
}

void CFolderProtectDlg::AddFolder() {
    // The chooser keeps asking while the folder is not on a hard disk.
    CFolderChooserDlg chooser(QString(), ProtectableFolderRefusal, this);
    if (chooser.exec() != QDialog::Accepted) return;
    m_folders->addItem(chooser.Path());
}

void CFolderProtectDlg::DeleteSelected() {
    // From the last to the first, so that the rows still to go keep their places.
    for (int row = m_folders->count() - 1; row >= 0; --row)
        if (m_folders->item(row)->isSelected()) delete m_folders->takeItem(row);
}

// Delete removes the selected rows; every other key, such as Enter or Escape, keeps the dialog's
// usual handling.
void CFolderProtectDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        DeleteSelected();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CFolderProtectDlg::accept() {
    // The switch is stored before the list is written and the program notified, so a reread finds
    // both in place.
    m_doc.SetProtectionStart(m_start);
    std::vector<std::string> folders;
    for (int row = 0; row < m_folders->count(); ++row)
        folders.push_back(m_folders->item(row)->text().toStdString());
    // A list that cannot be written is not reported; the protection program keeps the old one.
    protect::WriteFolderList(m_list_file, folders);
    protect::NotifyProtectionProgram();
    QDialog::accept();
}

}  // namespace ui
