// The main window's mail commands: the mailbox search of a drive node, opening a store of the
// file list for its messages, and the commands of the message page. The work is the
// recovery session's; long steps run on the worker of their dialog.
#include <QMenu>
#include <QMessageBox>

#include "app/lang/string_ids.h"
#include "app/text_format.h"
#include "platform/shell.h"
#include "ui/command_ids.h"
#include "ui/mail_dialogs.h"
#include "ui/mail_page.h"
#include "ui/main_frame.h"
#include "ui/scan_dialogs.h"
#include "ui/small_dialogs.h"
#include "ui/text.h"
#include "ui/view_file_list.h"
#include "ui/view_sheet.h"

namespace ui {

namespace {

bool IsStoreName(const std::string& name) {
    if (name.size() < 3) return false;
    const std::string tail = app::AsciiLower(name.substr(name.size() - 3));
    return tail == "dbx" || tail == "mbx";
}

}  // namespace

bool CMainFrame::IsMailNode(QTreeWidgetItem* item) const {
    if (!item || m_tree->FolderOf(item)) return false;
    const int category = m_tree->CategoryOf(item);
    return category == IDS_MAIL_DATA || category == IDS_OE4 || category == IDS_OE56 ||
           category == IDS_EUDORA;
}

disk::FoundItemList CMainFrame::MailListing(QTreeWidgetItem* item) const {
    const app::CRecoverySession& recovery = m_session.Recovery();
    switch (m_tree->CategoryOf(item)) {
        case IDS_OE4:
            return recovery.MailStores(mail::StoreFormat::Binary);
        case IDS_OE56:
            return recovery.MailStores(mail::StoreFormat::Dbx);
        case IDS_EUDORA:
            return recovery.MailStores(mail::StoreFormat::Text);
        default: {
            // "Mail Data" lists the stores of all three nodes.
            disk::FoundItemList all;
            for (mail::StoreFormat format :
                 {mail::StoreFormat::Binary, mail::StoreFormat::Dbx, mail::StoreFormat::Text}) {
                const disk::FoundItemList& stores = recovery.MailStores(format);
                all.insert(all.end(), stores.begin(), stores.end());
            }
            return all;
        }
    }
}

void CMainFrame::Tell(const app::SessionError& error) {
    if (!error.sentence.empty())
        QMessageBox::warning(this, Title(), QString::fromStdString(error.sentence));
    else
        Refused(error);
}

void CMainFrame::OnMailboxSearch() {
    const DriveNode* current = m_tree->DriveOf(m_tree->currentItem());
    if (!current || current->letter.empty()) return;
    // The folder to search, on this drive or another one of the machine.
    CMailFolderDlg chooser(
        QString::fromStdString(current->letter).toUpper() + QStringLiteral(":\\"), this);
    if (chooser.exec() != QDialog::Accepted) return;
    std::string letter, relative;
    if (!SplitVolumePath(chooser.Path(), letter, relative)) return;
    if (letter != current->letter && !SelectDriveNode(letter)) {
        Message(IDS_BAD_FORMAT);
        return;
    }
    DriveNode node;
    if (!SelectCurrentDrive(node)) return;
    app::CRecoverySession& recovery = m_session.Recovery();
    app::SessionError error;
    CUndeleteDlg dialog(
        [&recovery, &error, relative](disk::ProgressSink& sink, disk::ContinueFlag& running) {
            error = recovery.SearchMailboxes(relative, sink, running);
        },
        this, true);
    dialog.Run();
    // The message page showed the messages of a store of the last search.
    m_sheet->MailPage()->SetMessages({}, m_session.GetSettings().mail_columns);
    m_sheet->SetMode(0);
    // The tree shows the mail stores found (none when the search failed).
    ShowScanResults(IDS_OE56, true);
    if (error) Tell(error);
}

void CMainFrame::OnOpenMailStore(int command) {
    if (m_tree->Mode() != TreeMode::Result) return;
    const std::vector<size_t> selected = m_list->SelectedItems();
    if (selected.size() != 1) return;
    const disk::FoundItem item = m_list->Item(selected.front());
    if (item.IsFolder() || !IsStoreName(item.Name)) return;
    const auto filter = mail::MessageFilter(command - ID_MAIL_ALL);
    app::CRecoverySession& recovery = m_session.Recovery();
    // Opening reads the store's first bytes, and expands a compressed NTFS store into the
    // private temporary folder: both on the dialog's worker with the scan.
    app::SessionError error;
    mail::ScanOutcome outcome;
    CMessageScanDlg dialog(
        [&](disk::ProgressSink& sink, disk::ContinueFlag& running) {
            error = recovery.OpenMailStore(item, filter);
            if (!error) outcome = recovery.ScanMessages(sink, running);
        },
        this);
    dialog.Run();
    if (error) {
        Tell(error);
        return;
    }
    m_sheet->SetMode(1);
    m_sheet->MailPage()->ShowFilter(filter);
    ShowMessages();
    // What was listed before a damaged part or a read error stays listed; the user is told.
    if (!outcome.problem.empty())
        QMessageBox::warning(this, Title(), QString::fromStdString(outcome.problem));
}

void CMainFrame::ShowMessages() {
    CMailPage* page = m_sheet->MailPage();
    page->SetMessages(m_session.Recovery().FilteredMessages(page->Filter()),
                      m_session.GetSettings().mail_columns);
}

void CMainFrame::RunMailCommand(int command) {
    CMailPage* page = m_sheet->MailPage();
    switch (command) {
        case ID_MAIL_LARGE:
        case ID_MAIL_SMALL:
        case ID_MAIL_LIST:
        case ID_MAIL_DETAIL:
            page->SetViewStyle(ViewStyle(command - ID_MAIL_LARGE));
            break;
        case ID_MAIL_SELECT_ALL:
            page->SelectAll();
            break;
        case ID_MAIL_INVERT:
            page->InvertSelection();
            break;
        case ID_MAIL_UNSELECT_ALL:
            page->UnselectAll();
            break;
        case ID_MAIL_VIEW:
            OnViewMessage();
            break;
        case ID_MAIL_HEX:
            OnMessageHex();
            break;
        case ID_MAIL_RECOVER:
            OnRecoverMessages();
            break;
        case ID_MAIL_ATTRIBUTE:
            OnMessageAttribute();
            break;
        default:
            break;
    }
}

void CMainFrame::OnViewMessage() {
    const std::vector<mail::MessageRecord> selected = m_sheet->MailPage()->SelectedMessages();
    if (selected.empty()) return;
    std::string path;
    const app::SessionError error = m_session.Recovery().WriteViewFile(selected.front(), &path);
    if (error || path.empty()) {
        // A view file that cannot be made shows nothing; a failed write of the message says so.
        if (error.string_id || !error.sentence.empty()) Tell(error);
        return;
    }
    if (platform::OpenDocument(path) <= 32) Message(int(app::IDS_PREVIEW_NO_OPENER));
}

void CMainFrame::OnMessageHex() {
    const std::vector<mail::MessageRecord> selected = m_sheet->MailPage()->SelectedMessages();
    if (selected.empty()) return;
    CViewMessageDlg sheet(m_session.Recovery().MessageHexBytes(selected.front()), this);
    sheet.exec();
}

void CMainFrame::OnMessageAttribute() {
    const std::vector<mail::MessageRecord> selected = m_sheet->MailPage()->SelectedMessages();
    if (selected.empty()) return;
    CMailAttributeDlg dialog(selected.front(), this);
    dialog.exec();
}

void CMainFrame::OnRecoverMessages() {
    std::vector<mail::MessageRecord> selected = m_sheet->MailPage()->SelectedMessages();
    if (selected.empty()) return;
    app::CRecoverySession& recovery = m_session.Recovery();
    CFolderChooserDlg chooser(
        QString::fromStdString(m_session.Destination()),
        [&recovery](const QString& path) {
            return recovery.CheckMailExportFolder(path.toStdString()).string_id;
        },
        this);
    if (chooser.exec() != QDialog::Accepted) return;
    CMailExportDlg dialog(recovery, std::move(selected), chooser.Path().toStdString(), this);
    dialog.Run();
    const app::CRecoverySession::MailExportOutcome& outcome = dialog.Outcome();
    m_panes[0]->setText(QStringLiteral("%1 %2").arg(outcome.written).arg(Text(IDS_FILE)));
    if (outcome.errors > 0 && !outcome.last_error.empty())
        QMessageBox::warning(this, Text(IDS_ERROR), QString::fromStdString(outcome.last_error));
}

}  // namespace ui
