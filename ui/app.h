// The application object: start-up (options, logo, language library, the session and the
// main window) and the end of the program.
#pragma once

#include <QApplication>
#include <memory>

#include "ui/session.h"

namespace ui {

class CMainFrame;

// Reads the program's options: --image FILE (repeatable), --no-devices, --platform NAME.
// Returns false (and an error text) for a wrong call.
bool ParseOptions(const QStringList& arguments, MachineOptions& options, QString& error);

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
    int LoadLanguageLibrary();

    std::unique_ptr<CSession> m_session;
    std::unique_ptr<CMainFrame> m_frame;
    int m_start_flag = 0;
};

}  // namespace ui
