// The GUI tests run on Qt's offscreen platform, with one application object for all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ui/text.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Settings go to a registry store of this test process in the build folder, never the
    // user's, so tests that change a setting do not meet each other.
    const std::string registry = std::string(FERROMAX_ARTIFACT_DIR) + "/../scratch/registry-" +
                                 std::to_string(getpid()) + ".db";
    std::filesystem::create_directories(std::filesystem::path(registry).parent_path());
    setenv("FERROMAX_REGISTRY", registry.c_str(), 1);
    QApplication app(argc, argv);
    if (!ui::LoadLanguage(FERROMAX_BIN_DIR, 0x0409)) {
        fprintf(stderr, "the language libraries are not in %s\n", FERROMAX_BIN_DIR);
        return 1;
    }
    // A dialog nobody answers fails its test instead of hanging the suite: after 30 s the
    // modal widget is rejected.
    QTimer watchdog;
    QPointer<QWidget> last_modal;
    QElapsedTimer modal_age;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != last_modal) {
            last_modal = modal;
            modal_age.start();
            return;
        }
        if (modal && modal_age.elapsed() > 30000) {
            ADD_FAILURE() << "modal " << modal->metaObject()->className()
                          << " left unanswered; rejected";
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            modal_age.start();
        }
    });
    watchdog.start(500);
    const int rc = RUN_ALL_TESTS();
    for (const char* suffix : {"", "-shm", "-wal"}) std::filesystem::remove(registry + suffix);
    return rc;
}
