// ferromax: the recovery program's window.
#include "platform/guarded_main.h"
#include "ui/app.h"

int main(int argc, char** argv) {
    return platform::RunGuardedMain("ferromax", [&] {
        ui::CFerromaxApp app(argc, argv);
        if (!app.InitInstance()) return 1;
        const int rc = app.exec();
        app.ExitInstance();
        return rc;
    });
}
