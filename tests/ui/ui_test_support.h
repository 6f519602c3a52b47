// Helpers of the GUI tests: answering modal dialogs from a timer so that no test waits on
// a person, and never forever; a window over disk images.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ui/command_ids.h"
#include "ui/main_frame.h"
#include "ui/small_dialogs.h"

// Lets GoogleTest print a QString in its messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace uitest {

// Calls act(dialog) on the first modal widget of type T that becomes active within
// timeout_ms. When none appears, the test fails and whatever modal widget is open is
// rejected, so the caller's exec() returns.
template <typename T>
void WhenModal(std::function<void(T*)> act, int timeout_ms = 20000) {
    auto* timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, act, timeout_ms] {
        QWidget* modal = QApplication::activeModalWidget();
        if (T* dialog = qobject_cast<T*>(modal)) {
            timer->stop();
            timer->deleteLater();
            act(dialog);
            return;
        }
        if (clock->elapsed() > timeout_ms) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " appeared";
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        }
    });
    timer->start();
}

// While it lives, calls act(dialog) on every modal widget of type T that becomes active (for
// questions that may come any number of times, or not at all).
template <typename T>
class ModalAnswerer {
  public:
    explicit ModalAnswerer(std::function<void(T*)> act) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [act] {
            if (T* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) act(dialog);
        });
        m_timer.start();
    }

  private:
    QTimer m_timer;
};

// Processes events until pred() holds or timeout_ms passed; returns pred().
inline bool WaitFor(const std::function<bool()>& pred, int timeout_ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < timeout_ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return pred();
}

// A machine of the given images and no host device.
inline ui::MachineOptions OnlyImages(std::vector<std::string> images) {
    ui::MachineOptions options;
    options.images = std::move(images);
    options.no_devices = true;
    return options;
}

// A session over a machine of images, with the default settings stored, so that a test
// starts from them whatever the one before changed.
inline std::unique_ptr<ui::CSession> FreshSession(std::vector<std::string> images) {
    auto session = std::make_unique<ui::CSession>(OnlyImages(std::move(images)));
    session->StoreSettings(ui::Settings{});
    return session;
}

// The window over a machine of images, shown.
struct ImageWindow {
    explicit ImageWindow(std::vector<std::string> images)
        : session(OnlyImages(std::move(images))), frame(session) {
        frame.show();
    }
    // Selects the drive and runs Undelete; the scan dialog closes by itself. False when the
    // window did not reach result mode.
    bool Undelete(const std::string& letter = "c") {
        if (!frame.SelectDriveNode(letter)) return false;
        frame.RunCommand(ui::ID_UNDELETE);
        return frame.Tree()->Mode() == ui::TreeMode::Result;
    }
    ui::CSession session;
    ui::CMainFrame frame;
};

// Answers the next folder chooser with folder.
inline void ChooseFolderWhenAsked(const std::string& folder) {
    WhenModal<ui::CFolderChooserDlg>([folder](ui::CFolderChooserDlg* chooser) {
        chooser->PathEdit()->setText(QString::fromStdString(folder));
        chooser->accept();
    });
}

}  // namespace uitest
