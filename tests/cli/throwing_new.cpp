// Loaded into a program under test with LD_PRELOAD: every allocation through operator new of
// at least FERROMAX_TEST_THROW_AT bytes throws what FERROMAX_TEST_THROW names ("bad_alloc",
// "runtime_error" or "int"), so a test can see what the program's main does with an
// exception that no code below it catches.
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

void ThrowIfAsked(std::size_t size) {
    static const char* kind = std::getenv("FERROMAX_TEST_THROW");
    static const char* at_text = std::getenv("FERROMAX_TEST_THROW_AT");
    static const std::size_t at = at_text ? std::strtoull(at_text, nullptr, 10) : 0;
    if (!kind || at == 0 || size < at) return;
    if (std::strcmp(kind, "bad_alloc") == 0) throw std::bad_alloc();
    if (std::strcmp(kind, "runtime_error") == 0) throw std::runtime_error("injected failure");
    if (std::strcmp(kind, "int") == 0) throw 42;
}

}  // namespace

void* operator new(std::size_t size) {
    ThrowIfAsked(size);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete[](void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
