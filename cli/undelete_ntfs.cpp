// Placeholder for the NTFS half of ferromax-cli undelete until the NTFS engine lands.
#include <iostream>

#include "cli/undelete.h"

namespace cli {

int RunNtfsUndelete(const UndeleteOptions& /*options*/, disk::CDiskAccess& /*access*/,
                    disk::VolumeInfo& /*volume*/) {
    std::cerr << "ferromax-cli: NTFS is not supported yet\n";
    return 1;
}

}  // namespace cli
