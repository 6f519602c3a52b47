// Test fixtures: disk images made by third-party tools from the recipes in tests/fixtures/.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

// Path of the fixture made by tests/fixtures/<recipe>.sh. The recipe runs once per build
// folder (serialised with a lock, so parallel test processes share it) and is run again
// when the recipe file is newer than its output. The recipe gets the output folder as $1
// and writes whatever files it likes there; the returned path is that folder. A recipe
// that fails makes the calling test fail.
std::string Fixture(const std::string& recipe);

// Whole file as bytes (empty when it cannot be read).
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// A fresh empty folder below the build's scratch area, unique to this test.
std::string ScratchDir(const std::string& name);

// True when a program is on PATH.
bool HaveTool(const std::string& name);

// The SHA-256 of a file, in hex (sha256sum computes it; empty when it cannot).
std::string Sha256Of(const std::string& path);

// The names in a folder (hidden ones too).
std::set<std::string> FolderEntries(const std::string& dir);

// The victim fixture (tests/fixtures/victim.sh) copied into a fresh scratch folder: saving
// into that folder with the image's own file VICTIM.IMG aims the save at the image.
struct VictimCopy {
    std::string dir;    // the folder holding the copy
    std::string image;  // dir + "/VICTIM.IMG"
    std::string ref;    // the fixture folder with the files' bytes (victim.ref, work.ref)
};
VictimCopy CopyVictim(const std::string& name);

// The exceptions the preloaded operator new of tests/cli/throwing_new.cpp can throw, and what
// a program's main then reports after "<program>: internal error: ".
struct InjectedException {
    const char* kind;
    const char* reported;
};
inline constexpr InjectedException INJECTED_EXCEPTIONS[] = {
    {"bad_alloc", "out of memory"},
    {"runtime_error", "injected failure"},
    {"int", "an unknown exception"},
};

// The start of a command line that preloads library (throwing_new) and makes it throw kind
// on every allocation of at least at bytes.
std::string ThrowingNewPrefix(const std::string& library, const char* kind, uint64_t at);

// Runs a command line through /bin/sh; returns its exit status and, when out is given,
// its standard output.
int RunCommand(const std::string& command, std::string* out = nullptr);

}  // namespace testsupport
