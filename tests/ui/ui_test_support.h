// Helpers of the GUI tests: answering modal dialogs from a timer so that no test waits on
// a person, and never forever.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <ostream>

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

// Processes events until pred() holds or timeout_ms passed; returns pred().
inline bool WaitFor(const std::function<bool()>& pred, int timeout_ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < timeout_ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return pred();
}

}  // namespace uitest
