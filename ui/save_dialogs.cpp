/*
 * Shows the save of found items as a worker dialog and asks on the UI thread what to do when a
 * target file already exists. CFileSaveDlg::Work hands the session its items, progress sink and
 * run flag, plus an asker and a teller. For each collision the session calls the asker, which
 * makes the worker wait until CFileChangeConfirmDlg returns an answer and the remember choice;
 * after the save it calls the teller once if files failed. Refresh reads the same sink on the UI
 * thread to show the target's name, its folder and the progress, and ChooseSaveDestination sets
 * the destination the save writes to.
 */
#include "ui/save_dialogs.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/lang/string_ids.h"
#include "ui/command_ids.h"
#include "ui/display_row.h"
#include "ui/small_dialogs.h"
#include "ui/text.h"

namespace ui {

CFileChangeConfirmDlg::CFileChangeConfirmDlg(const CollisionQuestion& q, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("collisionDialog"));
    setWindowTitle(Text(32390));
    auto* layout = new QVBoxLayout(this);
    auto* head = new QLabel(Text(32380) + QString::fromStdString(q.name) + Text(32381), this);
    head->setObjectName(QStringLiteral("collisionHead"));
    layout->addWidget(head);
    // Each file gets its own group box with a size row and a time row, added below the heading;
    // the existing file is added first, so it sits above the new one.
    auto add_file = [&](const QString& title, uint64_t size, const std::string& time) {
        auto* box = new QGroupBox(title, this);
        auto* grid = new QGridLayout(box);
        grid->addWidget(new QLabel(Text(32383), box), 0, 0);
        grid->addWidget(new QLabel(FormatSizeText(size), box), 0, 1);
        grid->addWidget(new QLabel(Text(32384), box), 1, 0);
        grid->addWidget(new QLabel(QString::fromStdString(time), box), 1, 1);
        layout->addWidget(box);
    };
    add_file(Text(32382), q.existing_size, q.existing_time);
    add_file(Text(32385), q.new_size, q.new_time);
    m_remember = new QCheckBox(Text(32388), this);
    m_remember->setObjectName(QStringLiteral("collisionRemember"));
    layout->addWidget(m_remember);
    auto* buttons = new QHBoxLayout;
    // Every button ends the dialog through Finish with its own answer, and the first one is the
    // default, so Enter overwrites; closing the window any other way leaves m_answer at its
    // initial Cancel.
    auto add_button = [&](const QString& text, const char* name, CollisionAnswer answer) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QLatin1String(name));
        connect(button, &QPushButton::clicked, this, [this, answer] { Finish(answer); });
        buttons->addWidget(button);
        return button;
    };
    add_button(Text(IDS_OK), "collisionOverwrite", CollisionAnswer::Overwrite)->setDefault(true);
    // No skips only this file; the session maps it to a skip without the cancel flag.
    add_button(QMessageBox::tr("&No"), "collisionNo", CollisionAnswer::Skip);
    add_button(Text(IDS_CANCEL), "collisionCancel", CollisionAnswer::Cancel);
    add_button(Text(32389), "collisionNewName", CollisionAnswer::NewName);
    layout->addLayout(buttons);
}

bool CFileChangeConfirmDlg::Remember() const {
    return m_remember->isChecked();
}

// The answer is stored before accept(), so Answer() read after exec() returns it.
void CFileChangeConfirmDlg::Finish(CollisionAnswer answer) {
    m_answer = answer;
    accept();
}

CFileSaveDlg::CFileSaveDlg(CSession& session, disk::FoundItemList items, QWidget* parent)
    : CWorkerDialog(parent), m_session(session), m_items(std::move(items)) {
    setObjectName(QStringLiteral("saveDialog"));
    setWindowTitle(Text(32037));
    auto* layout = new QVBoxLayout(this);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("saveName"));
    m_folder = new QLabel(this);
    m_folder->setObjectName(QStringLiteral("saveFolder"));
    m_folder->setMinimumWidth(360);
    m_bar = new CPercentProgressBar(this);
    m_bar->setObjectName(QStringLiteral("saveBar"));
    layout->addWidget(m_name);
    layout->addWidget(m_folder);
    layout->addWidget(m_bar);
    AddCancelRow(layout);
}

void CFileSaveDlg::Work() {
    // The confirm dialog and the message boxes run on the UI thread while the worker
    // waits for the answer.
    CollisionAsker ask = [this](const CollisionQuestion& question, bool& remember) {
        CollisionAnswer answer = CollisionAnswer::Cancel;
        CallOnUiThread([&] {
            // The modal dialog is parented to the save dialog; exec() returns when a button or a
            // close ends it, and answer and remember are copied out before the dialog is destroyed
            // at the end of the lambda.
            CFileChangeConfirmDlg dialog(question, this);
            dialog.exec();
            answer = dialog.Answer();
            remember = dialog.Remember();
        });
        return answer;
    };
    MessageTeller tell = [this](int string_id, const std::string& detail, uint64_t errors) {
        CallOnUiThread([&] {
            QString text = Text(string_id);
            // The detail follows the message after one space; an empty detail adds nothing.
            if (!detail.empty()) text += QLatin1Char(' ') + QString::fromStdString(detail);
            // One message for the whole save: the last failure, and how many files failed.
            if (errors > 1)
                text +=
                    QLatin1Char('\n') + Text(int(app::IDS_SAVE_ERROR_COUNT))
                                            .replace(QLatin1String("%d"), QString::number(errors));
            QMessageBox::warning(this, Text(IDS_ERROR), text);
        });
    };
    // SaveItems returns how many files were saved, which SavedCount reports once the dialog has
    // ended.
    m_saved = m_session.SaveItems(m_items, Sink(), Running(), ask, tell);
}

void CFileSaveDlg::Refresh() {
    // The sink's text is the target being written: its name and its folder.
    const QFileInfo target(QString::fromStdString(Sink().Text()));
    m_name->setText(target.fileName());
    // A bare file name gives QFileInfo a path of ".", which is shown as an empty folder line
    // rather than a dot.
    m_folder->setText(target.path() == QLatin1String(".") ? QString() : target.path());
    const int64_t total = Sink().Total();
    // The range changes only when the total is positive and differs from the bar's top, and the
    // position is clamped to the total, so a sink at 120 of 100 shows a full bar; a zero total
    // leaves the bar as it was.
    if (total > 0 && m_bar->High() != total) m_bar->SetRange(0, total);
    if (total > 0) m_bar->SetPos(std::min(Sink().Position(), total));
}

bool ChooseSaveDestination(CSession& session, QWidget* parent) {
    // The chooser starts at the session's current destination and is given the session's
    // CheckDestination as its test of a path.
    CFolderChooserDlg chooser(
        QString::fromStdString(session.Destination()),
        [&session](const QString& path) { return session.CheckDestination(path.toStdString()); },
        parent);
    // A cancelled chooser leaves the session's destination unchanged and returns false.
    if (chooser.exec() != QDialog::Accepted) return false;
    session.SetDestination(chooser.Path().toStdString());
    return true;
}

}  // namespace ui
