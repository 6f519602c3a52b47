// The dialogs of mail recovery: the folder a mailbox search starts at, the message scan of
// an opened store (dialog 139 "Search Message"), the export of messages (dialog 144 "Save"),
// a message's fields (dialog 143 "Msg Property"), and the "View Message" sheet with a
// message's bytes as hex lines and as text.
#pragma once

#include <QDialog>
#include <QLabel>
#include <cstdint>
#include <string>
#include <vector>

#include "app/recovery_session.h"
#include "ui/progress_bar.h"
#include "ui/worker_dialog.h"

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;

namespace ui {

// The folder a mailbox search starts at, as a path on a drive of the machine ("C:\" for
// the whole volume, "C:\Mail\Old" for a folder of it).
class CMailFolderDlg : public QDialog {
    Q_OBJECT
  public:
    CMailFolderDlg(const QString& initial, QWidget* parent = nullptr);
    QLineEdit* PathEdit() const { return m_path; }
    QString Path() const;
    void accept() override;

  private:
    QLineEdit* m_path;
};

// A path typed as "X:", "X:\" or "X:\A\B" (slashes taken as backslashes): its drive letter
// (lower case) and the folder path below the root ("" for the root, "A\B"), with empty
// components dropped. False for anything else.
bool SplitVolumePath(const QString& path, std::string& letter, std::string& relative);

// Dialog 139: lists the open store's messages on its worker; the count and the last sender
// are shown as they come.
class CMessageScanDlg : public CScanWorkDialog {
    Q_OBJECT
  public:
    CMessageScanDlg(ScanWork work, QWidget* parent = nullptr);
    QString CountText() const { return m_count->text(); }

  protected:
    void Refresh() override;

  private:
    QLabel* m_message;
    QLabel* m_count;
};

// Dialog 144: writes the messages into folder on its worker; Cancel stops between messages.
class CMailExportDlg : public CWorkerDialog {
    Q_OBJECT
  public:
    CMailExportDlg(app::CRecoverySession& session, std::vector<mail::MessageRecord> messages,
                   std::string folder, QWidget* parent = nullptr);
    const app::CRecoverySession::MailExportOutcome& Outcome() const { return m_outcome; }

  protected:
    void Work() override;
    void Refresh() override;
    int CancelledResult() const override { return 2; }

  private:
    app::CRecoverySession& m_session;
    std::vector<mail::MessageRecord> m_messages;
    std::string m_folder;
    app::CRecoverySession::MailExportOutcome m_outcome;
    QLabel* m_count;   // 1127
    QLabel* m_name;    // 1126
    QLabel* m_target;  // 1125
    CPercentProgressBar* m_bar;
};

// Dialog 143: the five fields of a message in read-only edits on a white background.
class CMailAttributeDlg : public QDialog {
    Q_OBJECT
  public:
    CMailAttributeDlg(const mail::MessageRecord& message, QWidget* parent = nullptr);
    QString FieldText(int field) const;

  private:
    QLineEdit* m_fields[5];
};

// The "View Message" lines: one per whole 16 bytes, "%08X: " of the line number, sixteen
// "%02X " and then ':' with the line's bytes as text up to its first zero byte.
QStringList MessageHexLines(const std::vector<uint8_t>& bytes);
// The text page: the first 4096 bytes, every zero byte shown as 0x01 so the whole block
// shows.
QString MessageTextBlock(const std::vector<uint8_t>& bytes);

// The "View Message" sheet: the hex page and the text page over one message's bytes.
class CViewMessageDlg : public QDialog {
    Q_OBJECT
  public:
    CViewMessageDlg(const std::vector<uint8_t>& bytes, QWidget* parent = nullptr);
    QListWidget* HexLines() const { return m_hex; }
    QPlainTextEdit* TextPage() const { return m_text; }

  private:
    QTabWidget* m_tabs;
    QListWidget* m_hex;
    QPlainTextEdit* m_text;
};

}  // namespace ui
