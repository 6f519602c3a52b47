// The application object: start-up (options, logo, language library, the system and
// administrator checks, the session with its document, and the main window) and the end of
// the program. It embeds the helper object (CToolvex) that the document keeps a pointer to.
#pragma once

#include <QApplication>
#include <memory>

#include "toolvex/toolvex.h"
#include "ui/session.h"

namespace ui {

class CMainFrame;

// Reads the program's options: --image FILE (repeatable), --no-devices, --machine FILE,
// --platform NAME, and
// --screenshot FILE (the main window is saved as a picture once shown, its title and menu
// titles printed, and the program ends: for scripts and checks of the installed program). Returns
// false (and an error text) for a wrong call.
bool ParseOptions(const QStringList& arguments, MachineOptions& options, QString& error,
                  QString* screenshot = nullptr);

// 0 when the program may start, else the string number of the message that ends it: the
// system cannot be recognised, or an NT-family account is no administrator (may not read
// every disk the machine shows).
int StartRefusal(CToolvex& toolvex, bool nt_family);

class CFerromaxApp : public QApplication {
    Q_OBJECT
  public:
    CFerromaxApp(int& argc, char** argv);
    ~CFerromaxApp() override;

    // Nonzero to run the event loop, 0 to end the program.
    int InitInstance();
    int ExitInstance();

    CMainFrame* Frame() const { return m_frame.get(); }
    CSession* Session() const { return m_session.get(); }
    // The start flag: the last character of the command line read as a digit.
    int StartFlag() const { return m_start_flag; }

    // Drops a button press whose window is gone (a press queued before a window closed).
    bool notify(QObject* receiver, QEvent* event) override;

  private:
    // 1 when a language library was loaded (the wanted one, else English).
    int LoadLanguageLibrary();
    // The system must be known, and on the NT family the account must be an administrator
    // (may read every disk shown); otherwise the message is shown and false returned.
    bool StartChecks();

    // Saves the main window to m_screenshot, prints its title and menu titles, and ends the
    // event loop.
    void SaveScreenshot();

    CToolvex m_toolvex;
    QString m_screenshot;
    std::unique_ptr<CSession> m_session;
    std::unique_ptr<CMainFrame> m_frame;
    int m_start_flag = 0;
};

}  // namespace ui
