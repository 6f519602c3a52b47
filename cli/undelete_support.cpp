// Support shared by both halves of ferromax-cli undelete: the save-destination checks over
// the machine model, the collision answer, the progress line.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "cli/undelete.h"
#include "disk/progress.h"
#include "disk/volume_info.h"
#include "platform/machine.h"

namespace cli {

disk::CollisionDecider CollisionDeciderFor(OnCollision choice) {
    switch (choice) {
        case OnCollision::Overwrite:
            return disk::FixedCollisionAnswer(disk::CollisionChoice::Overwrite);
        case OnCollision::Skip:
            return disk::FixedCollisionAnswer(disk::CollisionChoice::Skip);
        default:
            return disk::FixedCollisionAnswer(disk::CollisionChoice::NewName);
    }
}

namespace {

// The save checks' view of the machine: drive letters and disks from the machine model,
// the rest from the host.
class MachineSaveMachine : public disk::SaveMachine {
  public:
    MachineSaveMachine(const disk::VolumeInfo& volume, const std::string& source_path)
        : m_volume(volume), m_host(source_path), m_machine(platform::CurrentMachine()) {
        struct stat src {};
        if (m_machine && ::stat(source_path.c_str(), &src) == 0) {
            const auto& sources = m_machine->Sources();
            for (int i = 0; i < static_cast<int>(sources.size()); ++i) {
                const auto& s = sources[i];
                const bool same =
                    S_ISBLK(src.st_mode)
                        ? (!s.is_image && s.device_number == src.st_rdev)
                        : (s.is_image && s.file_device == src.st_dev && s.file_inode == src.st_ino);
                if (same) m_source = i;
            }
        }
    }

    std::string DriveLetterOfPath(const std::string& path) override {
        if (!m_machine) return {};
        auto backing = m_machine->HostPathDevice(path);
        if (!backing || backing->drive_letter == 0) return {};
        return std::string(1, static_cast<char>(std::tolower(backing->drive_letter)));
    }
    bool IsNetworkPath(const std::string& path) override { return m_host.IsNetworkPath(path); }
    bool IsRamDiskPath(const std::string&) override { return false; }
    int GetVolumeDiskNumber(const std::string& letter) override {
        if (!m_machine || letter.empty()) return -1;
        const auto* drive = m_machine->Drive(letter[0]);
        if (!drive || drive->source < 0) return -1;
        return m_machine->Sources()[static_cast<size_t>(drive->source)].physical_number;
    }
    int IsPartitionOnVolume(const std::string& letter) override {
        if (!m_machine || letter.empty() || m_source < 0) return 0;
        const auto* drive = m_machine->Drive(letter[0]);
        if (!drive || drive->source != m_source) return 0;
        const uint64_t start = m_volume.PartitionStart * 512;
        return start >= drive->offset_bytes && start < drive->offset_bytes + drive->length_bytes
                   ? 1
                   : 0;
    }
    bool IsRootPath(const std::string& path) override { return m_host.IsRootPath(path); }
    bool IsOnSourceDevice(const std::string& path) override {
        if (m_host.IsOnSourceDevice(path)) return true;
        if (!m_machine || m_source < 0) return false;
        auto backing = m_machine->HostPathDevice(path);
        if (!backing || backing->source != m_source) return false;
        if (backing->length_bytes == 0) return true;
        const uint64_t start = m_volume.PartitionStart * 512;
        const uint64_t end = start + m_volume.TotalSectors * 512;
        return backing->offset_bytes < end && start < backing->offset_bytes + backing->length_bytes;
    }

  private:
    const disk::VolumeInfo& m_volume;
    disk::HostSaveMachine m_host;
    std::shared_ptr<const platform::Machine> m_machine;
    int m_source = -1;
};

}  // namespace

bool PrepareOutFolder(const std::string& out, const disk::VolumeInfo& volume,
                      const std::string& source_path) {
    MachineSaveMachine machine(volume, source_path);
    const int refusal = disk::CheckSaveFolder(volume, out, machine);
    if (refusal != disk::STR_SAVE_OK) {
        std::cerr << "ferromax-cli: " << out << ": " << disk::SaveText(refusal) << "\n";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec || !std::filesystem::is_directory(out)) {
        std::cerr << "ferromax-cli: " << out << ": " << disk::SaveText(disk::STR_SAVE_FOLDER_FAILED)
                  << (ec ? " (" + ec.message() + ")" : std::string()) << "\n";
        return false;
    }
    return true;
}

struct ProgressLine::State {
    const disk::ProgressSink& sink;
    std::vector<std::string> labels;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::thread thread;
    size_t last_width = 0;

    State(const disk::ProgressSink& s, std::vector<std::string> l)
        : sink(s), labels(std::move(l)) {}

    void Draw() {
        std::string line;
        for (size_t i = 0; i < labels.size() && i < disk::ProgressSink::COUNTERS; ++i) {
            line += labels[i] + " " + std::to_string(sink.Counter(i)) + "  ";
        }
        line += sink.Text();
        const size_t width = 110;
        if (line.size() > width) line = line.substr(0, width - 3) + "...";
        std::string pad(last_width > line.size() ? last_width - line.size() : 0, ' ');
        std::cerr << "\r" << line << pad << std::flush;
        last_width = line.size();
    }
    void Clear() {
        if (last_width) std::cerr << "\r" << std::string(last_width, ' ') << "\r" << std::flush;
    }
};

ProgressLine::ProgressLine(const disk::ProgressSink& sink, std::vector<std::string> labels)
    : m_state(nullptr) {
    if (!::isatty(STDERR_FILENO)) return;
    m_state = new State(sink, std::move(labels));
    m_state->thread = std::thread([s = m_state] {
        std::unique_lock lock(s->mutex);
        while (!s->stop) {
            s->Draw();
            s->wake.wait_for(lock, std::chrono::milliseconds(200));
        }
        s->Clear();
    });
}

ProgressLine::~ProgressLine() {
    if (!m_state) return;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->wake.notify_all();
    m_state->thread.join();
    delete m_state;
}

}  // namespace cli
