#include "platform/system.h"

#include <malloc.h>
#include <nettle/sha2.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>

#include "platform/glib_calls.h"

namespace filmwick::platform {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> data_home() {
    if (auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') return xdg;
    if (auto home = environment("HOME"); home && !home->empty()) return *home + "/.local/share";
    return std::nullopt;
}

std::optional<std::string> documents_folder() {
    if (const auto& glib = glib_calls(); glib)
        if (const gchar* documents = glib->get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); documents && *documents)
            return std::string(documents);
    if (auto home = environment("HOME"); home && !home->empty()) return *home + "/Documents";
    return std::nullopt;
}

std::string sha256_hex(std::string_view bytes) {
    // Nettle is linked into the program, so the hash that names every
    // diary's private folder needs no library loaded at a diary command's
    // start.
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof digest);
    for (std::uint8_t byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0f];
    }
    return hex;
}

std::string utf8_lower(std::string_view text) {
    std::string lower;
    lower.reserve(text.size());
    append_utf8_lower(lower, text);
    return lower;
}

void append_utf8_lower(std::string& lower, std::string_view text) {
    // ASCII is lower-cased here and only runs of other characters go to
    // GLib. That keeps the result independent of the process locale (under a
    // Turkish locale GLib turns "I" into a dotless i) and lets a NUL inside
    // the text end no run early. A text all in ASCII needs no GLib at all.
    std::size_t at = 0;
    while (at < text.size()) {
        // An ASCII run is copied and lower-cased in one pass, into room for
        // the rest of the text. (The room handed over may be larger than
        // asked for, so the run starts where the text ended.)
        std::size_t end = at;
        std::size_t start = lower.size();
        lower.resize_and_overwrite(start + (text.size() - at), [&](char* out, std::size_t) {
            char* to = out + start;
            for (; end < text.size(); ++end) {
                auto c = static_cast<unsigned char>(text[end]);
                if (c >= 0x80) break;
                *to++ = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0));
            }
            return static_cast<std::size_t>(to - out);
        });
        if (end != at) {
            at = end;
            continue;
        }
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
        const auto& glib = glib_calls_or_end();
        std::unique_ptr<gchar, void (*)(gpointer)> run(
            glib.utf8_strdown(text.data() + at, static_cast<gssize>(end - at)), glib.free);
        if (run) lower += run.get();
        at = end;
    }
}

std::string ascii_spelling(std::string_view text) {
    std::string owned(text);
    const auto& glib = glib_calls_or_end();
    std::unique_ptr<gchar, void (*)(gpointer)> ascii(glib.str_to_ascii(owned.c_str(), "C"), glib.free);
    return ascii ? std::string(ascii.get()) : std::string();
}

namespace {

// The block that keeps a diary command's heap off its first, partial large
// page: held for the life of the process, never read.
void* volatile heap_set_aside = nullptr;

}  // namespace

WorkBeside::WorkBeside(const std::function<void()>& work) {
    try {
        thread_ = std::thread(work);
    } catch (const std::system_error&) {
        work();  // no thread to be had: right here
    }
}

OwnThread::OwnThread(const std::function<void()>& work) {
    try {
        thread_ = std::thread(work);
    } catch (const std::system_error&) {
        // No thread to be had: the work does not run.
    }
}

std::size_t processor_count() {
    // The processors this process may run on, which a container or a
    // caller's affinity may make fewer than the machine's.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
    return std::max(1u, std::thread::hardware_concurrency());
}

void prepare_heap_for_one_request(bool huge_pages) {
    // Every block comes from the heap, none from a mapping of its own, and
    // the heap is never given back at its top: the texts of a large diary
    // (tens of megabytes each, one after the other) then reuse the room
    // their forerunners freed instead of each mapping fresh pages, which
    // the system must clear first.
    ::mallopt(M_MMAP_MAX, 0);
    ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    // The threads' few blocks come from the same heap, not from arenas of
    // their own that would fault in fresh small pages.
    ::mallopt(M_ARENA_MAX, 1);
    // The heap grows once by far more than a diary needs, as address space
    // only, and that space is marked for huge pages: the parsed diary then
    // lands on a few hundred large pages instead of tens of thousands of
    // small ones, whose faults cost more than the parsing itself. Where the
    // system refuses either step the heap simply stays as it was.
    constexpr std::size_t reserve = std::size_t{1} << 30;
    ::mallopt(M_TOP_PAD, static_cast<int>(reserve));
    auto* before = static_cast<char*>(::sbrk(0));
    // Kept in a volatile so that the compiler keeps the allocation.
    void* volatile growth = ::malloc(std::size_t{1} << 20);
    ::free(growth);
    ::mallopt(M_TOP_PAD, 16 << 20);
    auto* after = static_cast<char*>(::sbrk(0));
    if (before == reinterpret_cast<char*>(-1) || after <= before) return;
    auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto start = (reinterpret_cast<std::uintptr_t>(before) + page - 1) & ~(page - 1);
    auto end = reinterpret_cast<std::uintptr_t>(after) & ~(page - 1);
    if (!huge_pages) return;
    if (end <= start || ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) != 0) return;
    // Up to the first large-page boundary the heap faults 4 KiB at a time,
    // and a small diary fits in that stretch; measured, so did the large page
    // right after it whenever the stretch was short. One block set aside
    // there, never touched, makes the diary start on a large page that
    // faults whole: a 1,000-entry read then takes 140 faults, not 650.
    constexpr std::uintptr_t large_page = std::uintptr_t{2} << 20;
    auto boundary = (start + 2 * large_page - 1) & ~(large_page - 1);
    if (boundary - start <= 2 * page || boundary >= end) return;
    // The block must end at the boundary itself: whatever the heap hands out
    // just below it would fault the whole skipped large page. The heap's free
    // top may begin below the old break, so a first block of the estimated
    // size shows where it begins, and goes back at once.
    void* probe = ::malloc(boundary - start - page);
    auto from = reinterpret_cast<std::uintptr_t>(probe);
    ::free(probe);
    if (probe == nullptr || from >= boundary) return;
    heap_set_aside = ::malloc(boundary - from + 16);
}

long process_id() { return static_cast<long>(::getpid()); }

std::uint64_t nanoseconds_since_epoch() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return nanoseconds > 0 ? static_cast<std::uint64_t>(nanoseconds) : 0;
}

std::uint64_t unforeseeable_number() {
    std::uint64_t number = 0;
    if (::getrandom(&number, sizeof number, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof number)) return number;
    return nanoseconds_since_epoch() * 0x9e3779b97f4a7c15u ^ static_cast<std::uint64_t>(::getpid());
}

}  // namespace filmwick::platform
