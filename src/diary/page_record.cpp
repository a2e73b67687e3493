/*
 * Hashes the diary's files as they are read and keeps the results as JSON records in its private
 * folder, so that a later read can tell whether the same bytes are still there. Bytes reach a
 * BytesHash directly or through a HashingReader, which splits one stream between two hashes at an
 * offset. A hash whose update or read failed is spoilt and gives empty text, which page_hash and
 * record_page take as no result. Reading a record back is strict: one required member missing or
 * malformed makes it no record at all.
 */
#include "diary/page_record.h"

#include <array>
#include <limits>

#include "diary/disk.h"
#include "diary/locations.h"
#include "diary/web_assets.h"
#include "platform/system.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#if FILMWICK_HASH_AVX2
#include <cpuid.h>
#endif

namespace filmwick {

// Lives on the heap, so moving a BytesHash leaves the key's bytes where the XXH3 state points.
struct BytesHash::State {
    XXH3_state_t xxh3;
    // Kept beside the state, which points to its bytes.
    std::string key;
};

BytesHash::BytesHash() : state_(std::make_unique<State>()) { reset(); }
// Defaulted here because unique_ptr needs the whole State to delete it, and the header only
// declares it.
BytesHash::~BytesHash() = default;
// A hash moved from has no State left: assign to it or destroy it, but don't call reset, add, key
// or hex on it.
BytesHash::BytesHash(BytesHash&&) noexcept = default;
BytesHash& BytesHash::operator=(BytesHash&&) noexcept = default;

void BytesHash::reset() {
    size_ = 0;
    spoilt_ = false;
    const std::string& key = state_->key;
    if (key.empty()) {
        (void)XXH3_128bits_reset(&state_->xxh3);
    } else if (key.size() < XXH3_SECRET_SIZE_MIN ||
               XXH3_128bits_reset_withSecret(&state_->xxh3, key.data(), key.size()) != XXH_OK) {
        // A key XXH3 can't use spoils the hash rather than falling back to the unkeyed one, so
        // hex() stays empty until a usable key is set.
        spoilt_ = true;
    }
}

void BytesHash::use_key(std::string key) {
    state_->key = std::move(key);
    // Must follow the assignment at once, since the XXH3 state may still point to the old key's
    // bytes. Bytes added before are forgotten.
    reset();
}

const std::string& BytesHash::key() const { return state_->key; }

std::string new_hash_key() {
    std::string key;
    // Each number gives eight bytes, so 24 rounds make the 192 of key_size.
    while (key.size() < BytesHash::key_size) {
        std::uint64_t number = platform::unforeseeable_number();
        key.append(reinterpret_cast<const char*>(&number), sizeof number);
    }
    return key;
}

#if FILMWICK_HASH_AVX2
// Continues a state that add() began with the ordinary update, so both must agree on the state's
// layout. False spoils the hash.
bool hash_update_avx2(void* state, const void* bytes, std::size_t size);

namespace {

// Whether the processor has AVX2 and the system keeps its registers. Asked
// here rather than with __builtin_cpu_supports, which has every start of
// the program ask the processor everything in a constructor: on a virtual
// machine each question leaves the machine, 40 µs a start here.
bool has_avx2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The OSXSAVE bit has to be seen before xgetbv runs: without it that instruction is illegal
    // and would end the program.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // Both bits must be set: 0x7 passes, while 0x3, with XMM but no YMM, fails.
    if ((low & 0x6) != 0x6) return false;  // the XMM and YMM state
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}

}  // namespace
#endif

void BytesHash::add(std::string_view bytes) {
    if (bytes.empty()) return;
#if FILMWICK_HASH_AVX2
    // The same hash either way, twice as fast with AVX2; asked about only
    // once a file is large.
    if (size_ >= (std::uint64_t{1} << 20) && [] {
            static const bool avx2 = has_avx2();
            return avx2;
        }()) {
        if (!hash_update_avx2(&state_->xxh3, bytes.data(), bytes.size())) spoilt_ = true;
        size_ += bytes.size();
        return;
    }
#endif
    if (XXH3_128bits_update(&state_->xxh3, bytes.data(), bytes.size()) != XXH_OK) spoilt_ = true;
    size_ += bytes.size();
}

