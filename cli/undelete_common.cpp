// How ferromax-cli undelete shows what the recovery session found and saved: the listing,
// the summary and the warnings.
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/undelete.h"

namespace cli {

namespace {

const char* ProblemText(ntfs::SaveProblem::Kind kind) {
    switch (kind) {
        case ntfs::SaveProblem::Kind::RunOutsideVolume:
            return "a data run points outside the volume; written as zeros";
        case ntfs::SaveProblem::Kind::UnreadableData:
            return "sectors could not be read; written as zeros";
        case ntfs::SaveProblem::Kind::MissingRuns:
            return "the run list ends before the data; the rest written as zeros";
        case ntfs::SaveProblem::Kind::DamagedCompression:
            return "compressed data is damaged; the damaged units are incomplete";
        case ntfs::SaveProblem::Kind::Encrypted:
            return "the file is encrypted; its stored (encrypted) bytes were written";
        case ntfs::SaveProblem::Kind::SizeBeyondRuns:
            return "its record claims more data than its runs hold; only what they hold was "
                   "written";
    }
    return "";
}

}  // namespace

void PrintListing(const std::vector<app::ListedEntry>& entries, bool json, bool ntfs) {
    if (json) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& e : entries) {
            nlohmann::json o;
            o["path"] = e.path;
            o["name"] = e.name;
            o["type"] = std::string(1, e.type);
            o["status"] = std::string(1, e.status);
            o["deleted"] = e.deleted;
            o["size"] = e.size;
            o[ntfs ? "record" : "cluster"] = e.cluster_or_record;
            array.push_back(std::move(o));
        }
        // Names from a disk may hold bytes that are not UTF-8; they are replaced, not fatal.
        std::cout << array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return;
    }
    std::printf("%-6s %-4s %12s %10s  %s\n", "status", "type", "size", ntfs ? "record" : "cluster",
                "path");
    for (const auto& e : entries) {
        const char* status = e.status == 'n' ? "live" : e.status == 's' ? "reused" : "del";
        std::printf("%-6s %-4s %12" PRIu64 " %10" PRIu64 "  %s\n", status,
                    e.type == 'd' ? "dir" : "file", e.size, e.cluster_or_record, e.path.c_str());
    }
    uint64_t deleted = 0;
    for (const auto& e : entries) deleted += e.deleted ? 1 : 0;
    std::printf("%zu items, %" PRIu64 " deleted\n", entries.size(), deleted);
}

void PrintSaveSummary(const app::SaveOutcome& s, bool json) {
    if (json) {
        std::cerr << "saved " << s.files << " files, " << s.folders << " folders, " << s.errors
                  << " errors\n";
        return;
    }
    std::printf("saved %" PRIu64 " files, %" PRIu64 " folders, %" PRIu64 " errors\n", s.files,
                s.folders, s.errors);
}

void PrintSaveWarnings(const app::SaveOutcome& outcome) {
    for (const auto& p : outcome.problems)
        std::cerr << "ferromax-cli: warning: " << p.path << ": " << ProblemText(p.kind) << "\n";
    if (outcome.errors && outcome.last_error_id != 0)
        std::cerr << "ferromax-cli: " << disk::SaveText(outcome.last_error_id) << " "
                  << outcome.last_error_detail << "\n";
}

void PrintNtfsNotes(const ntfs::NtfsReport& r) {
    auto note = [](uint64_t n, const char* text) {
        if (n) std::cerr << "ferromax-cli: warning: " << n << " " << text << "\n";
    };
    note(r.read_errors, "unreadable sectors or records were skipped");
    note(r.corrupt_records, "MFT records are corrupt and were skipped");
    note(r.damaged_records, "MFT records are damaged; their readable parts were used");
    note(r.runs_outside_volume, "data runs point outside the volume and were read as zeros");
    note(r.mft_runs_refused, "runs of the MFT overlap or leave the volume and were not followed");
    note(r.damaged_index_entries, "damaged folder index entries were skipped");
    note(r.cycles_refused, "folders that contain themselves were not entered again");
    note(r.corrupt_sizes, "files claim more data than their runs hold; listed at what they hold");
    for (const auto& text : r.diagnostics) std::cerr << "ferromax-cli: warning: " << text << "\n";
    note(r.diagnostics_dropped, "further faults were found and not shown");
}

}  // namespace cli
