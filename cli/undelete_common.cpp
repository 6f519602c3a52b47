// How ferromax-cli undelete shows what the recovery session found and saved: the listing,
// the summary and the warnings.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <map>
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

// text left-aligned in width columns and one blank after it, as "%-Ns " prints it.
void AppendPadded(std::string& out, std::string_view text, size_t width) {
    out += text;
    if (text.size() < width) out.append(width - text.size(), ' ');
    out += ' ';
}

// number right-aligned in width columns and one blank after it, as "%Nllu " prints it.
void AppendNumber(std::string& out, uint64_t number, size_t width) {
    char digits[24];
    const size_t n = std::to_chars(digits, digits + sizeof digits, number).ptr - digits;
    if (n < width) out.append(width - n, ' ');
    out.append(digits, n);
    out += ' ';
}

// A JSON text of a name read from a disk. Names of printable ASCII without quotes or
// backslashes (nearly all) are written as they are; the rest go through the JSON library,
// which escapes them and replaces bytes that are not UTF-8.
void AppendJsonText(std::string& out, std::string_view text) {
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += nlohmann::json(std::string(text))
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

void AppendKey(std::string& out, std::string_view key) {
    using namespace std::string_view_literals;
    out += "\n    \""sv;
    out += key;
    out += "\": "sv;
}

void AppendMember(std::string& out, std::string_view key, std::string_view text) {
    AppendKey(out, key);
    AppendJsonText(out, text);
    out += ',';
}

void AppendMember(std::string& out, std::string_view key, uint64_t number) {
    AppendKey(out, key);
    AppendNumber(out, number, 0);
    out.back() = ',';
}

void AppendMember(std::string& out, std::string_view key, bool flag) {
    AppendKey(out, key);
    out += flag ? "true," : "false,";
}

}  // namespace

