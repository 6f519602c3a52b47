/*
 * Builds the program's small modal dialogs from Qt layouts: a property sheet for one or several
 * list rows, a disk property sheet, an About box, a frameless start-up picture that closes itself,
 * and a folder chooser that checks its path before it closes. Each dialog ends with the row from
 * OkCancelRow, whose OK is the default button, so Enter accepts. Value labels all come from one
 * helper that names them and lets the mouse select their text. The folder chooser's path edit is
 * shared by tree clicks, typing and New Folder, and its accept runs the empty, caller and
 * existence checks in that order.
 */
#include "ui/small_dialogs.h"

#include <QDir>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/command_ids.h"
#include "ui/text.h"

namespace ui {

namespace {

// Each value label gets an object name, so callers and tests can find it by name, and text the
// user can select and copy; the parent owns the widget.
QLabel* Value(QWidget* parent, const QString& text, const char* name) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

// OK's clicked goes to the virtual accept, so a dialog that overrides accept, as CFolderChooserDlg
// does, runs its checks from this button too. The layout is returned without a parent; the caller
// adds it to its own layout, which takes it over.
QHBoxLayout* OkCancelRow(QDialog* dialog, bool with_cancel) {
    auto* ok = new QPushButton(Text(IDS_OK), dialog);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    if (with_cancel) {
        auto* cancel = new QPushButton(Text(IDS_CANCEL), dialog);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        buttons->addWidget(cancel);
    }
    return buttons;
}

CPropertyDlg::CPropertyDlg(const std::vector<DisplayRow>& rows, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("propertyDialog"));
    setWindowTitle(Text(IDS_PROPERTY));
    QString name, size, type, folder, modified, cluster, status;
    bool folder_icon = false;
    // One row fills every field from its columns (0 name, 2 cluster, 3 status, 4 type, 5 modified,
    // 6 folder); a folder shows no size.
    if (rows.size() == 1) {
        const DisplayRow& row = rows.front();
        name = row.field[0];
        size = row.IsFolder() ? QString() : QString::number(row.size);
        type = row.field[4];
        folder = row.field[6];
        modified = row.field[5];
        cluster = row.field[2];
        status = row.field[3];
        folder_icon = row.IsFolder();
    } else if (!rows.empty()) {
        int files = 0, folders = 0;
        uint64_t total = 0;
        for (const DisplayRow& row : rows) {
            if (row.IsFolder()) {
                ++folders;
            } else {
                ++files;
                total += row.size;
            }
        }
        name = rows.front().field[0] + QStringLiteral(",... ");
        size = QStringLiteral("%1 %2, %3 %4")
                   .arg(Text(IDS_FILE))
                   .arg(files)
                   .arg(Text(IDS_FOLDER))
                   .arg(folders);
        type = Text(IDS_MULTI_TYPE);
        modified = QString::number(total);
    }
    // The folder icon shows only for a single folder row; several rows, even all folders, show the
    // file icon.
    auto* icon = new QLabel(this);
    icon->setPixmap(style()
                        ->standardIcon(folder_icon ? QStyle::SP_DirIcon : QStyle::SP_FileIcon)
                        .pixmap(32, 32));
    m_name = Value(this, name, "propName");
    m_size = Value(this, size, "propSize");
    m_type = Value(this, type, "propType");
    // The row labels are string numbers passed to Text; the icon takes the label position beside
    // the name.
    auto* form = new QFormLayout;
    form->addRow(icon, m_name);
    form->addRow(Text(32310), m_size);
    form->addRow(Text(32311), m_type);
    form->addRow(Text(32312), Value(this, folder, "propFolder"));
    form->addRow(Text(32313), Value(this, modified, "propModified"));
    form->addRow(Text(32314), Value(this, cluster, "propCluster"));
    form->addRow(Text(32315), Value(this, status, "propStatus"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    // Both buttons only close the dialog: nothing is written back whichever is pressed.
    layout->addLayout(OkCancelRow(this, true));
}

// NameText, SizeText and TypeText read the labels back, so the computed summaries can be checked
// without the widgets.
QString CPropertyDlg::NameText() const {
    return m_name->text();
}
QString CPropertyDlg::SizeText() const {
    return m_size->text();
}
QString CPropertyDlg::TypeText() const {
    return m_type->text();
}

// Two groups, each headed by a label on its own row; the values are shown exactly as the caller
// formatted them, and only OK is offered.
CDiskPropertyDlg::CDiskPropertyDlg(const DiskPropertyValues& v, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("diskPropertyDialog"));
    setWindowTitle(Text(IDS_DISK_PROPERTY));
    auto* layout = new QVBoxLayout(this);
    auto* logical = new QFormLayout;
    logical->addRow(new QLabel(Text(32300), this));
    logical->addRow(Text(32301), Value(this, v.drive, "diskDrive"));
    logical->addRow(Text(32302), Value(this, v.drive_capacity, "diskDriveCapacity"));
    logical->addRow(new QLabel(Text(32303), this));
    logical->addRow(Text(32304), Value(this, v.disk_number, "diskNumber"));
    logical->addRow(Text(32305), Value(this, v.disk_model, "diskModel"));
    logical->addRow(Text(32306), Value(this, v.disk_capacity, "diskCapacity"));
    layout->addLayout(logical);
    layout->addLayout(OkCancelRow(this, false));
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(Text(IDS_ABOUT));
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(32, 32));
    auto* name = new QLabel(Title(), this);
    name->setObjectName(QStringLiteral("aboutName"));
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(name, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(OkCancelRow(this, false));
}

// A missing or unreadable picture gives a null pixmap: the label stays empty, the dialog keeps its
// default size and HasPicture is false, so the caller can skip showing it.
CLogoDlg::CLogoDlg(const QString& picture_path, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setObjectName(QStringLiteral("logoDialog"));
    QPixmap picture(picture_path);
    m_has_picture = !picture.isNull();
    auto* label = new QLabel(this);
    label->setPixmap(picture);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    if (m_has_picture) resize(picture.size());
    // Closes on the second tick of a one-second timer.
    auto* timer = new QTimer(this);
    timer->setInterval(1000);
    // With a one-second interval the first tick only counts to 1; the second, about two seconds
    // after start, accepts.
    connect(timer, &QTimer::timeout, this, [this] {
        if (++m_ticks >= 2) accept();
    });
    timer->start();
}

CFolderChooserDlg::CFolderChooserDlg(const QString& initial,
                                     std::function<int(const QString&)> check, QWidget* parent)
    : QDialog(parent), m_check(std::move(check)) {
    setObjectName(QStringLiteral("folderChooser"));
    setWindowTitle(Text(32037));
    m_model = new QFileSystemModel(this);
    // Only folders and drives are listed, without "." and ".."; the root "/" makes the whole file
    // system browsable.
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_model->setRootPath(QStringLiteral("/"));
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("folderTree"));
    m_tree->setModel(m_model);
    // Every column but the first (the name) is hidden, leaving a plain folder tree.
    for (int i = 1; i < m_model->columnCount(); ++i) m_tree->hideColumn(i);
    m_tree->setHeaderHidden(true);
    m_path = new QLineEdit(initial, this);
    m_path->setObjectName(QStringLiteral("folderPath"));
    m_new_folder = new QPushButton(Text(IDS_NEW_FOLDER), this);
    m_new_folder->setObjectName(QStringLiteral("newFolderButton"));
    // Only a folder the user clicks replaces the path: the model fills in the background
    // and must not overwrite what was typed.
    connect(m_tree, &QTreeView::clicked, this,
            [this](const QModelIndex& index) { m_path->setText(m_model->filePath(index)); });
    // A cancelled prompt or an empty name does nothing; only a failed creation warns.
    connect(m_new_folder, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString name = QInputDialog::getText(this, Text(IDS_NEW_FOLDER), Text(IDS_FOLDER),
                                                   QLineEdit::Normal, QString(), &ok);
        if (ok && !name.isEmpty() && !CreateSubfolder(name))
            QMessageBox::warning(this, Title(), Text(IDS_CANNOT_CREATE_FOLDER));
    });
    // An initial path the model can index is selected and scrolled into view; otherwise only the
    // edit shows it.
    if (!initial.isEmpty()) {
        const QModelIndex index = m_model->index(initial);
        if (index.isValid()) {
            m_tree->setCurrentIndex(index);
            m_tree->scrollTo(index);
        }
    }
    auto* path_row = new QHBoxLayout;
    path_row->addWidget(new QLabel(Text(IDS_FOLDER), this));
    path_row->addWidget(m_path, 1);
    auto* buttons = OkCancelRow(this, true);
    // Inserted at index 0, before the stretch, so New Folder sits at the left while OK and Cancel
    // stay right.
    buttons->insertWidget(0, m_new_folder);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree, 1);
    layout->addLayout(path_row);
    layout->addLayout(buttons);
    resize(480, 420);
}

