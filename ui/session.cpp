#include "ui/session.h"

namespace ui {

// The engines the session drives. They join as the layers below exist.
struct CSession::Engines {};

CSession::CSession(MachineOptions options)
    : m_options(std::move(options)), m_engines(std::make_unique<Engines>()) {
    ReloadSettings();
}

CSession::~CSession() = default;

Capabilities CSession::Available() {
    return Capabilities{};
}

void CSession::StoreSettings(const Settings& settings) {
    m_settings = settings;
}

void CSession::ReloadSettings() {}

std::vector<DriveNode> CSession::BuildDriveTree() {
    return {};
}

int CSession::SelectDrive(const DriveNode&) {
    return 32207;
}

bool CSession::PrepareUndelete() {
    return false;
}

void CSession::ScanUndelete(disk::ProgressSink&, disk::ContinueFlag&) {}

void CSession::FinishUndelete() {}

disk::FoundItemList CSession::ListFolder(const disk::FoundItem&) {
    return {};
}

int CSession::CheckDestination(const std::string&) {
    return 0;
}

uint64_t CSession::SaveItems(const disk::FoundItemList&, disk::ProgressSink&, disk::ContinueFlag&,
                             const CollisionAsker&, const MessageTeller&) {
    return 0;
}

std::vector<uint8_t> CSession::ReadHexBytes(const disk::FoundItem&) {
    return {};
}

}  // namespace ui