void ListingWriter::Add(const app::ListedEntry& e) {
    if (m_json) {
        // The members in the order of their names, as a JSON library's sorted objects have
        // them; the object one level into the array.
        std::string& out = m_line;
        out.assign(m_items == 0 ? "[\n  {" : ",\n  {");
        const std::string_view where = m_ntfs ? "record" : "cluster";
        if (!e.category.empty()) AppendMember(out, "category", e.category);
        if (!m_ntfs) AppendMember(out, where, e.cluster_or_record);
        AppendMember(out, "deleted", e.deleted);
        AppendMember(out, "name", e.name);
        AppendMember(out, "path", e.path);
        if (!e.signature.empty()) AppendMember(out, "position", e.position);
        if (m_ntfs) AppendMember(out, where, e.cluster_or_record);
        if (!e.signature.empty()) AppendMember(out, "signature", e.signature);
        AppendMember(out, "size", e.size);
        AppendMember(out, "status", std::string_view(&e.status, 1));
        if (!e.stream.empty()) AppendMember(out, "stream", e.stream);
        AppendMember(out, "type", std::string_view(&e.type, 1));
        out.pop_back();  // the last member's comma
        out += "\n  }";
        std::fwrite(out.data(), 1, out.size(), stdout);
    } else {
        if (m_items == 0) Header(!e.category.empty());
        const char* status = e.status == 'n'   ? "live"
                             : e.status == 's' ? "reused"
                             : e.status == 'l' ? "lost"
                                               : "del";
        // "%-12s %-6s %-4s %12llu %10llu  %s\n" (the category only in Data Recovery's listing),
        // made without printf's parsing for each of millions of lines.
        std::string& out = m_line;
        out.clear();
        if (m_categories) AppendPadded(out, e.category, 12);
        AppendPadded(out, status, 6);
        AppendPadded(out, e.type == 'd' ? "dir" : "file", 4);
        // A file found by its signature shows its position (cluster or sector).
        AppendNumber(out, e.size, 12);
        AppendNumber(out, e.signature.empty() ? e.cluster_or_record : e.position, 10);
        out += ' ';
        out.append(e.path.c_str());  // up to a NUL, as a C string is printed
        out += '\n';
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    ++m_items;
    if (!e.stream.empty()) {
        ++m_streams;
    } else if (e.deleted) {
        ++m_deleted;
    }
}

void ListingWriter::Header(bool categories) {
    m_categories = categories;
    if (categories) std::printf("%-12s ", "category");
    std::printf("%-6s %-4s %12s %10s  %s\n", "status", "type", "size",
                m_ntfs ? "record" : "cluster", "path");
}

void ListingWriter::Finish() {
    if (m_json) {
        std::fputs(m_items == 0 ? "[]\n" : "\n]\n", stdout);
    } else {
        if (m_items == 0) Header(false);
        std::printf("%" PRIu64 " items, %" PRIu64 " deleted", m_items - m_streams, m_deleted);
        if (m_streams) std::printf(", %" PRIu64 " named streams", m_streams);
        std::printf("\n");
    }
    std::fflush(stdout);
}

bool ListingWriter::Write(bool json, bool ntfs, const disk::ContinueFlag& running,
                          const Producer& produce) {
    ListingWriter listing(json, ntfs);
    try {
        produce([&](const app::ListedEntry& e) { listing.Add(e); });
    } catch (...) {
        // What was written stays readable: the array is closed before the failure is told.
        listing.Finish();
        throw;
    }
    listing.Finish();
    // A full disk or a closed pipe behind stdout: the listing is not whole, whatever the scan.
    if (std::ferror(stdout)) {
        std::cerr << "ferromax-cli: the listing could not be written (is the output's disk "
                     "full?); it is partial\n";
        return false;
    }
    if (running.load()) return true;
    std::cerr << "ferromax-cli: listing interrupted; the listing is partial\n";
    return false;
}

void AddSourceOptions(CLI::App* command, std::string& source, int& partition,
                      const std::string& partition_help) {
    command
        ->add_option("SOURCE", source,
                     "Image file, block device, or drive letter of the machine (C:)")
        ->required();
    command->add_option("--partition", partition, partition_help)->check(CLI::PositiveNumber);
}

CLI::Option* AddCollisionOption(CLI::App* command, OnCollision& answer, const std::string& help) {
    const std::map<std::string, OnCollision> names{{"new-name", OnCollision::NewName},
                                                   {"overwrite", OnCollision::Overwrite},
                                                   {"skip", OnCollision::Skip}};
    return command->add_option("--on-collision", answer, help)
        ->transform(CLI::CheckedTransformer(names, CLI::ignore_case));
}

bool ParseRange(const std::string& text, uint64_t& first, std::optional<uint64_t>& last) {
    const size_t dash = text.find('-');
    if (dash == std::string::npos || dash == 0) return false;
    auto number = [](const std::string& digits, uint64_t& value) {
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        try {
            value = std::stoull(digits);
        } catch (const std::exception&) {
            return false;  // beyond 64 bits
        }
        return true;
    };
    if (!number(text.substr(0, dash), first)) return false;
    const std::string tail = text.substr(dash + 1);
    last.reset();
    if (tail.empty()) return true;
    uint64_t value = 0;
    if (!number(tail, value)) return false;
    last = value;
    return true;
}

void PrintCandidates(const std::vector<app::VolumeCandidate>& rows, bool json, const char* key) {
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (size_t i = 0; i < rows.size(); ++i) {
            const app::VolumeCandidate& r = rows[i];
            list.push_back({{"index", i + 1},
                            {"name", r.Name()},
                            {"file_system", app::CandidateFsName(r.fs)},
                            {"size_mb", static_cast<uint64_t>(r.size_mb + 0.5)},
                            {"start_sector", r.start_sector},
                            {"end_sector", r.end_sector},
                            {"sectors_per_cluster", r.sectors_per_cluster},
                            {"origin", std::string(1, r.origin)},
                            {"from_backup", r.from_backup}});
        }
        std::cout << nlohmann::json{{key, list}}.dump(2) << "\n";
        return;
    }
    if (rows.empty()) {
        std::printf("No volumes found.\n");
        return;
    }
    std::printf("%3s  %-11s %-6s %10s %14s %14s %7s  %-6s %s\n", "#", "Name", "FS", "Size(MB)",
                "Start", "End", "Sec/Cl", "Origin", "Backup");
    for (size_t i = 0; i < rows.size(); ++i) {
        const app::VolumeCandidate& r = rows[i];
        std::printf("%3zu  %-11s %-6s %10.0f %14llu %14llu %7u  %-6c %s\n", i + 1, r.Name().c_str(),
                    app::CandidateFsName(r.fs), r.size_mb,
                    static_cast<unsigned long long>(r.start_sector),
                    static_cast<unsigned long long>(r.end_sector), r.sectors_per_cluster, r.origin,
                    r.from_backup ? "yes" : "no");
    }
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

bool RunVolumeScan(app::CRecoverySession& session, disk::ProgressSink& sink,
                   disk::ContinueFlag& running) {
    {
        ProgressLine line(sink, session.IsNtfs()
                                    ? std::vector<std::string>{"deleted folders", "deleted files"}
                                    : std::vector<std::string>{"folders", "files",
                                                               "deleted folders", "deleted files"});
        session.ScanUndelete(sink, running);
    }
    for (uint64_t s : session.UnreadableSectors()) std::cerr << s << " Sector Read Error\n";
    if (session.ScanCancelled()) {
        std::cerr << "ferromax-cli: " << (session.IsNtfs() ? "sweep" : "scan")
                  << " interrupted; the listing is partial\n";
    }
    const app::CRecoverySession::ScanLimit limit = session.ScanLimits();
    if (limit.budget_reached) {
        std::cerr << "ferromax-cli: the scan stopped at its item budget of " << limit.item_budget
                  << " items; the listing is partial\n";
    }
    if (limit.out_of_memory)
        std::cerr << "ferromax-cli: the scan ran out of memory; the listing is partial\n";
    return session.ScanCancelled() || limit.Partial();
}

int SaveAndReport(app::CRecoverySession& session, app::SaveRequest request, OnCollision collision,
                  bool json, bool partial, disk::ProgressSink& sink, disk::ContinueFlag& running) {
    request.decide = CollisionDeciderFor(collision);
    request.progress = &sink;
    request.running = &running;
    request.on_item_error = [](int string_id, const std::string& detail) {
        std::cerr << "ferromax-cli: " << disk::SaveText(string_id) << " " << detail << "\n";
    };
    app::SaveOutcome outcome;
    {
        ProgressLine line(sink, {});
        outcome = session.Save(request);
    }
    PrintSaveWarnings(outcome);
    PrintSaveSummary(outcome, json);
    return outcome.errors == 0 && !partial && running.load() ? 0 : 1;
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