QString CFolderChooserDlg::Path() const {
    // Trimmed, so " /tmp " counts as "/tmp" and a path of spaces counts as empty.
    return m_path->text().trimmed();
}

bool CFolderChooserDlg::CreateSubfolder(const QString& name) {
    // A name is one path component: no separators, no "." or "..".
    if (name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return false;
    // The base is the path in the edit, typed or clicked, or the home folder when the edit is
    // empty. QDir::mkdir also fails when the name already exists there.
    QDir base(Path().isEmpty() ? QDir::homePath() : Path());
    if (!base.exists() || !base.mkdir(name)) return false;
    const QString created = base.filePath(name);
    // The edit moves to the new folder, so a second New Folder nests inside it; the tree follows
    // only if the model can index the path yet.
    m_path->setText(created);
    const QModelIndex index = m_model->index(created);
    if (index.isValid()) m_tree->setCurrentIndex(index);
    return true;
}

// Runs from OK and from Enter; each failed check leaves the dialog open with the focus on the path
// edit.
void CFolderChooserDlg::accept() {
    const QString path = Path();
    if (path.isEmpty()) {
        QMessageBox::warning(this, Title(), Text(IDS_SELECT_FOLDER));
        m_path->setFocus();
        return;
    }
    if (m_check) {
        // A nonzero answer is the string number of the refusal, shown as the warning's text.
        if (int refusal = m_check(path)) {
            QMessageBox::warning(this, Text(IDS_ERROR), Text(refusal));
            m_path->setFocus();
            return;
        }
    }
    // A folder that passed the checks but does not exist is created only after a Yes; mkpath also
    // creates missing parents, e.g. /a/b/c when only /a exists.
    if (!QDir(path).exists()) {
        const auto answer = QMessageBox::question(this, Title(), Text(IDS_FOLDER_MISSING),
                                                  QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
        if (!QDir().mkpath(path)) {
            QMessageBox::warning(this, Title(), Text(IDS_CANNOT_CREATE_FOLDER) + path);
            return;
        }
    }
    // Reached only when the path is non-empty, passed the caller's check and exists.
    QDialog::accept();
}

}  // namespace ui
