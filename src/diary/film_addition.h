// "POST" "/api/films" for a caller that opens the diary for this one change,
// as a diary command does, without holding the diary's films as values.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "diary/archive.h"
#include "diary/journal.h"
#include "diary/website_builder.h"
#include "platform/file_system.h"

namespace filmwick {

// Whether the request adds a film.
bool is_film_addition(std::string_view route, std::string_view method);

// Given to open_diary(home, folder, addition, rest), it takes the films.
// Each film read goes at once into the backup of the diary before the
// change and into the journal of the diary after it (films.js is made from
// the journal's text), all under their temporary names, and into the
// website's page check; the new film comes after them. The files, the
// order in which they reach the disk and the answer are those of the
// change made the general way (handle_request on the diary opened for it).
class FilmAddition final : public FilmSink {
public:
    // body: the request's data. The new film is made from it at once.
    explicit FilmAddition(const Json& body);
    ~FilmAddition() override;
    FilmAddition(const FilmAddition&) = delete;
    FilmAddition& operator=(const FilmAddition&) = delete;

    // Whether the body passed and the film is made; else store() answers
    // nothing.
    bool has_film() const { return film_.has_value(); }

    void begin(const Diary& diary) override;
    void restart() override;
    void take(Json& film, std::string_view written) override;
    bool takes_members() const override { return true; }
    void take(const FilmMembers& film, std::string_view written) override;
    std::unique_ptr<FilmRun> new_run() const override;
    void take(FilmRun& run) override;
    void expect_large_diary() override { large_ = true; }

    // Stores the change and builds the website, once the diary is opened
    // (rest: what the opening answered besides the films): the added film,
    // or the failure text. Nothing, with nothing moved in, when this way
    // cannot make the change: the body is refused, the diary is not one
    // whose text it can continue, or the diary would not pass its check
    // with the film. The caller then makes the change the general way,
    // which answers why.
    std::optional<Result<Json>> store(Diary& diary, const Json& rest);

private:
    bool open_files();
    void drop_files();
    void hand_on_films_text();
    // Whether the film, whose id is given, leaves the change to this way and
    // the files are open for it.
    bool can_take(const MemberValue& id);
    void taken();

    std::optional<Json> film_;  // the new film, when the body passed
    std::string backup_path_;
    std::optional<Diary> diary_;
    // Whether every film so far leaves the change to this way.
    bool usable_ = true;
    std::unique_ptr<platform::FileWriter> backup_;
    std::unique_ptr<JournalWriting> journal_;
    // The films' text in the Archive's form, not yet handed on.
    std::string piece_;
    std::size_t count_ = 0;
    PageCheck page_;
    // Whether films.js is large enough for its files to be written beside.
    bool large_ = false;
};

}  // namespace filmwick
