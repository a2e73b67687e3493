// The JSON file reader on any bytes (settings.json, history.json,
// pending.json and the backups all go through it): an answer or a text,
// and every value it answers writes and reads back unchanged.
#include <filesystem>
#include <fstream>
#include <optional>

#include "diary/disk.h"
#include "diary/text.h"
#include "fuzz_support.h"

using namespace filmwick;

namespace {

// One file in a folder of its own, made once per process and removed at exit.
class InputFile {
public:
    InputFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "filmwick-fuzz-json-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) fuzz::broken("a temporary folder can be made", pattern);
        folder_ = pattern;
        path_ = folder_ + "/value.json";
    }
    ~InputFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& write(std::string_view bytes) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) fuzz::broken("the input file can be written", path_);
        return path_;
    }

private:
    std::string folder_;
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const InputFile file;
    std::string_view bytes = fuzz::as_text(data, size);

    // The reader's UTF-8 test and the repair used for paths agree.
    std::string repaired = to_valid_utf8(bytes);
    fuzz::expect(is_valid_utf8(repaired), "repaired text is valid UTF-8");
    fuzz::expect(!is_valid_utf8(bytes) || repaired == bytes, "valid UTF-8 is left as it is");

    // The store's reader and the library's agree on every text: the same
    // value with the same number kinds, or a refusal from both.
    auto direct = parse_json(bytes);
    std::optional<Json> library;
    try {
        library = Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception&) {
    }
    fuzz::expect(direct.has_value() == library.has_value() ||
                     (!direct && direct.error().ends_with(" is nested too deeply")),
                 "the store's reader refuses exactly what the library refuses");
    if (direct && library)
        fuzz::expect(same_json(*direct, *library) && direct->dump() == library->dump(),
                     "the store's reader reads what the library reads");

    const Json fallback{{"missing", true}};
    auto value = read_json_file(file.write(bytes), fallback);
    if (!value) {
        fuzz::expect(!value.error().empty(), "a refused file says why");
        return 0;
    }
    fuzz::expect(is_valid_utf8(bytes), "only UTF-8 files are read");
    fuzz::expect(!same_json(*value, fallback) || bytes.find("missing") != std::string_view::npos,
                 "an existing file is read, not replaced by the default");

    std::string written = to_json_file_text(*value);
    fuzz::expect(written == value->dump(2, ' ', false, Json::error_handler_t::replace),
                 "the file form is byte for byte the JSON library's own");
    auto again = parse_json(written);
    if (!again) fuzz::broken("the file form reads again", again.error());
    fuzz::expect(same_json(*value, *again), "the file form reads to the same value");
    fuzz::expect(to_json_file_text(*again) == written, "writing it again gives the same bytes");
    return 0;
}
