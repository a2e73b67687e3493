#include "platform/system.h"

#include <glib.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>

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
    if (const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); documents && *documents)
        return std::string(documents);
    if (auto home = environment("HOME"); home && !home->empty()) return *home + "/Documents";
    return std::nullopt;
}

std::string sha256_hex(std::string_view bytes) {
    std::unique_ptr<GChecksum, void (*)(GChecksum*)> checksum(g_checksum_new(G_CHECKSUM_SHA256), g_checksum_free);
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(bytes.data()),
                      static_cast<gssize>(bytes.size()));
    return g_checksum_get_string(checksum.get());
}

std::string utf8_lower(std::string_view text) {
    // ASCII is lower-cased here and only runs of other characters go to
    // GLib. That keeps the result independent of the process locale (under a
    // Turkish locale GLib turns "I" into a dotless i) and lets a NUL inside
    // the text end no run early.
    std::string lower;
    lower.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
        std::unique_ptr<gchar, void (*)(gpointer)> run(
            g_utf8_strdown(text.data() + at, static_cast<gssize>(end - at)), g_free);
        if (run) lower += run.get();
        at = end;
    }
    return lower;
}

std::string ascii_spelling(std::string_view text) {
    std::string owned(text);
    std::unique_ptr<gchar, void (*)(gpointer)> ascii(g_str_to_ascii(owned.c_str(), "C"), g_free);
    return ascii ? std::string(ascii.get()) : std::string();
}

void reuse_freed_memory() {
    // Blocks up to 256 MiB come from the heap rather than from mappings of
    // their own, and the heap is given back only once 256 MiB lie unused at
    // its top; each growth asks for 16 MiB more than needed.
    constexpr int limit = 256 << 20;
    ::mallopt(M_MMAP_THRESHOLD, limit);
    ::mallopt(M_TRIM_THRESHOLD, limit);
    ::mallopt(M_TOP_PAD, 16 << 20);
}

long process_id() { return static_cast<long>(::getpid()); }

std::uint64_t nanoseconds_since_epoch() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return nanoseconds > 0 ? static_cast<std::uint64_t>(nanoseconds) : 0;
}

}  // namespace filmwick::platform