namespace {

std::string hex_of(XXH128_hash_t hash) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int at = 0; at < 16; ++at) {
        // Fills each half from its end: at 0 puts the lowest four bits of high64 at index 15, at
        // 15 the highest at index 0. The text thus reads high half first, leading zeros kept.
        text[static_cast<std::size_t>(15 - at)] = digits[(hash.high64 >> (4 * at)) & 0xf];
        text[static_cast<std::size_t>(31 - at)] = digits[(hash.low64 >> (4 * at)) & 0xf];
    }
    return text;
}

}  // namespace

std::string BytesHash::hex() const {
    if (spoilt_) return {};
    // The digest leaves the state as it was, so more bytes may be added after asking for the hash.
    return hex_of(XXH3_128bits_digest(&state_->xxh3));
}

HashingReader::HashingReader(platform::FileReader& file, BytesHash& hash)
    : HashingReader(file, hash, hash, std::numeric_limits<std::uint64_t>::max()) {}

HashingReader::HashingReader(platform::FileReader& file, BytesHash& first, BytesHash& second, std::uint64_t half)
    : file_(file), first_(first), second_(second), half_(half) {
    first_.reset();
    second_.reset();
}

platform::IoResult<std::size_t> HashingReader::read(std::span<char> room) {
    auto read = file_.read(room);
    if (!read) {
        // Some bytes may be lost to the hashes now, so neither may give a value, even if the
        // caller reads on.
        first_.spoil();
        second_.spoil();
        return read;
    }
    std::string_view bytes(room.data(), *read);
    if (offset_ < half_) {
        // Splits a piece that crosses half: with half 100, offset 90 and 30 bytes read, 10 go to
        // first and 20 to second.
        std::size_t before = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), half_ - offset_));
        first_.add(bytes.substr(0, before));
        bytes.remove_prefix(before);
    }
    second_.add(bytes);
    offset_ += *read;
    return read;
}

platform::IoResult<void> HashingReader::skip(std::uint64_t bytes) {
    auto skipped = file_.skip(bytes);
    // Keeps later bytes on their right side of half. The hashes aren't spoilt; their sizes just
    // don't count what was passed over.
    offset_ += bytes;
    return skipped;
}

std::string page_hash(const BytesHash& first, const BytesHash& second) {
    if (first.spoilt() || second.spoilt()) return {};
    // Hashes the 64 digits of the two hashes, without a key. The result differs from hash_of_bytes
    // of the whole page, so the two can't be compared.
    BytesHash both;
    both.add(first.hex());
    both.add(second.hex());
    return both.hex();
}

std::string page_made_hash(std::string_view page_path, std::string_view author_markup) {
    // Each part after its size, so that no two sets of parts run together.
    // The program's version stands for the way it makes cards: a record of
    // an older version is never trusted.
    BytesHash hash;
    // The order is part of the hash. A template that isn't found counts as an empty part, with
    // size 0.
    for (std::string_view part :
         {std::string_view(FILMWICK_VERSION), web_asset("/site.html").value_or(""), author_markup, page_path}) {
        std::array<char, 8> size{};
        std::uint64_t count = part.size();
        for (char& byte : size) {
            // Lowest byte first on any machine: a size of 300 becomes 0x2c, 0x01 and six zeros.
            byte = static_cast<char>(count & 0xff);
            count >>= 8;
        }
        hash.add(std::string_view(size.data(), size.size()));
        hash.add(part);
    }
    return hash.hex();
}

namespace {

std::string record_path(const Diary& diary) { return join_path(private_folder(diary), page_record_name); }

std::string hex_of_bytes(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (char byte : bytes) {
        // A char may be signed: 0xe9 would then be negative and index before the digits. Unsigned,
        // it gives "e9".
        auto value = static_cast<unsigned char>(byte);
        text += digits[value >> 4];
        text += digits[value & 0xf];
    }
    return text;
}

// The pointer is into record and lasts no longer than it. Only the length is checked, as 32
// characters that aren't hash digits simply match no hash.
const std::string* hash_member(const Json& record, const char* key) {
    const Json* value = member(record, key);
    if (!value || !value->is_string()) return nullptr;
    const auto& text = value->get_ref<const std::string&>();
    return text.size() == 32 ? &text : nullptr;
}

std::optional<std::uint64_t> size_member(const Json& record, const char* key) {
    const Json* value = member(record, key);
    // Refuses negative numbers and fractions, which a plain get would convert to some other size.
    if (!value || !value->is_number_unsigned()) return std::nullopt;
    return value->get<std::uint64_t>();
}

}  // namespace

