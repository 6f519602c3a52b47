#include "scan/volume_candidate.h"

namespace scan {

const char* CandidateFsName(CandidateFs fs) {
    switch (fs) {
        case CandidateFs::Fat12:
            return "FAT12";
        case CandidateFs::Fat16:
            return "FAT16";
        case CandidateFs::Fat32:
            return "FAT32";
        case CandidateFs::Ntfs:
            return "NTFS";
    }
    return "";
}

std::string VolumeCandidate::Name() const {
    return fs == CandidateFs::Ntfs ? std::string("NTFS") : label;
}

}  // namespace scan