std::optional<std::string> bytes_of_hex(std::string_view text) {
    // Capitals give -1 and so refuse the text. "0a" becomes 0 * 16 + 10, the byte 10; empty text
    // gives empty bytes, not nothing.
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    if (text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); at += 2) {
        int high = digit(text[at]);
        int low = digit(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

std::optional<PageRecord> read_page_record(const Diary& diary) {
    auto record = read_json_file(record_path(diary), Json());
    if (!record || !record->is_object()) return std::nullopt;
    const std::string* films = hash_member(*record, "films");
    const std::string* page = hash_member(*record, "page");
    const std::string* made = hash_member(*record, "made");
    auto films_size = size_member(*record, "filmsSize");
    auto page_size = size_member(*record, "pageSize");
    if (!films || !page || !made || !films_size || !page_size) return std::nullopt;
    // A record without its key, or with one too short, is no record.
    const Json* key_text = member(*record, "filmsKey");
    auto key = key_text && key_text->is_string() ? bytes_of_hex(key_text->get_ref<const std::string&>()) : std::nullopt;
    if (!key || key->size() < BytesHash::key_size) return std::nullopt;
    const Json* in_runs = member(*record, "filmsCheckedInRuns");
    // Compared as JSON, so a missing member or one of another type means false instead of
    // throwing.
    bool checked_in_runs = in_runs && *in_runs == Json(true);
    // The values follow the order of PageRecord's fields. Several are strings, so reordering the
    // fields would mix them up without an error.
    return PageRecord{*films, *films_size, *page, *page_size, *made, std::move(*key), checked_in_runs};
}

std::string hash_of_bytes(std::string_view bytes) {
    BytesHash hash;
    hash.add(bytes);
    return hash.hex();
}

namespace {

std::string history_record_path(const Diary& diary) {
    return join_path(private_folder(diary), history_record_name);
}

}  // namespace

std::optional<HistoryRecord> read_history_record(const Diary& diary) {
    auto record = read_json_file(history_record_path(diary), Json());
    if (!record || !record->is_object()) return std::nullopt;
    // Another version may make the answer's text otherwise.
    const Json* version = member(*record, "version");
    // The page record needs no such member, as the version is already within its "made" hash.
    if (!version || !version->is_string() || version->get_ref<const std::string&>() != FILMWICK_VERSION)
        return std::nullopt;
    const std::string* history = hash_member(*record, "history");
    auto size = size_member(*record, "historySize");
    if (!history || !size) return std::nullopt;
    return HistoryRecord{*history, *size};
}

void record_history(const Diary& diary, std::string_view bytes) {
    Json record{{"history", hash_of_bytes(bytes)}, {"historySize", bytes.size()}, {"version", FILMWICK_VERSION}};
    (void)write_file_atomic(history_record_path(diary), to_json_file_text(record));
}

PageHash hash_of_page(const std::string& path) {
    auto& files = platform::files();
    auto size = files.file_size(path);
    auto file = files.open_to_read(path);
    if (!size || !file) return {};
    BytesHash first;
    BytesHash second;
    // The split must be page_half, as for any reader whose hashes are compared with this one; the
    // size of the pieces doesn't change the hash.
    HashingReader reader(**file, first, second, page_half(*size));
    std::string room(page_piece_size(*size), '\0');
    for (;;) {
        auto read = reader.read(room);
        if (!read) return {};
        if (*read == 0) break;
    }
    // A page that changed its size as it was read is not the page hashed.
    if (first.size() + second.size() != *size) return {};
    return {page_hash(first, second), *size};
}

void record_page(const Diary& diary, const std::string& page_path, const BytesHash& films,
                 std::string_view author_markup, PageHash page, bool films_checked_in_runs) {
    // A hash without a full key is refused too, since read_page_record would reject its record.
    if (films.spoilt() || films.key().size() < BytesHash::key_size) return;
    if (page.hex.empty()) page = hash_of_page(page_path);
    if (page.hex.empty()) return;
    Json record{{"films", films.hex()},
                {"filmsKey", hex_of_bytes(films.key())},
                {"filmsSize", films.size()},
                {"made", page_made_hash(page_path, author_markup)},
                {"page", page.hex},
                {"pageSize", page.size}};
    // Written only when true; read_page_record takes its absence as false.
    if (films_checked_in_runs) record["filmsCheckedInRuns"] = true;
    (void)write_file_atomic(record_path(diary), to_json_file_text(record));
}

}  // namespace filmwick
